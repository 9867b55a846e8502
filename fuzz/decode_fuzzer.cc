// Feeds arbitrary bytes as compressed data to the decoding source of each
// format, read directly and through the read-ahead thread, and checks that
// both end alike: at the end of the data with the same bytes, or with the
// same failure and its message. Also tells the format of the bytes, as a log's first
// bytes are told.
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
