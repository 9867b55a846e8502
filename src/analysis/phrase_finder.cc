#include "analysis/phrase_finder.h"

#include <cstdint>
#include <cstring>

#include "base/bytes_equal.h"
#include "base/vector_unit.h"

namespace {

// How common a byte is in log text, higher for more common: blanks, digits
// and lower-case letters by their frequency in English; anything else is rare.
int commonness(unsigned char c) {
  if (c == ' ') return 100;
  if (c >= '0' && c <= '9') return 60;
  static const char kLettersByFrequency[] = "zqjxkvbpygfwmucldrhsnioate";
  if (const char* at = std::strchr(kLettersByFrequency, c); at != nullptr && c != '\0') {
    return 30 + static_cast<int>(at - kLettersByFrequency);
  }
  if (c >= 'A' && c <= 'Z') return 20;
  return 0;
}

const char* find_with_memmem(const char* begin, const char* end, std::string_view phrase) {
  if (end - begin < static_cast<std::ptrdiff_t>(phrase.size())) return nullptr;
  return static_cast<const char*>(
      memmem(begin, static_cast<std::size_t>(end - begin), phrase.data(), phrase.size()));
}

// The first line feed or stop byte in [begin, end), or null.
const char* line_end_by_bytes(const char* begin, const char* end, char stop_a, char stop_b,
                              char stop_c) {
  for (; begin < end; ++begin) {
    if (*begin == '\n' || *begin == stop_a || *begin == stop_b || *begin == stop_c) return begin;
  }
  return nullptr;
}

// The search without the vector unit, for short tails and other processors.
SearchHit search_tail(const char* begin, const char* end, std::string_view phrase,
                      bool with_stops, char stop_a, char stop_b, char stop_c) {
  const char* phrase_at = find_with_memmem(begin, end, phrase);
  if (!with_stops) return {phrase_at, phrase_at != nullptr, nullptr};
  const char* limit = phrase_at != nullptr ? phrase_at : end;
  for (const char* p = begin; p < limit; ++p) {
    if (*p == stop_a || *p == stop_b || *p == stop_c) return {p, false, nullptr};
  }
  if (phrase_at == nullptr) return {nullptr, false, nullptr};
  return {phrase_at, true,
          line_end_by_bytes(phrase_at + phrase.size(), end, stop_a, stop_b, stop_c)};
}

template <bool kWithStops>
SearchHit search_plain(const char* begin, const char* end, std::string_view phrase,
                       std::size_t /*rare*/, char stop_a, char stop_b, char stop_c) {
  return search_tail(begin, end, phrase, kWithStops, stop_a, stop_b, stop_c);
}

#ifdef QUARN_X86_VECTOR

// What one vector step found at p: bit i of |candidates| is set when the
// three chosen bytes stand where they would for an occurrence at p + i, bit
// i of |stops| when p + i holds a stop byte.
struct StepMasks {
  std::uint32_t candidates;
  std::uint32_t stops;
};

// Walks [begin, end) |kStep| positions at a time. The tail that a whole step
// cannot cover goes to memmem and a byte loop. |ends_at(p)| sets bit i when
// p + i holds a line feed or a stop byte; it finds the end of the phrase's
// line with the same vector width.
template <std::size_t kStep, typename MasksAt, typename EndsAt>
inline __attribute__((always_inline)) SearchHit search(const char* begin, const char* end,
                                                       std::string_view phrase, bool with_stops,
                                                       char stop_a, char stop_b, char stop_c,
                                                       MasksAt masks_at, EndsAt ends_at) {
  const std::size_t reach = phrase.size() - 1 + kStep;
  const char* p = begin;
  for (; static_cast<std::size_t>(end - p) >= reach; p += kStep) {
    const StepMasks masks = masks_at(p);
    if ((masks.candidates | masks.stops) == 0) continue;
    // Candidates after the first stop byte do not matter yet.
    const std::uint32_t before_stop =
        masks.stops == 0 ? ~std::uint32_t{0} : (masks.stops & (0 - masks.stops)) - 1;
    for (std::uint32_t left = masks.candidates & before_stop; left != 0; left &= left - 1) {
      const char* candidate = p + __builtin_ctz(left);
      if (!bytes_equal(candidate, phrase.data(), phrase.size())) continue;
      if (!with_stops) return {candidate, true, nullptr};
      const char* q = candidate + phrase.size();
      for (; static_cast<std::size_t>(end - q) >= kStep; q += kStep) {
        if (const std::uint32_t ends = ends_at(q); ends != 0) {
          return {candidate, true, q + __builtin_ctz(ends)};
        }
      }
      return {candidate, true, line_end_by_bytes(q, end, stop_a, stop_b, stop_c)};
    }
    if (masks.stops != 0) return {p + __builtin_ctz(masks.stops), false, nullptr};
  }
  return search_tail(p, end, phrase, with_stops, stop_a, stop_b, stop_c);
}

// Without |kWithStops| no byte stops the search.
template <bool kWithStops>
SearchHit search_sse2(const char* begin, const char* end, std::string_view phrase,
                      std::size_t rare, char stop_a, char stop_b, char stop_c) {
  const std::size_t last = phrase.size() - 1;
  const __m128i want_first = _mm_set1_epi8(phrase[0]);
  const __m128i want_rare = _mm_set1_epi8(phrase[rare]);
  const __m128i want_last = _mm_set1_epi8(phrase[last]);
  const __m128i want_stop_a = _mm_set1_epi8(stop_a);
  const __m128i want_stop_b = _mm_set1_epi8(stop_b);
  const __m128i want_stop_c = _mm_set1_epi8(stop_c);
  const __m128i want_line_feed = _mm_set1_epi8('\n');
  return search<16>(begin, end, phrase, kWithStops, stop_a, stop_b, stop_c, [&](const char* p) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + rare));
    const __m128i final = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last));
    const __m128i all = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(first, want_first), _mm_cmpeq_epi8(middle, want_rare)),
        _mm_cmpeq_epi8(final, want_last));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(first, want_stop_a), _mm_cmpeq_epi8(first, want_stop_b)),
        _mm_cmpeq_epi8(first, want_stop_c));
    return StepMasks{static_cast<std::uint32_t>(_mm_movemask_epi8(all)),
                     kWithStops ? static_cast<std::uint32_t>(_mm_movemask_epi8(stops)) : 0u};
  }, [&](const char* p) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ends = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, want_line_feed), _mm_cmpeq_epi8(chunk, want_stop_a)),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, want_stop_b), _mm_cmpeq_epi8(chunk, want_stop_c)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(ends));
  });
}

