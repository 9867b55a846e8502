#ifndef QUARN_BASE_UTF16_CONVERSION_H_
#define QUARN_BASE_UTF16_CONVERSION_H_

// UTF-8 text, given piece by piece, as UTF-16: what a console that takes
// wide characters is written with.
//
// A character whose bytes are split between two pieces is held back until
// its last byte arrives and then converted whole, so that where a stream
// cuts its bytes never shows. Bytes that are no UTF-8 become U+FFFD, one for
// each maximal part of a character that is valid as far as it goes (the
// Unicode practice): an overlong form, a surrogate, a value beyond U+10FFFF,
// a stray continuation byte, or a character cut short by a byte that cannot
// continue it. Every other byte, NUL included, is its character.

#include <cstddef>

class Utf16Conversion {
 public:
  // The most bytes held back between pieces: a four-byte character but one.
  static constexpr std::size_t kMostHeld = 3;
  // Room enough in |out| for convert() of |size| bytes: one unit per byte,
  // a four-byte character taking two, and the bytes held from before.
  static constexpr std::size_t units_for(std::size_t size) { return size + kMostHeld; }

  // Converts the bytes held from the piece before and the |size| bytes at
  // |data| into |out|, which has room for units_for(size) units; holds the
  // bytes of a character that the piece leaves incomplete. Returns the
  // units written.
  std::size_t convert(const char* data, std::size_t size, char16_t* out);
  // Ends the text: the held bytes of an incomplete character become one
  // U+FFFD in |out| (room for one unit). Returns the units written, 0 or 1.
  std::size_t finish(char16_t* out);

  bool holds_bytes() const { return held_size_ != 0; }

 private:
  unsigned char held_[kMostHeld] = {};
  std::size_t held_size_ = 0;
};

#endif  // QUARN_BASE_UTF16_CONVERSION_H_
