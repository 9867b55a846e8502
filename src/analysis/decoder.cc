/*
 * Maps a compressed format to what this build can do with it: the text for each kind of damage,
 * whether a library for it was compiled in, and a new decoder from that library. The QUARN_WITH_
 * macros settle both decoder_built and make_decoder, so their conditions must stay in step: a
 * format reported as built needs a factory call. Plain data has no decoder and gets empty
 * messages. The message functions return string literals, which callers must not free.
 */
#include "analysis/decoder.h"

namespace {

// The strings stand in the order of Damage's enumerators, with kNone's empty one first, because
// damage_message uses the enumerator's value as the column. |name| must be a string literal, since
// it is joined to its neighbours at compile time.
#define QUARN_DAMAGE_MESSAGES(name)                                                   \
  {                                                                                   \
    "", "truncated " name " data", "corrupt " name " data",                           \
        name " data whose checksum or length does not match",                         \
        name " data followed by bytes that are no " name " data",                      \
        name " data that needs more than 128 MiB of memory to decode",                \
        name " data in a form that this build cannot decode", "out of memory",        \
  }

// The rows follow the numbers that damage_message assigns to the formats. A row with fewer than
// eight strings would still compile and leave null pointers at its end.
constexpr const char* kMessages[][8] = {
    QUARN_DAMAGE_MESSAGES("gzip"),
    QUARN_DAMAGE_MESSAGES("zstd"),
    QUARN_DAMAGE_MESSAGES("xz"),
    QUARN_DAMAGE_MESSAGES("bzip2"),
};

#undef QUARN_DAMAGE_MESSAGES

}  // namespace

const char* damage_message(CompressedFormat format, Damage damage) {
  std::size_t row = 0;
  switch (format) {
    case CompressedFormat::kGzip:
      row = 0;
      break;
    case CompressedFormat::kZstd:
      row = 1;
      break;
    case CompressedFormat::kXz:
      row = 2;
      break;
    case CompressedFormat::kBzip2:
      row = 3;
      break;
    case CompressedFormat::kPlain:
      return "";
  }
  // For zstd the bound is on the frame's window, 2^27 bytes by kZstdWindowLogMax, so the table's
  // wording about memory is replaced.
  if (format == CompressedFormat::kZstd && damage == Damage::kMemoryLimit) {
    return "zstd data whose window exceeds 128 MiB";
  }
  // For example, kXz with kCorrupt reads row 2, column 2: "corrupt xz data".
  return kMessages[row][static_cast<std::size_t>(damage)];
}

const char* missing_decoder_message(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kGzip:
      return "gzip data, and this build reads no gzip";
    case CompressedFormat::kZstd:
      return "zstd data, and this build reads no zstd";
    case CompressedFormat::kXz:
      return "xz data, and this build reads no xz";
    case CompressedFormat::kBzip2:
      return "bzip2 data, and this build reads no bzip2";
    case CompressedFormat::kPlain:
      break;
  }
  return "";
}

bool decoder_built(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kGzip:
#if defined(QUARN_WITH_ISAL) || defined(QUARN_WITH_ZLIB)
      return true;
#else
      return false;
#endif
    case CompressedFormat::kZstd:
#ifdef QUARN_WITH_ZSTD
      return true;
#else
      return false;
#endif
    case CompressedFormat::kXz:
#ifdef QUARN_WITH_XZ
      return true;
#else
      return false;
#endif
    case CompressedFormat::kBzip2:
#ifdef QUARN_WITH_BZIP2
      return true;
#else
      return false;
#endif
    case CompressedFormat::kPlain:
      break;
  }
  return false;
}

// Null has two causes, which decoder_built tells apart. With both gzip libraries configured, ISA-L
// is taken.
std::unique_ptr<Decoder> make_decoder(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kGzip:
      // ISA-L inflates about four times as fast as zlib.
#if defined(QUARN_WITH_ISAL)
      return make_isal_decoder();
#elif defined(QUARN_WITH_ZLIB)
      return make_zlib_decoder();
#else
      break;
#endif
    case CompressedFormat::kZstd:
#ifdef QUARN_WITH_ZSTD
      return make_zstd_decoder();
#else
      break;
#endif
    case CompressedFormat::kXz:
#ifdef QUARN_WITH_XZ
      return make_xz_decoder();
#else
      break;
#endif
    case CompressedFormat::kBzip2:
#ifdef QUARN_WITH_BZIP2
      return make_bzip2_decoder();
#else
      break;
#endif
    case CompressedFormat::kPlain:
      break;
  }
  return nullptr;
}
