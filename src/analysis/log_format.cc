#include "analysis/log_format.h"

#include <cstdint>

#include "base/platform.h"

namespace {

LogFormat format_of(const unsigned char* bytes, std::size_t size, bool ended) {
  const RecognitionResult seen = recognise_format(bytes, size);
  if (seen.recognition == Recognition::kDecided) return {seen.format, false};
  if (!ended) return {CompressedFormat::kPlain, false};
  const CompressedFormat cut = format_cut_short(bytes, size);
  return {cut, cut != CompressedFormat::kPlain};
}

}  // namespace

LogFormat regular_file_format(int fd) {
  unsigned char first[kFormatMagicSize];
  std::size_t size = 0;
  bool ended = false;
  while (size < kFormatMagicSize) {
    const std::int64_t got =
        read_at(fd, reinterpret_cast<char*>(first) + size, kFormatMagicSize - size, size);
    if (got < 0) return {CompressedFormat::kPlain, false};
    if (got == 0) {
      ended = true;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  return format_of(first, size, ended);
}

LogFormat peeked_format(PeekedSource& source) {
  for (;;) {
    const RecognitionResult seen = recognise_format(source.peeked(), source.peeked_size());
    if (seen.recognition == Recognition::kDecided || source.ended()) break;
    if (!source.peek(kFormatMagicSize)) return {CompressedFormat::kPlain, false};
  }
  return format_of(source.peeked(), source.peeked_size(), source.ended());
}
