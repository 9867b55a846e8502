/*
 * Encodes text by splitting each 16-bit unit into two bytes in the chosen order; surrogates pass
 * through unchecked.
 */
#include "utf16_text.h"

std::string utf16(std::u16string_view text, Utf16Order order, bool marked) {
  const bool big_endian = order == Utf16Order::kBigEndian;
  std::string bytes;
  if (marked) bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}

std::string utf16(std::string_view text, Utf16Order order, bool marked) {
  std::u16string units;
  // Without the unsigned step, a signed char 0xE9 would widen to 0xFFE9 instead of 0x00E9.
  for (const char c : text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return utf16(units, order, marked);
}
