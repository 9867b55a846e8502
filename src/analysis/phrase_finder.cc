#include "analysis/phrase_finder.h"

#include <cstdint>
#include <cstring>

#include "base/bytes_equal.h"
#include "base/platform.h"
#include "base/vector_unit.h"

namespace {

// The byte looked for besides the first and the last: the 'g' of "new
// messages in", the least common of its letters in English log text.
constexpr char kRareByte = 'g';

const char* find_with_memmem(const char* begin, const char* end, std::string_view phrase) {
  if (end - begin < static_cast<std::ptrdiff_t>(phrase.size())) return nullptr;
  return find_bytes(begin, static_cast<std::size_t>(end - begin), phrase.data(), phrase.size());
}

// The first line feed or stop byte in [begin, end), or null.
const char* line_end_by_bytes(const char* begin, const char* end, char stop_a, char stop_b,
                              char stop_c) {
  for (; begin < end; ++begin) {
    if (*begin == '\n' || *begin == stop_a || *begin == stop_b || *begin == stop_c) return begin;
  }
  return nullptr;
}

// What stops a search before the phrase.
enum class StopRule {
  kNone,
  kStopBytes,
  // The stop bytes, but for a carriage return directly before a line feed.
  kStopBytesPastCrLf,
};

// The search without the vector unit, for short tails and other processors.
SearchHit search_tail(const char* begin, const char* end, std::string_view phrase,
                      StopRule rule, char stop_a, char stop_b, char stop_c) {
  const char* phrase_at = find_with_memmem(begin, end, phrase);
  if (rule == StopRule::kNone) return {phrase_at, phrase_at != nullptr, nullptr};
  const char* limit = phrase_at != nullptr ? phrase_at : end;
  for (const char* p = begin; p < limit; ++p) {
    if (rule == StopRule::kStopBytesPastCrLf && *p == '\r' && p + 1 < end && p[1] == '\n') {
      continue;
    }
    if (*p == stop_a || *p == stop_b || *p == stop_c) return {p, false, nullptr};
  }
  if (phrase_at == nullptr) return {nullptr, false, nullptr};
  return {phrase_at, true,
          line_end_by_bytes(phrase_at + phrase.size(), end, stop_a, stop_b, stop_c)};
}

template <StopRule kRule>
SearchHit search_plain(const char* begin, const char* end, std::string_view phrase,
                       std::size_t /*rare*/, char stop_a, char stop_b, char stop_c) {
  return search_tail(begin, end, phrase, kRule, stop_a, stop_b, stop_c);
}

#ifdef QUARN_X86_VECTOR

// One trait per vector unit: its register as a vector of bytes, on which
// the compilers' vector extensions give ==, which sets every bit of each
// equal byte, & and |; and mask(), the top bit of each byte, the first byte
// in bit 0.
struct Sse2 {
  using Vector = signed char __attribute__((vector_size(16)));
  static std::uint32_t mask(const Vector& v) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
  }
};

struct Avx2 {
  using Vector = signed char __attribute__((vector_size(32)));
  __attribute__((target("avx2"))) static std::uint32_t mask(const Vector& v) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
  }
};

// Vectors are filled in place rather than returned: until the search is
// inlined into its AVX2 instance, a vector returned by a call would need a
// calling convention that the code around it lacks.
template <typename Vector>
inline __attribute__((always_inline)) void load(const char* p, Vector* v) {
  std::memcpy(v, p, sizeof *v);
}

inline signed char lane(char byte) { return static_cast<signed char>(byte); }

