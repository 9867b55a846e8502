#ifndef QUARN_TESTS_UTF16_TEXT_H_
#define QUARN_TESTS_UTF16_TEXT_H_

// Text in UTF-16, as Notepad and PowerShell write it, for the tests of the
// logs and area lists that come that way: each code unit in two bytes,
// little-endian or big-endian, after the byte order mark unless it is left
// out. Shared by the unit tests and the end-to-end tests.

#include <string>
#include <string_view>

enum class Utf16Order { kLittleEndian, kBigEndian };

// The bytes of |text| in |order|, after its mark when |marked|.
std::string utf16(std::u16string_view text, Utf16Order order, bool marked = true);
// The same of single-byte text, each byte the code unit of its value.
std::string utf16(std::string_view text, Utf16Order order, bool marked = true);

// Marked, the way the tools write them.
inline std::string utf16_le(std::u16string_view text) {
  return utf16(text, Utf16Order::kLittleEndian);
}
inline std::string utf16_be(std::u16string_view text) {
  return utf16(text, Utf16Order::kBigEndian);
}
inline std::string utf16_le(std::string_view text) {
  return utf16(text, Utf16Order::kLittleEndian);
}
inline std::string utf16_be(std::string_view text) { return utf16(text, Utf16Order::kBigEndian); }

#endif  // QUARN_TESTS_UTF16_TEXT_H_