template <bool kWithStops>
__attribute__((target("avx2"))) SearchHit search_avx2(const char* begin, const char* end,
                                                      std::string_view phrase, std::size_t rare,
                                                      char stop_a, char stop_b, char stop_c) {
  const std::size_t last = phrase.size() - 1;
  const __m256i want_first = _mm256_set1_epi8(phrase[0]);
  const __m256i want_rare = _mm256_set1_epi8(phrase[rare]);
  const __m256i want_last = _mm256_set1_epi8(phrase[last]);
  const __m256i want_stop_a = _mm256_set1_epi8(stop_a);
  const __m256i want_stop_b = _mm256_set1_epi8(stop_b);
  const __m256i want_stop_c = _mm256_set1_epi8(stop_c);
  const __m256i want_line_feed = _mm256_set1_epi8('\n');
  return search<32>(begin, end, phrase, kWithStops, stop_a, stop_b, stop_c, [&](const char* p)
                                                            __attribute__((target("avx2"))) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + rare));
    const __m256i final = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + last));
    const __m256i all = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpeq_epi8(first, want_first), _mm256_cmpeq_epi8(middle, want_rare)),
        _mm256_cmpeq_epi8(final, want_last));
    const __m256i stops = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(first, want_stop_a), _mm256_cmpeq_epi8(first, want_stop_b)),
        _mm256_cmpeq_epi8(first, want_stop_c));
    return StepMasks{static_cast<std::uint32_t>(_mm256_movemask_epi8(all)),
                     kWithStops ? static_cast<std::uint32_t>(_mm256_movemask_epi8(stops)) : 0u};
  }, [&](const char* p) __attribute__((target("avx2"))) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i ends = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, want_line_feed),
                        _mm256_cmpeq_epi8(chunk, want_stop_a)),
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, want_stop_b),
                        _mm256_cmpeq_epi8(chunk, want_stop_c)));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(ends));
  });
}

const char* find_any_of_sse2(const char* begin, const char* end, char a, char b, char c) {
  const __m128i want_a = _mm_set1_epi8(a);
  const __m128i want_b = _mm_set1_epi8(b);
  const __m128i want_c = _mm_set1_epi8(c);
  for (; end - begin >= 16; begin += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    const __m128i any = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, want_a), _mm_cmpeq_epi8(chunk, want_b)),
        _mm_cmpeq_epi8(chunk, want_c));
    const int mask = _mm_movemask_epi8(any);
    if (mask != 0) return begin + __builtin_ctz(static_cast<unsigned>(mask));
  }
  for (; begin < end; ++begin) {
    if (*begin == a || *begin == b || *begin == c) return begin;
  }
  return nullptr;
}

__attribute__((target("avx2"))) const char* find_any_of_avx2(const char* begin, const char* end,
                                                             char a, char b, char c) {
  const __m256i want_a = _mm256_set1_epi8(a);
  const __m256i want_b = _mm256_set1_epi8(b);
  const __m256i want_c = _mm256_set1_epi8(c);
  for (; end - begin >= 32; begin += 32) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin));
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, want_a), _mm256_cmpeq_epi8(chunk, want_b)),
        _mm256_cmpeq_epi8(chunk, want_c));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(any));
    if (mask != 0) return begin + __builtin_ctz(mask);
  }
  return find_any_of_sse2(begin, end, a, b, c);
}

#endif  // QUARN_X86_VECTOR

}  // namespace

PhraseFinder::PhraseFinder(std::string_view phrase, bool use_avx2) : phrase_(phrase) {
  // The first and the last byte are looked for anyway; the rare one is best
  // taken from between them.
  rare_offset_ = phrase.size() / 2;
  for (std::size_t i = 1; i + 1 < phrase.size(); ++i) {
    if (commonness(static_cast<unsigned char>(phrase[i])) <
        commonness(static_cast<unsigned char>(phrase[rare_offset_]))) {
      rare_offset_ = i;
    }
  }
  search_with_stops_ = search_plain<true>;
  search_without_stops_ = search_plain<false>;
#ifdef QUARN_X86_VECTOR
  // The vector steps compare three bytes of the phrase.
  if (phrase.size() >= 3) {
    if (use_avx2 && has_avx2()) {
      search_with_stops_ = search_avx2<true>;
      search_without_stops_ = search_avx2<false>;
    } else {
      search_with_stops_ = search_sse2<true>;
      search_without_stops_ = search_sse2<false>;
    }
  }
#else
  (void)use_avx2;
#endif
}

const char* find_any_of(const char* begin, const char* end, char a, char b, char c) {
#ifdef QUARN_X86_VECTOR
  if (has_avx2()) return find_any_of_avx2(begin, end, a, b, c);
  return find_any_of_sse2(begin, end, a, b, c);
#else
  for (; begin < end; ++begin) {
    if (*begin == a || *begin == b || *begin == c) return begin;
  }
  return nullptr;
#endif
}
