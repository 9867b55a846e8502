/*
 * Turns a byte string held in memory into one complete compressed stream, also in memory, using
 * the libraries that the QUARN_TEST_ macros bring in. A helper for each format gives the output
 * string enough room, runs its encoder over the whole input and cuts the string to the bytes
 * written. compress() chooses the helper, and the availability functions answer from the same
 * macros, so the two must change together. A failing encoder ends the process in give_up, so no
 * caller has an error value to check. Nothing is kept between calls.
 */
#include "compress.h"

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef QUARN_TEST_GZIP_WITH_ISAL
#include <isa-l/igzip_lib.h>
#elif defined(QUARN_TEST_GZIP)
#include <zlib.h>
#endif
#ifdef QUARN_TEST_ZSTD
#include <zstd.h>
#endif
#ifdef QUARN_TEST_XZ
#include <lzma.h>
#endif
#ifdef QUARN_TEST_BZIP2
#include <bzlib.h>
#endif

namespace {

// Being noreturn, this may stand where a function owes a value: compress() ends in it without a
// return statement.
[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "cannot compress a test log: %s\n", what);
  std::abort();
}

#ifdef QUARN_TEST_GZIP_WITH_ISAL
// compress() calls gzip only under QUARN_TEST_GZIP, so this variant needs that macro as well as
// its own. The level buffer stays in scope for the whole loop because the stream keeps a pointer
// into it.
std::string gzip(std::string_view bytes) {
  std::vector<std::uint8_t> level_buffer(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.gzip_flag = IGZIP_GZIP;
  stream.level = 1;
  stream.level_buf = level_buffer.data();
  stream.level_buf_size = static_cast<std::uint32_t>(level_buffer.size());
  // All the input is handed over at once. This flag lets the encoder write the trailer and reach
  // ZSTATE_END; without it the loop below would not end.
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<std::uint32_t>(bytes.size());
  std::string out;
  std::size_t used = 0;
  do {
    // Deflate may write more than it takes: the room grows until the end.
    out.resize(out.size() + bytes.size() / 2 + 4096);
    // The address is taken anew in each round, since the resize may have moved the string's
    // storage.
    stream.next_out = reinterpret_cast<std::uint8_t*>(&out[used]);
    stream.avail_out = static_cast<std::uint32_t>(out.size() - used);
    if (isal_deflate(&stream) != COMP_OK) give_up("isal_deflate");
    // avail_out is the room left at the end of the string, so this is the total so far, not one
    // round's output. For 1000 input bytes the first round has 4596 bytes of room; with 4000 left
    // over, used is 596.
    used = out.size() - stream.avail_out;
  } while (stream.internal_state.state != ZSTATE_END);
  out.resize(used);
  return out;
}
#elif defined(QUARN_TEST_GZIP)
std::string gzip(std::string_view bytes) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    give_up("deflateInit2");
  }
  // The bound depends on the settings made by deflateInit2, so it is asked for afterwards. It lets
  // the single deflate call below finish.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  // Z_OK is a failure here too: it would mean that output is still pending.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) give_up("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
#endif

#ifdef QUARN_TEST_ZSTD
std::string zstd(std::string_view bytes) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) give_up("ZSTD_createCCtx");
  // As the zstd tool writes frames: with a checksum of the content.
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, &out[0], out.size(), bytes.data(), bytes.size());
  // The result is a plain number, either a length or an error code, so the context can be freed
  // before it is examined.
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) give_up("ZSTD_compress2");
  out.resize(size);
  return out;
}
#endif

#ifdef QUARN_TEST_XZ
std::string xz(std::string_view bytes) {
  std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
  // The encoder uses this as its write position and advances it: it starts at 0 and ends as the
  // length.
  std::size_t size = 0;
  // The lowest preset: its 256 KiB dictionary decodes every test log as
  // well as the default's 8 MiB, and costs the emulated and valgrind runs
  // far less to set up.
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              reinterpret_cast<std::uint8_t*>(&out[0]), &size,
                              out.size()) != LZMA_OK) {
    give_up("lzma_easy_buffer_encode");
  }
  out.resize(size);
  return out;
}
#endif

#ifdef QUARN_TEST_BZIP2
std::string bzip2(std::string_view bytes) {
  // Room for data that does not shrink: the input, one percent and 600 bytes, so 10700 for 10000.
  // The call takes size as the capacity and leaves the compressed length in it.
  unsigned size = static_cast<unsigned>(bytes.size() + bytes.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK) {
    give_up("BZ2_bzBuffToBuffCompress");
  }
  out.resize(size);
  return out;
}
#endif

}  // namespace

const char* test_format_name(TestFormat format) {
  switch (format) {
    case TestFormat::kGzip:
      return "gzip";
    case TestFormat::kZstd:
      return "zstd";
    case TestFormat::kXz:
      return "xz";
    case TestFormat::kBzip2:
      return "bzip2";
  }
  return "";
}

const char* test_format_title(TestFormat format) {
  switch (format) {
    case TestFormat::kGzip:
      return "Gzip";
    case TestFormat::kZstd:
      return "Zstd";
    case TestFormat::kXz:
      return "Xz";
    case TestFormat::kBzip2:
      return "Bzip2";
  }
  return "";
}

bool test_format_available(TestFormat format) {
  switch (format) {
    case TestFormat::kGzip:
#ifdef QUARN_TEST_GZIP
      return true;
#else
      return false;
#endif
    case TestFormat::kZstd:
#ifdef QUARN_TEST_ZSTD
      return true;
#else
      return false;
#endif
    case TestFormat::kXz:
#ifdef QUARN_TEST_XZ
      return true;
#else
      return false;
#endif
    case TestFormat::kBzip2:
#ifdef QUARN_TEST_BZIP2
      return true;
#else
      return false;
#endif
  }
  return false;
}

std::vector<TestFormat> available_test_formats() {
  std::vector<TestFormat> formats;
  for (TestFormat format :
       {TestFormat::kGzip, TestFormat::kZstd, TestFormat::kXz, TestFormat::kBzip2}) {
    if (test_format_available(format)) formats.push_back(format);
  }
  return formats;
}

std::string compress(TestFormat format, std::string_view bytes) {
  // A build without any of the libraries has nothing to compress with.
  static_cast<void>(bytes);
  switch (format) {
#ifdef QUARN_TEST_GZIP
    case TestFormat::kGzip:
      return gzip(bytes);
#endif
#ifdef QUARN_TEST_ZSTD
    case TestFormat::kZstd:
      return zstd(bytes);
#endif
#ifdef QUARN_TEST_XZ
    case TestFormat::kXz:
      return xz(bytes);
#endif
#ifdef QUARN_TEST_BZIP2
    case TestFormat::kBzip2:
      return bzip2(bytes);
#endif
    // Formats whose library is not built in have no case above and arrive here, to abort with the
    // format's name.
    default:
      break;
  }
  give_up(test_format_name(format));
}
