#ifndef QUARN_ANALYSIS_COUNT_FIELD_H_
#define QUARN_ANALYSIS_COUNT_FIELD_H_

// The number of new messages that a log line reports, read from the line's
// seventh character on: white space, one optional sign, decimal digits. The
// value wraps around in 32-bit two's complement, as the logs' own writers do.
// Inline: it runs once for every matching line of the log.

#include <cstddef>
#include <cstdint>
#include <string_view>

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
  for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
  }
  if (negative) value = 0u - value;
  // Modular conversion: guaranteed from C++20, and what g++ and clang do in C++17.
  return static_cast<std::int32_t>(value);
}

#endif  // QUARN_ANALYSIS_COUNT_FIELD_H_
