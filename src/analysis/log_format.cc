/*
 * Reads or peeks just enough first bytes to tell a compressed format from plain text, and for
 * plain text also how it is encoded. Both entry points gather bytes their own way and pass them to
 * format_of with word of whether the file ended there. A failed read gives kPlain.
 */
#include "analysis/log_format.h"

#include <cstdint>

#include "base/platform.h"

namespace {

LogFormat format_of(const unsigned char* bytes, std::size_t size, bool ended) {
  const RecognitionResult seen = recognise_format(bytes, size);
  if (seen.recognition == Recognition::kDecided) {
    if (seen.format != CompressedFormat::kPlain) return {seen.format, false};
    return {CompressedFormat::kPlain, false, text_start(bytes, size)};
  }
  // Undecided with more bytes to come counts as plain; only a file that ends here can be a magic
  // cut short.
  if (!ended) return {CompressedFormat::kPlain, false, text_start(bytes, size)};
  const CompressedFormat cut = format_cut_short(bytes, size);
  if (cut != CompressedFormat::kPlain) return {cut, true};
  return {CompressedFormat::kPlain, false, text_start(bytes, size)};
}

// format_of gets no further bytes for a regular file, so the mark must fit in those read for the
// magic.
static_assert(kTextMarkSize <= kFormatMagicSize, "the format's first bytes hold a text's mark");

}  // namespace

LogFormat regular_file_format(int fd) {
  unsigned char first[kFormatMagicSize];
  std::size_t size = 0;
  bool ended = false;
  // A read may return fewer bytes than asked; size is both the fill of the buffer and the next
  // file offset.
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
  LogFormat format = format_of(source.peeked(), source.peeked_size(), source.ended());
  // Recognition may settle before enough bytes for a text mark are peeked, so the text start is
  // told again after peeking further.
  if (format.format == CompressedFormat::kPlain) format.text = peeked_text_start(source);
  return format;
}

TextStart peeked_text_start(PeekedSource& source) {
  // Stops as soon as the bytes settle the encoding, so a short first piece from a pipe is not
  // waited on needlessly.
  while (!source.ended() && source.peeked_size() < kTextMarkSize &&
         text_start_undecided(source.peeked(), source.peeked_size())) {
    if (!source.peek(kTextMarkSize)) return {TextEncoding::kBytes, 0};
  }
  return text_start(source.peeked(), source.peeked_size());
}
