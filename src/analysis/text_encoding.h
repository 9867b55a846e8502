#ifndef QUARN_ANALYSIS_TEXT_ENCODING_H_
#define QUARN_ANALYSIS_TEXT_ENCODING_H_

// How a text file's bytes are read, told by a byte order mark at its very
// start (after decompression, for a compressed file): Windows tools write
// one before UTF-8, and PowerShell writes UTF-16. The mark is no text of
// the file. A file without a mark is read byte for byte.

#include <cstddef>

enum class TextEncoding {
  kBytes,    // no mark: the bytes as they are
  kUtf8,     // after EF BB BF: the bytes as they are
  kUtf16Le,  // after FF FE: converted to UTF-8
  kUtf16Be,  // after FE FF: converted to UTF-8
};

struct TextStart {
  TextEncoding encoding;
  std::size_t mark_size;  // the mark's bytes, which come before the text
};

inline bool is_utf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// The most first bytes that text_start ever needs.
inline constexpr std::size_t kTextMarkSize = 3;

// Whether the first |size| bytes of a file, |bytes|, may still be the
// start of a mark: text_start then needs more of them, unless the file has
// no more.
bool text_start_undecided(const unsigned char* bytes, std::size_t size);

// The encoding of a file whose first bytes are |bytes|: |size| of them,
// at least kTextMarkSize or all that the file holds.
TextStart text_start(const unsigned char* bytes, std::size_t size);

#endif  // QUARN_ANALYSIS_TEXT_ENCODING_H_
