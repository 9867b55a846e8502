// Feeds arbitrary bytes as compressed data to the decoding source of each
// format, read directly and through the read-ahead thread, and checks that
// both end alike: at the end of the data with the same bytes, or with the
// same failure and its message. Also tells the format of the bytes, as a log's first
// bytes are told, and reads the same bytes as UTF-16 of either byte order,
// through a small input block in reads of one byte and through the
// default one in large reads: both must give the same UTF-8, and valid
// UTF-8 (no surrogate, no overlong form).
//
// Input layout:
//   byte 0  bits 0-1: the format (gzip, zstd, xz, bzip2); bits 2-4: the
//           size of the reads of the compressed bytes (1 << (2 * value))
//   rest    the compressed bytes

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "analysis/compressed_format.h"
#include "analysis/decoder.h"
#include "analysis/decoding_source.h"
#include "analysis/read_ahead_source.h"
#include "analysis/utf16_source.h"

namespace {

// A small file may decode to terabytes; the target stops long before.
constexpr std::size_t kMaxDecoded = 16 << 20;

class BytesSource final : public BlockSource {
 public:
  BytesSource(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::int64_t read(char* buffer, std::size_t size) override {
    std::size_t n = size_ - at_;
    if (n > size) n = size;
    if (n > piece_) n = piece_;
    if (n > 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

struct Outcome {
  std::string bytes;
  std::int64_t end;  // 0, -1, or 1 when the target stopped reading
  const char* failure;
};

Outcome read_all(BlockSource& source) {
  Outcome outcome{"", 1, nullptr};
  char buffer[65536];
  while (outcome.bytes.size() < kMaxDecoded) {
    const std::int64_t got = source.read(buffer, sizeof buffer);
    if (got <= 0) {
      outcome.end = got;
      outcome.failure = got < 0 ? source.failure() : nullptr;
      return outcome;
    }
    outcome.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return outcome;
}

// Whether |text| is UTF-8 as the standard allows it.
bool valid_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    std::uint32_t code_point = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code_point = lead & 0x07u;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      const auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3Fu);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < least[length] || code_point > 0x10FFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Everything |source| gives in reads of |read_size| bytes.
std::string read_utf8(BlockSource& source, std::size_t read_size) {
  std::string text;
  char buffer[65536];
  std::int64_t got;
  while ((got = source.read(buffer, read_size)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (got < 0) std::abort();  // the bytes never fail
  return text;
}

void check_utf16(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    BytesSource small_raw(data, size, piece);
    Utf16Source small(small_raw, order, 5);
    BytesSource large_raw(data, size, size + 1);
    Utf16Source large(large_raw, order);
    if (!small.allocated() || !large.allocated()) return;
    const std::string by_bytes = read_utf8(small, 1);
    const std::string at_once = read_utf8(large, 65536);
    if (by_bytes != at_once || !valid_utf8(at_once)) std::abort();
    // At most three bytes of UTF-8 for each two of UTF-16, and the one
    // character that an odd last byte ends.
    if (at_once.size() > size / 2 * 3 + 3) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  constexpr CompressedFormat kFormats[] = {CompressedFormat::kGzip, CompressedFormat::kZstd,
                                           CompressedFormat::kXz, CompressedFormat::kBzip2};
  const CompressedFormat format = kFormats[data[0] & 3u];
  const std::size_t piece = std::size_t{1} << (2 * ((data[0] >> 2) & 7u));
  ++data;
  --size;
  recognise_format(data, size < kFormatMagicSize ? size : kFormatMagicSize);
  check_utf16(data, size, piece);
  if (!decoder_built(format)) return 0;

  BytesSource direct_raw(data, size, piece);
  DecodingSource direct(direct_raw, format);
  if (!direct.allocated()) return 0;
  const Outcome alone = read_all(direct);
  if (alone.end < 0 && alone.failure == nullptr) std::abort();  // damage without its message

  if (alone.end == 1) return 0;  // stopped: the read-ahead would run on far
  BytesSource ahead_raw(data, size, piece);
  DecodingSource decoded(ahead_raw, format);
  if (!decoded.allocated()) return 0;
  ReadAheadSource ahead(decoded);
  const Outcome threaded = read_all(ahead);
  // A failed read drops what it had decoded, and the two read in steps of
  // other sizes: after a failure only the failure is alike.
  if (threaded.end != alone.end) std::abort();
  if (alone.end == 0 && threaded.bytes != alone.bytes) std::abort();
  if (alone.end < 0 && std::strcmp(threaded.failure, alone.failure) != 0) std::abort();
  return 0;
}
