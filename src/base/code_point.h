#ifndef QUARN_BASE_CODE_POINT_H_
#define QUARN_BASE_CODE_POINT_H_

// One Unicode code point in the two forms the program converts between:
// in UTF-16, where a code point above U+FFFF takes a pair of surrogates, a
// high one (D800 to DBFF) and then a low one (DC00 to DFFF); and in UTF-8,
// one to four bytes. The console's conversion (utf16_conversion.h) and the
// reading of a UTF-16 log (analysis/utf16_source.h) share them, so that the
// two directions cannot come to disagree.

#include <cstddef>

// What stands in for bytes or code units that are no text.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

inline constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct SurrogatePair {
  char16_t high;
  char16_t low;
};

// The pair of |code_point|, from U+10000 to U+10FFFF.
inline constexpr SurrogatePair surrogate_pair_of(char32_t code_point) {
  const char32_t above = code_point - 0x10000;
  return {static_cast<char16_t>(0xD800 + (above >> 10)),
          static_cast<char16_t>(0xDC00 + (above & 0x3FF))};
}

// The code point of the high surrogate |high| and the low one |low|.
inline constexpr char32_t code_point_of_pair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

inline constexpr std::size_t kMostUtf8Bytes = 4;

// Writes the UTF-8 of |code_point| (no surrogate, at most U+10FFFF) at
// |out|, which has room for kMostUtf8Bytes; how many bytes it took.
inline std::size_t encode_utf8(char32_t code_point, unsigned char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<unsigned char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
  return 4;
}

#endif  // QUARN_BASE_CODE_POINT_H_
