#ifndef QUARN_ANALYSIS_COUNT_FIELD_H_
#define QUARN_ANALYSIS_COUNT_FIELD_H_

// The number of new messages that a log line reports, read from the line's
// seventh character on: white space, one optional sign, decimal digits. The
// value wraps around in 32-bit two's complement, as the logs' own writers do.
// Inline: it runs once for every matching line of the log.
//
// Counts of up to seven digits, nearly all of them, are read eight bytes at
// a time; longer counts and the last bytes of a line take the loop over the
// digits. In a field of 16 bytes or more, as in every log line, one look at
// its first 16 finds the white space, the sign and the digits' end at once.
// Both pay on a log of matching lines (bench/FIGURES.md).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/vector_unit.h"

namespace count_field_detail {

// Eight bytes from |p| with the first in the lowest byte, whatever the
// processor's byte order.
inline std::uint64_t load_first_lowest(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Each byte of the result is non-zero where the byte of |word| is not a
// digit, '0' (0x30) to '9' (0x39), and zero where it is one. No byte carries
// into its neighbour.
inline std::uint64_t non_digit_bytes(std::uint64_t word) {
  // The high half of each byte.
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0ull;
  // The high half of a digit is 3.
  constexpr std::uint64_t kDigitHighHalves = 0x3030303030303030ull;
  // The low half of each byte, which is 0 to 9 in a digit.
  constexpr std::uint64_t kLowHalves = 0x0F0F0F0F0F0F0F0Full;
  // Adding 6 to a low half carries into the high half exactly when the low
  // half is above 9; the sum is at most 0x15, so it stays in its byte.
  constexpr std::uint64_t kSixes = 0x0606060606060606ull;
  return ((word & kHighHalves) ^ kDigitHighHalves) | (((word & kLowHalves) + kSixes) & kHighHalves);
}

// The value of the digits in the first |digits| (1 to 7) bytes of |word|,
// the first digit in the lowest byte.
inline std::uint32_t value_of_digits(std::uint64_t word, int digits) {
  // The value of a digit is the low half of its byte.
  constexpr std::uint64_t kDigitValues = 0x0F0F0F0F0F0F0F0Full;
  // Each step below joins neighbouring fields into one twice as wide: the
  // lower field, the more significant, times its weight plus the upper one.
  // Its multiplier is the weight shifted up by one field, plus 1: the sum
  // forms in the upper field, and the shift down brings it to the lower.
  // Bytes, weight 10:
  constexpr std::uint64_t kJoinBytes = 10u << 8 | 1u;
  // The two-digit values that the bytes' step leaves, one in every other byte:
  constexpr std::uint64_t kEveryOtherByte = 0x00FF00FF00FF00FFull;
  // Two-digit fields, weight 100:
  constexpr std::uint64_t kJoinPairs = 100u << 16 | 1u;
  // The four-digit values that the pairs' step leaves:
  constexpr std::uint64_t kEveryOtherPair = 0x0000FFFF0000FFFFull;
  // Four-digit fields, weight 10000; the eight-digit sum ends in the top half:
  constexpr std::uint64_t kJoinQuads = 10000ull << 32 | 1u;
  // The digits go to the top of the word; the zero bytes below them are
  // leading zeros of an eight-digit number.
  std::uint64_t value = (word & kDigitValues) << (8 * (8 - digits));
  value = (value * kJoinBytes) >> 8;
  value = ((value & kEveryOtherByte) * kJoinPairs) >> 16;
  return static_cast<std::uint32_t>(((value & kEveryOtherPair) * kJoinQuads) >> 32);
}

inline bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first byte in [p, end) that is not white space (tab, line feed,
// vertical tab, form feed, carriage return, blank), or end. Logs align their
// counts with blanks, so the bytes are tested 16 at a time where they can:
// byte by byte, D took 10 % longer on one CPU (bench/FIGURES.md).
inline const char* skip_white_space(const char* p, const char* end) {
#ifdef QUARN_X86_VECTOR
  if (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Tab to carriage return lie at most 4 above a tab, taken unsigned.
    const __m128i above_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i tab_to_return =
        _mm_cmpeq_epi8(_mm_min_epu8(above_tab, _mm_set1_epi8(4)), above_tab);
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const unsigned others =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(tab_to_return, blank))) & 0xFFFF;
    if (others != 0) return p + __builtin_ctz(others);
    p += 16;
  }
#endif
  while (p < end && is_white_space(*p)) ++p;
  return p;
}

// The count of a field of 16 bytes or more whose count starts in its first
// 9 bytes and has at most 7 digits, nearly every field: one look at 16 bytes
// finds the white space and the digits together. False, with |*value|
// untouched, for any other field.
inline bool read_short_count(const char* field, std::uint32_t* value) {
#ifdef QUARN_X86_VECTOR
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
  // Tab to carriage return lie at most 4 above a tab, digits at most 9 above
  // '0', taken unsigned.
  const __m128i above_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i white = _mm_or_si128(
      _mm_cmpeq_epi8(_mm_min_epu8(above_tab, _mm_set1_epi8(4)), above_tab),
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
  const __m128i above_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(above_zero, _mm_set1_epi8(9)), above_zero);
  // The bits above the 16 bytes read as neither.
  const unsigned not_white = ~static_cast<unsigned>(_mm_movemask_epi8(white));
  const unsigned digits_at = static_cast<unsigned>(_mm_movemask_epi8(digit));
  unsigned at = static_cast<unsigned>(__builtin_ctz(not_white));
  bool negative = false;
  if ((digits_at >> at & 1) == 0 && at < 16 && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  // Eight bytes from the count's first digit must hold all of its digits
  // and the byte after them.
  if (at > 8) return false;
  const int digits = __builtin_ctz(~(digits_at >> at));
  if (digits >= 8) return false;
  std::uint32_t count = digits > 0 ? value_of_digits(load_first_lowest(field + at), digits) : 0;
  if (negative) count = 0u - count;
  *value = count;
  return true;
#else
  (void)field;
  (void)value;
  return false;
#endif
}

}  // namespace count_field_detail

// Reads the count from the start of |field| (the text from the seventh
// character on). No digits give 0.
inline std::int32_t read_count(std::string_view field) {
  using count_field_detail::load_first_lowest;
  using count_field_detail::non_digit_bytes;
  using count_field_detail::skip_white_space;
  using count_field_detail::value_of_digits;
  std::uint32_t short_count;
  if (field.size() >= 16 && count_field_detail::read_short_count(field.data(), &short_count)) {
    // Modular conversion, as below.
    return static_cast<std::int32_t>(short_count);
  }
  const char* const end = field.data() + field.size();
  const char* p = skip_white_space(field.data(), end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Unsigned arithmetic wraps by definition; the result is the 32-bit
  // two's-complement value of the digits.
  std::uint32_t value = 0;
  // The loop takes what one word cannot settle: fewer than eight bytes
  // left, or eight digits in a row.
  const std::uint64_t not_digit = end - p >= 8 ? non_digit_bytes(load_first_lowest(p)) : 0;
  if (not_digit != 0) {
    // The digits end inside the word, at its first non-digit byte.
    const int digits = __builtin_ctzll(not_digit) / 8;
    if (digits > 0) value = value_of_digits(load_first_lowest(p), digits);
  } else {
    for (; p < end && static_cast<unsigned char>(*p - '0') <= 9; ++p) {
      value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    }
  }
  if (negative) value = 0u - value;
  // Modular conversion: guaranteed from C++20, and what g++ and clang do in C++17.
  return static_cast<std::int32_t>(value);
}

#endif  // QUARN_ANALYSIS_COUNT_FIELD_H_
