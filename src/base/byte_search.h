#ifndef QUARN_BASE_BYTE_SEARCH_H_
#define QUARN_BASE_BYTE_SEARCH_H_

// Searches over the few bytes around one log record (the line feed before
// the phrase, the end of an area name) and through the one line that the
// byte walk reads. The distances are short, so these are inlined 16 bytes at
// a time (SSE2, which every x86-64 has) rather than calls into the C library.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/vector_unit.h"

// The last |byte| in [begin, end), or null. The 16 bytes before |end| may
// be read, even those before |begin|, when they lie at or after |readable|:
// a short range then costs one masked compare instead of a byte loop.
inline const char* find_last_byte(const char* begin, const char* end, char byte,
                                  const char* readable) {
#ifdef QUARN_X86_VECTOR
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; end - begin >= 16; end -= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted));
    if (mask != 0) return end - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
  if (end - readable >= 16 && end > begin) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    // Only the bits of [begin, end) count.
    const unsigned in_range = ~0u << (16 - (end - begin));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted))) & in_range & 0xFFFF;
    return mask != 0 ? end - 16 + (31 - __builtin_clz(mask)) : nullptr;
  }
#else
  (void)readable;
#endif
  while (end > begin) {
    if (*--end == byte) return end;
  }
  return nullptr;
}

// The first byte of value 0x20 or less, taken unsigned, in [begin, end), or end.
//
// Names are of every length, and a loop that ends after one chunk for some
// names and after two for others mispredicts its exit for many of them:
// the first step covers 32 bytes at once, so that any name shorter than
// that, nearly every name, takes the same path whatever its length, and
// its exit is predicted (bench/FIGURES.md).
inline const char* find_blank_or_control(const char* begin, const char* end) {
#ifdef QUARN_X86_VECTOR
  const __m128i above_blank = _mm_set1_epi8(0x21);
  // Bit i set where begin[i] (i < 16) is 0x20 or less.
  const auto blanks_of = [&above_blank](const char* p) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned chunk >= 0x21 exactly where max(chunk, 0x21) == chunk.
    const __m128i name_bytes = _mm_cmpeq_epi8(_mm_max_epu8(chunk, above_blank), chunk);
    return std::uint64_t{~static_cast<unsigned>(_mm_movemask_epi8(name_bytes)) & 0xFFFF};
  };
  while (end - begin >= 16) {
    const std::size_t size = static_cast<std::size_t>(end - begin);
    // The second 16 bytes, or the last 16 of a shorter range, which
    // overlap the first; a bit at 32 or at the range's end stops the
    // search there.
    const std::size_t second = size >= 32 ? 16 : size - 16;
    const std::size_t limit = size >= 32 ? 32 : size;
    const std::uint64_t blanks =
        blanks_of(begin) | blanks_of(begin + second) << second | std::uint64_t{1} << limit;
    const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(blanks));
    if (at < 32 || size <= 32) return begin + at;
    begin += 32;
    if (end - begin < 16) {
      // The range was longer than 32 bytes: the 16 before its end hold the
      // rest, and those of them before |begin| were name bytes.
      const std::uint64_t last = blanks_of(end - 16) | std::uint64_t{1} << 16;
      return end - 16 + __builtin_ctzll(last);
    }
  }
#endif
  for (; begin < end; ++begin) {
    if (static_cast<unsigned char>(*begin) <= 0x20) return begin;
  }
  return end;
}

// The first byte in [begin, end) that is one of |a|, |b| and |c|, or null;
// one pass over the bytes for all three. It serves the walk through an
// irregular line and the fix of one, at most one line at a time, so SSE2 is
// enough there. As in find_last_byte, the 16 bytes before |end| may be read
// when they lie at or after |readable|: the last bytes of a range then
// cost one masked compare instead of a byte loop.
inline const char* find_any_of(const char* begin, const char* end, char a, char b, char c,
                               const char* readable) {
#ifdef QUARN_X86_VECTOR
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  const __m128i want_c = _mm_set1_epi8(c);
  const auto matches_at = [&](const char* p) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, want_a), _mm_cmpeq_epi8(chunk, want_b)),
        _mm_cmpeq_epi8(chunk, want_c));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
  };
  for (; end - begin >= 16; begin += 16) {
    const unsigned mask = matches_at(begin);
    if (mask != 0) return begin + __builtin_ctz(mask);
  }
  if (end - readable >= 16 && end > begin) {
    // Only the bits of [begin, end) count.
    const unsigned mask = matches_at(end - 16) >> (16 - (end - begin));
    return mask != 0 ? begin + __builtin_ctz(mask) : nullptr;
  }
#else
  (void)readable;
#endif
  for (; begin < end; ++begin) {
    if (*begin == a || *begin == b || *begin == c) return begin;
  }
  return nullptr;
}

#endif  // QUARN_BASE_BYTE_SEARCH_H_
