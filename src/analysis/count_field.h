#ifndef QUARN_ANALYSIS_COUNT_FIELD_H_
#define QUARN_ANALYSIS_COUNT_FIELD_H_

// The number of new messages that a log line reports, read from the line's
// seventh character on: white space, one optional sign, decimal digits. The
// value wraps around in 32-bit two's complement, as the logs' own writers do.
// Inline: it runs once for every matching line of the log.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace count_field_detail {

// The value of the digits in the first |digits| (1 to 7) bytes of |word|,
// the first character in the lowest byte: the digits are moved to the top,
// behind zeros, and eight digits are combined in three multiplications.
inline std::uint32_t value_of_digits(std::uint64_t word, int digits) {
  std::uint64_t value = (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - digits));
  value = (value * 2561) >> 8;
  value = ((value & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
  return static_cast<std::uint32_t>(((value & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32);
}

}  // namespace count_field_detail

// Reads the count from the start of |field| (the text from the seventh
// character on). No digits give 0.
inline std::int32_t read_count(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Unsigned arithmetic wraps by definition; the result is the 32-bit
  // two's-complement value of the digits.
  std::uint32_t value = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Most counts are short: find where their digits end in one word.
  std::uint64_t word = 0;
  if (end - p >= 8) std::memcpy(&word, p, sizeof word);
  const std::uint64_t not_digit =
      ((word & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
      (((word & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull);
  if (end - p >= 8 && not_digit != 0) {
    const int digits = __builtin_ctzll(not_digit) / 8;
    if (digits > 0) value = count_field_detail::value_of_digits(word, digits);
  } else
#endif
  {
    for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
      value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    }
  }
  if (negative) value = 0u - value;
  // Modular conversion: guaranteed from C++20, and what g++ and clang do in C++17.
  return static_cast<std::int32_t>(value);
}

#endif  // QUARN_ANALYSIS_COUNT_FIELD_H_