// Walks [begin, end) one vector width at a time. In one step at p, bit i of
// |candidates| is set when the first, the rare and the last byte of the
// phrase stand where they would for an occurrence at p + i, bit i of
// |stops| when p + i holds a byte that stops the search under |kRule| (to
// pass CR LF the step also reads p + kWidth, which the reach of a phrase of
// three bytes or more covers). The tail that a whole step cannot cover goes
// to memmem and a byte loop. Inlined into each instance below, which is
// built for its unit.
template <typename V, StopRule kRule>
inline __attribute__((always_inline)) SearchHit search_vector(const char* begin, const char* end,
                                                              std::string_view phrase,
                                                              std::size_t rare, char stop_a,
                                                              char stop_b, char stop_c) {
  using Vector = typename V::Vector;
  constexpr std::size_t kWidth = sizeof(Vector);
  const std::size_t last = phrase.size() - 1;
  // Vector{} + b holds the byte b in every lane.
  const Vector want_first = Vector{} + lane(phrase[0]);
  const Vector want_rare = Vector{} + lane(phrase[rare]);
  const Vector want_last = Vector{} + lane(phrase[last]);
  const Vector want_stop_a = Vector{} + lane(stop_a);
  const Vector want_stop_b = Vector{} + lane(stop_b);
  const Vector want_stop_c = Vector{} + lane(stop_c);
  const Vector want_line_feed = Vector{} + lane('\n');
  const Vector want_carriage_return = Vector{} + lane('\r');
  const char* p = begin;
  for (; static_cast<std::size_t>(end - p) >= last + kWidth; p += kWidth) {
    Vector first, at_rare, at_last;
    load(p, &first);
    load(p + rare, &at_rare);
    load(p + last, &at_last);
    const std::uint32_t candidates =
        V::mask((first == want_first) & (at_rare == want_rare) & (at_last == want_last));
    std::uint32_t stops = 0;
    if constexpr (kRule != StopRule::kNone) {
      Vector stop_bytes = (first == want_stop_a) | (first == want_stop_b) | (first == want_stop_c);
      if constexpr (kRule == StopRule::kStopBytesPastCrLf) {
        Vector next;
        load(p + 1, &next);
        stop_bytes &= ~((first == want_carriage_return) & (next == want_line_feed));
      }
      stops = V::mask(stop_bytes);
    }
    if ((candidates | stops) == 0) continue;
    // Candidates after the first stop byte do not matter yet.
    const std::uint32_t before_stop = stops == 0 ? ~std::uint32_t{0} : (stops & (0 - stops)) - 1;
    for (std::uint32_t left = candidates & before_stop; left != 0; left &= left - 1) {
      const char* candidate = p + __builtin_ctz(left);
      if (!bytes_equal(candidate, phrase.data(), phrase.size())) continue;
      if (kRule == StopRule::kNone) return {candidate, true, nullptr};
      // The end of the phrase's line, with the same vector width.
      const char* q = candidate + phrase.size();
      for (; static_cast<std::size_t>(end - q) >= kWidth; q += kWidth) {
        Vector chunk;
        load(q, &chunk);
        const std::uint32_t ends = V::mask((chunk == want_line_feed) | (chunk == want_stop_a) |
                                           (chunk == want_stop_b) | (chunk == want_stop_c));
        if (ends != 0) return {candidate, true, q + __builtin_ctz(ends)};
      }
      return {candidate, true, line_end_by_bytes(q, end, stop_a, stop_b, stop_c)};
    }
    if (stops != 0) return {p + __builtin_ctz(stops), false, nullptr};
  }
  return search_tail(p, end, phrase, kRule, stop_a, stop_b, stop_c);
}

template <StopRule kRule>
SearchHit search_sse2(const char* begin, const char* end, std::string_view phrase,
                      std::size_t rare, char stop_a, char stop_b, char stop_c) {
  return search_vector<Sse2, kRule>(begin, end, phrase, rare, stop_a, stop_b, stop_c);
}

template <StopRule kRule>
__attribute__((target("avx2"))) SearchHit search_avx2(const char* begin, const char* end,
                                                      std::string_view phrase, std::size_t rare,
                                                      char stop_a, char stop_b, char stop_c) {
  return search_vector<Avx2, kRule>(begin, end, phrase, rare, stop_a, stop_b, stop_c);
}

#endif  // QUARN_X86_VECTOR

}  // namespace

PhraseFinder::PhraseFinder(std::string_view phrase, bool use_avx2) : phrase_(phrase) {
  // Between the first and the last byte, which are looked for anyway.
  rare_offset_ = phrase.size() / 2;
  const std::size_t rare_at = phrase.find(kRareByte, 1);
  if (rare_at != std::string_view::npos && rare_at + 1 < phrase.size()) rare_offset_ = rare_at;
  search_without_stops_ = search_plain<StopRule::kNone>;
  search_with_stops_ = search_plain<StopRule::kStopBytes>;
  search_past_crlf_ = search_plain<StopRule::kStopBytesPastCrLf>;
#ifdef QUARN_X86_VECTOR
  // The vector steps compare three bytes of the phrase.
  if (phrase.size() >= 3) {
    if (use_avx2 && has_avx2()) {
      search_without_stops_ = search_avx2<StopRule::kNone>;
      search_with_stops_ = search_avx2<StopRule::kStopBytes>;
      search_past_crlf_ = search_avx2<StopRule::kStopBytesPastCrLf>;
    } else {
      search_without_stops_ = search_sse2<StopRule::kNone>;
      search_with_stops_ = search_sse2<StopRule::kStopBytes>;
      search_past_crlf_ = search_sse2<StopRule::kStopBytesPastCrLf>;
    }
  }
#else
  (void)use_avx2;
#endif
}
