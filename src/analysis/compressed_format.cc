#include "analysis/compressed_format.h"

namespace {

// Each byte of a magic is a range of values, so that the flag byte of gzip
// and the last nibble of a skippable zstd frame fit the same table.
struct MagicByte {
  unsigned char low;
  unsigned char high;
};

struct Magic {
  CompressedFormat format;
  MagicByte bytes[kFormatMagicSize];
  std::size_t size;
};

constexpr MagicByte one(unsigned char value) { return {value, value}; }

// gzip: ID1 ID2, the method deflate, a flag byte whose reserved top three
// bits are clear. zstd: a frame, or a skippable frame (0x184D2A50 to
// 0x184D2A5F, little-endian), which the decoder passes over. bzip2: "BZh",
// the block size '1' to '9', then the magic of a block or of the end of
// the stream.
constexpr Magic kMagics[] = {
    {CompressedFormat::kGzip, {one(0x1F), one(0x8B), one(0x08), {0x00, 0x1F}}, 4},
    {CompressedFormat::kZstd, {one(0x28), one(0xB5), one(0x2F), one(0xFD)}, 4},
    {CompressedFormat::kZstd, {{0x50, 0x5F}, one(0x2A), one(0x4D), one(0x18)}, 4},
    {CompressedFormat::kXz, {one(0xFD), one(0x37), one(0x7A), one(0x58), one(0x5A), one(0x00)}, 6},
    {CompressedFormat::kBzip2,
     {one('B'), one('Z'), one('h'), {'1', '9'}, one(0x31), one(0x41), one(0x59), one(0x26),
      one(0x53), one(0x59)},
     10},
    {CompressedFormat::kBzip2,
     {one('B'), one('Z'), one('h'), {'1', '9'}, one(0x17), one(0x72), one(0x45), one(0x38),
      one(0x50), one(0x90)},
     10},
};

// How many of the first |size| bytes match |magic|, stopping at the first
// that does not.
std::size_t matching(const Magic& magic, const unsigned char* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < magic.size && i < size && bytes[i] >= magic.bytes[i].low &&
         bytes[i] <= magic.bytes[i].high) {
    ++i;
  }
  return i;
}

}  // namespace

RecognitionResult recognise_format(const unsigned char* bytes, std::size_t size) {
  bool undecided = false;
  for (const Magic& magic : kMagics) {
    const std::size_t matched = matching(magic, bytes, size);
    if (matched == magic.size) return {Recognition::kDecided, magic.format};
    if (matched == size) undecided = true;
  }
  if (undecided && size > 0) return {Recognition::kUndecided, CompressedFormat::kPlain};
  if (size == 0) return {Recognition::kUndecided, CompressedFormat::kPlain};
  return {Recognition::kDecided, CompressedFormat::kPlain};
}

CompressedFormat format_cut_short(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return CompressedFormat::kPlain;
  for (const Magic& magic : kMagics) {
    if (matching(magic, bytes, size) == size && size < magic.size) return magic.format;
  }
  return CompressedFormat::kPlain;
}

const char* format_name(CompressedFormat format) {
  switch (format) {
    case CompressedFormat::kGzip:
      return "gzip";
    case CompressedFormat::kZstd:
      return "zstd";
    case CompressedFormat::kXz:
      return "xz";
    case CompressedFormat::kBzip2:
      return "bzip2";
    case CompressedFormat::kPlain:
      break;
  }
  return "plain";
}
