#include "analysis/count_field.h"

#include <cstddef>

namespace {

bool is_count_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int32_t read_count(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && is_count_space(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps by definition; the result is the 32-bit
  // two's-complement value of the digits.
  std::uint32_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  // Modular conversion: guaranteed from C++20, and what g++ and clang do in C++17.
  return static_cast<std::int32_t>(value);
}
