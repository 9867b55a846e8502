#include "analysis/phrase_finder.h"

#include "analysis/line_rules.h"

#include <cstdint>
#include <cstring>

#include "base/byte_search.h"
#include "base/bytes_equal.h"
#include "base/platform.h"
#include "base/vector_unit.h"

namespace {

// The byte looked for besides the first and the last: the 'g' of "new
// messages in", the least common of its letters in English log text.
constexpr char kRareByte = 'g';

const char* find_with_memmem(const char* begin, const char* end, std::string_view phrase) {
  if (end - begin < static_cast<std::ptrdiff_t>(phrase.size())) return nullptr;
  // The tail of a vector search, or a line with an odd byte, is short:
  // there memmem's setup costs more than a test at each first byte (with
  // memmem alone, D-lonecr took 9 % longer on one CPU, bench/FIGURES.md).
  constexpr std::ptrdiff_t kShortRange = 96;
  if (end - begin > kShortRange) {
    return find_bytes(begin, static_cast<std::size_t>(end - begin), phrase.data(), phrase.size());
  }
  const char* const last_start = end - phrase.size();
  for (const char* p = begin; p <= last_start; ++p) {
    if (*p == phrase[0] && bytes_equal(p, phrase.data(), phrase.size())) return p;
  }
  return nullptr;
}

// Whether the first stop byte of a line, at |stop|, is a NUL directly
// before its line feed at |line_feed|, or the first of CR CR there. The
// rules end the text at the NUL, or after the second carriage return, which
// stays where the first stood: just before the line feed's neighbour either
// way. Its phrase lies before them, and no other can form, so the line
// needs no mark.
inline bool ends_in_odd_pair(const char* stop, const char* line_feed) {
  const std::ptrdiff_t before = line_feed - stop;
  return (before == 1 && *stop == '\0') || (before == 2 && stop[0] == '\r' && stop[1] == '\r');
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
      Vector stop_a_bytes = first == want_stop_a;
      if constexpr (kRule == StopRule::kStopBytesPastCrLf) {
        // stop_a is the carriage return here, so its compare serves both:
        // two steps fewer for every vector of a CR LF log.
        Vector next;
        load(p + 1, &next);
        stop_a_bytes &= ~(next == want_line_feed);
      }
      const Vector stop_bytes = stop_a_bytes | (first == want_stop_b) | (first == want_stop_c);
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

// The line feeds, the phrase candidates and the stop bytes of 64 bytes, bit
// i for the byte at i.
struct ChunkMasks {
  std::uint64_t line_feeds;
  std::uint64_t candidates;
  std::uint64_t stops;
};

// Makes the masks of 64 bytes at a time, with the bytes it compares held in
// vectors for a whole walk.
template <typename V, bool kPassCrLf>
struct ChunkMasker {
  using Vector = typename V::Vector;

  inline __attribute__((always_inline)) ChunkMasker(std::string_view phrase, std::size_t rare,
                                                    char stop_a, char stop_b, char stop_c)
      : rare_offset(rare),
        last_offset(phrase.size() - 1),
        first(Vector{} + lane(phrase[0])),
        rare_byte(Vector{} + lane(phrase[rare])),
        last(Vector{} + lane(phrase[phrase.size() - 1])),
        stop_a_byte(Vector{} + lane(stop_a)),
        stop_b_byte(Vector{} + lane(stop_b)),
        stop_c_byte(Vector{} + lane(stop_c)),
        line_feed(Vector{} + lane('\n')),
        carriage_return(Vector{} + lane('\r')) {}

  // The masks of the 64 bytes at |p|, which may read 64 + max(last, 1)
  // bytes: the candidates look at the phrase's last byte, and to pass CR LF
  // a carriage return looks at the byte after it.
  inline __attribute__((always_inline)) ChunkMasks operator()(const char* p) const {
    constexpr std::size_t kWidth = sizeof(Vector);
    ChunkMasks masks{0, 0, 0};
    std::uint64_t carriage_returns = 0;
    for (std::size_t k = 0; k < 64; k += kWidth) {
      Vector bytes, at_rare, at_last;
      load(p + k, &bytes);
      load(p + k + rare_offset, &at_rare);
      load(p + k + last_offset, &at_last);
      const auto in_place = [k](std::uint32_t bits) { return std::uint64_t{bits} << k; };
      masks.candidates |=
          in_place(V::mask((bytes == first) & (at_rare == rare_byte) & (at_last == last)));
      masks.line_feeds |= in_place(V::mask(bytes == line_feed));
      masks.stops |= in_place(
          V::mask((bytes == stop_a_byte) | (bytes == stop_b_byte) | (bytes == stop_c_byte)));
      if (kPassCrLf) carriage_returns |= in_place(V::mask(bytes == carriage_return));
    }
    if (kPassCrLf) {
      const std::uint64_t before_line_feed =
          masks.line_feeds >> 1 | std::uint64_t{p[64] == '\n'} << 63;
      masks.stops &= ~(carriage_returns & before_line_feed);
    }
    return masks;
  }

  std::size_t rare_offset;
  std::size_t last_offset;
  Vector first, rare_byte, last, stop_a_byte, stop_b_byte, stop_c_byte, line_feed,
      carriage_return;
};

// Whether a candidate is the phrase. A phrase of up to 16 bytes, "new
// messages in" among them, is compared with 16 bytes from the candidate in
// one step, where a comparison word by word tests its length first: on a
// log of matching lines the walk takes 6 instructions fewer per line. So 16
// bytes from a candidate must be readable.
class PhraseCheck {
 public:
  static constexpr std::size_t kReadable = 16;

  explicit PhraseCheck(std::string_view phrase) : phrase_(phrase) {
    if (phrase.size() <= kReadable) {
      char head[kReadable] = {};
      std::memcpy(head, phrase.data(), phrase.size());
      head_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(head));
      head_bits_ = (1u << phrase.size()) - 1;
    }
  }

  inline __attribute__((always_inline)) bool operator()(const char* candidate) const {
    if (head_bits_ == 0) return bytes_equal(candidate, phrase_.data(), phrase_.size());
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate));
    const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, head_)));
    return (equal & head_bits_) == head_bits_;
  }

 private:
  std::string_view phrase_;
  __m128i head_ = _mm_setzero_si128();
  unsigned head_bits_ = 0;  // one bit for each byte of a short phrase; 0 for a long one
};

// 0, 1, 2, ... : the place of each lane in a step over a line's bytes.
struct LaneNumbers {
  constexpr LaneNumbers() : at() {
    for (std::size_t i = 0; i < BitWalk::kLongestFixedLine; ++i) {
      at[i] = static_cast<signed char>(i);
    }
  }
  alignas(32) signed char at[BitWalk::kLongestFixedLine];
};
constexpr LaneNumbers kLaneNumbers;

// The line of |line_bytes| bytes from |start|, whose one odd byte is the
// carriage return at |dropped|, not its last, fixed in place: the bytes
// after the carriage return move down by one, in one step over the widest
// line that the walk fixes, whatever the length and the place (so that its
// end is always predicted; lanes outside the moved bytes keep their own).
// |first| is the offset of the phrase's first occurrence in the bytes as
// they stood, or kNoPhrase. A phrase that now spans the join starts before
// any other, unless one stood before the carriage return.
template <typename V, typename Check>
inline __attribute__((always_inline)) FoundLine fix_lone_carriage_return(
    char* start, std::size_t dropped, std::size_t line_bytes, std::uint32_t first,
    const FixPhrase& phrase, const Check& is_phrase) {
  using Vector = typename V::Vector;
  constexpr std::size_t kWidth = sizeof(Vector);
  const std::size_t length = line_bytes - 1;
  const Vector from = Vector{} + static_cast<signed char>(dropped);
  const Vector to = Vector{} + static_cast<signed char>(length);
  for (std::size_t k = 0; k < BitWalk::kLongestFixedLine; k += kWidth) {
    Vector lanes, here, next;
    std::memcpy(&lanes, kLaneNumbers.at + k, sizeof lanes);
    load(start + k, &here);
    load(start + k + 1, &next);
    const Vector moved = (lanes >= from) & (lanes < to);
    const Vector out = (next & moved) | (here & ~moved);
    std::memcpy(start + k, &out, sizeof out);
  }
  const std::size_t size = phrase.text().size();
  std::uint32_t found = first;
  if (first == FoundLine::kNoPhrase || first > dropped) {
    if (first != FoundLine::kNoPhrase) --found;
    // Bit k of |joins|: a phrase that would start k bytes before the join,
    // whose bytes k - 1 and k are the join's neighbours; the largest k,
    // the earliest start, first.
    std::uint64_t joins =
        dropped == 0 ? 0 : phrase.pair_places(start[dropped - 1], start[dropped]);
    if (dropped < 63) joins &= (std::uint64_t{2} << dropped) - 1;
    for (; joins != 0; joins &= ~(std::uint64_t{1} << (63 - __builtin_clzll(joins)))) {
      const std::size_t at = dropped - static_cast<std::size_t>(63 - __builtin_clzll(joins));
      if (at + size <= length && is_phrase(start + at)) {
        found = static_cast<std::uint32_t>(at);
        break;
      }
    }
  }
  return FoundLine{start, found, static_cast<std::uint32_t>(length)};
}

// The bits of a mask from |bit| + 1 on.
inline std::uint64_t above(unsigned bit) { return ~std::uint64_t{1} << bit; }

// The bit walk of BitWalk, one chunk of 64 bytes at a time. Only the bits
// that matter are visited: the candidates and stop bytes, and, once a line
// holds the phrase or a stop byte, its end. The line feeds between them
// only tell where a line starts.
template <typename V, bool kPassCrLf>
inline __attribute__((always_inline)) void walk_lines(char* begin, char* end,
                                                      const FixPhrase& fix_phrase,
                                                      std::size_t rare, char stop_a, char stop_b,
                                                      char stop_c, std::size_t max_text_length,
                                                      LineBatch* batch) {
  const std::string_view phrase = fix_phrase.text();
  // What the masks of a chunk and the check of its last candidate may read.
  const std::size_t reach =
      64 + (phrase.size() > PhraseCheck::kReadable ? phrase.size() : PhraseCheck::kReadable);
  // The last chunk, copied with zeros after it so that its masks and checks
  // read no byte beyond |end|; bits from |end| on are cleared.
  char padded[2 * 64 + 8];
  // Kept apart from the batch until the end: the compiler cannot tell that
  // the stores of its lines leave its count alone.
  std::size_t count = 0;
  bool has_unruled = false;
  batch->walk_bytes = false;
  char* line_start = begin;
  const char* phrase_at = nullptr;  // in the line from line_start, once found
  const char* stop_at = nullptr;    // the line's first stop byte, once found
  bool more_stops = false;          // whether a chunk before holds another
  const ChunkMasker<V, kPassCrLf> masks_of(phrase, rare, stop_a, stop_b, stop_c);
  const PhraseCheck is_phrase(phrase);
  const auto finish = [&](const char* resume) {
    batch->count = count;
    batch->resume = resume;
    batch->has_unruled = has_unruled;
  };
  for (char* p = begin; p < end; p += 64) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    ChunkMasks m;
    // Where the chunk's candidates are checked: in place, or in the copy.
    const char* checked = p;
    if (left >= reach) {
      m = masks_of(p);
    } else {
      checked = padded;
      const std::size_t copied = left < sizeof padded ? left : sizeof padded;
      std::memcpy(padded, p, copied);
      std::memset(padded + copied, 0, sizeof padded - copied);
      m = masks_of(padded);
      const std::uint64_t valid = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
      m.line_feeds &= valid;
      m.candidates &= valid;
      m.stops &= valid;
    }
    for (;;) {
      if (stop_at != nullptr) {
        // The line holds a stop byte: it ends at its line feed, and is
        // marked for the rules with its first phrase.
        const std::uint64_t ends =
            phrase_at == nullptr ? m.line_feeds | m.candidates : m.line_feeds;
        if (ends == 0) {
          more_stops |= m.stops != 0;
          break;
        }
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(ends));
        if ((m.line_feeds >> bit & 1) == 0) {
          // The lowest end is a candidate, so the lowest candidate.
          m.candidates &= m.candidates - 1;
          if (is_phrase(checked + bit)) phrase_at = p + bit;
          continue;
        }
        const char* const at = p + bit;
        const bool ends_odd = static_cast<std::size_t>(at - line_start) <= max_text_length &&
                              ends_in_odd_pair(stop_at, at);
        if (ends_odd) {
          if (phrase_at != nullptr) {
            batch->lines[count++] =
                FoundLine{line_start, static_cast<std::uint32_t>(phrase_at - line_start),
                          static_cast<std::uint32_t>(at - 1 - line_start)};
          }
        } else {
          const bool one_stop = !more_stops && (m.stops & ((std::uint64_t{1} << bit) - 1)) == 0;
          // Past CR LF, the carriage return before the line feed is no
          // stop byte, and ends the text.
          const char* const text_end = kPassCrLf && at[-1] == '\r' ? at - 1 : at;
          const std::size_t line_bytes = static_cast<std::size_t>(text_end - line_start);
          const std::uint32_t first =
              phrase_at == nullptr ? FoundLine::kNoPhrase
                                   : static_cast<std::uint32_t>(phrase_at - line_start);
          if (one_stop && *stop_at == '\r' && stop_at + 1 < text_end &&
              line_bytes <= BitWalk::kLongestFixedLine && line_bytes <= max_text_length &&
              static_cast<std::size_t>(end - line_start) >= BitWalk::kFixedLineReach) {
            // A lone carriage return, the commonest odd byte: the line is
            // fixed here, where its bytes are at hand, and needs no mark.
            const FoundLine fixed = fix_lone_carriage_return<V>(
                line_start, static_cast<std::size_t>(stop_at - line_start), line_bytes, first,
                fix_phrase, is_phrase);
            if (fixed.phrase_offset != FoundLine::kNoPhrase) batch->lines[count++] = fixed;
          } else {
            batch->lines[count++] =
                FoundLine{line_start, first,
                          unruled_line(static_cast<std::size_t>(stop_at - line_start),
                                       static_cast<std::size_t>(at - line_start), one_stop)};
            has_unruled = true;
          }
        }
        line_start = p + bit + 1;
        phrase_at = stop_at = nullptr;
        more_stops = false;
        const std::uint64_t rest = above(bit);
        m.line_feeds &= rest;
        m.candidates &= rest;
        m.stops &= rest;
        if (count == LineBatch::kCapacity) return finish(line_start);
        continue;
      }
      if (phrase_at != nullptr) {
        // The line holds the phrase: it ends at its line feed, or holds a
        // stop byte before it.
        const std::uint64_t ends = m.line_feeds | m.stops;
        if (ends == 0) break;
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(ends));
        const char* const at = p + bit;
        const std::uint64_t rest = above(bit);
        if ((m.stops >> bit & 1) != 0 && *at != kCtrlZ) {
          stop_at = at;
          m.candidates &= rest;
          m.stops &= rest;
          continue;
        }
        // A Ctrl-Z ends the line as a line feed would, and the bytes after
        // it start a line of their own; the line holds no other stop byte,
        // so it comes out as it stands. Past CR LF, the carriage return
        // before the line feed is no stop byte, but no part of the text
        // either; before a Ctrl-Z it would have stopped the line first.
        const char* const text_end = kPassCrLf && at[-1] == '\r' ? at - 1 : at;
        const std::size_t text_length = static_cast<std::size_t>(text_end - line_start);
        if (text_length > max_text_length) {
          batch->walk_bytes = true;
          return finish(line_start);
        }
        batch->lines[count++] =
            FoundLine{line_start, static_cast<std::uint32_t>(phrase_at - line_start),
                      static_cast<std::uint32_t>(text_length)};
        line_start = p + bit + 1;
        phrase_at = nullptr;
        m.line_feeds &= rest;
        m.candidates &= rest;
        m.stops &= rest;
        if (count == LineBatch::kCapacity) return finish(line_start);
        continue;
      }
      const std::uint64_t events = m.candidates | m.stops;
      if (events == 0) {
        if (m.line_feeds != 0) line_start = p + (64 - __builtin_clzll(m.line_feeds));
        break;
      }
      const unsigned bit = static_cast<unsigned>(__builtin_ctzll(events));
      const std::uint64_t before = (std::uint64_t{1} << bit) - 1;
      if ((m.line_feeds & before) != 0) {
        line_start = p + (64 - __builtin_clzll(m.line_feeds & before));
        m.line_feeds &= ~before;
      }
      if ((m.stops >> bit & 1) != 0) {
        const std::uint64_t rest = above(bit);
        m.candidates &= rest;
        m.stops &= rest;
        // A Ctrl-Z cuts the line in two, and the piece before it, its first
        // stop byte, holds no phrase: the line starts after it. First in a
        // line it ends the file, and after more characters than a line
        // holds perhaps first in the line's last piece: the walk tells.
        const std::size_t piece = static_cast<std::size_t>(p + bit - line_start);
        if (p[bit] == kCtrlZ && piece != 0 && piece <= max_text_length) {
          line_start = p + bit + 1;
          m.line_feeds &= rest;
          continue;
        }
        stop_at = p + bit;
        continue;
      }
      // The lowest event is a candidate, so the lowest candidate.
      m.candidates &= m.candidates - 1;
      if (is_phrase(checked + bit)) phrase_at = p + bit;
    }
  }
  finish(line_start);
}

template <bool kPassCrLf>
void find_lines_sse2(char* begin, char* end, const FixPhrase& phrase, std::size_t rare,
                     char stop_a, char stop_b, char stop_c, std::size_t max_text_length,
                     LineBatch* batch) {
  walk_lines<Sse2, kPassCrLf>(begin, end, phrase, rare, stop_a, stop_b, stop_c, max_text_length,
                              batch);
}

template <bool kPassCrLf>
__attribute__((target("avx2"))) void find_lines_avx2(char* begin, char* end,
                                                     const FixPhrase& phrase, std::size_t rare,
                                                     char stop_a, char stop_b, char stop_c,
                                                     std::size_t max_text_length,
                                                     LineBatch* batch) {
  walk_lines<Avx2, kPassCrLf>(begin, end, phrase, rare, stop_a, stop_b, stop_c, max_text_length,
                              batch);
}

#endif  // QUARN_X86_VECTOR

}  // namespace

PhraseFinder::PhraseFinder(std::string_view phrase, bool use_avx2)
    : phrase_(phrase), fix_phrase_(phrase) {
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
    // The masks of a chunk read its 64 bytes and a phrase's length after them.
    const bool masks_fit = phrase.size() <= 64;
    if (use_avx2 && has_avx2()) {
      if (masks_fit) {
        walk_lines_ = find_lines_avx2<false>;
        walk_lines_past_crlf_ = find_lines_avx2<true>;
      }
      search_without_stops_ = search_avx2<StopRule::kNone>;
      search_with_stops_ = search_avx2<StopRule::kStopBytes>;
      search_past_crlf_ = search_avx2<StopRule::kStopBytesPastCrLf>;
    } else {
      if (masks_fit) {
        walk_lines_ = find_lines_sse2<false>;
        walk_lines_past_crlf_ = find_lines_sse2<true>;
      }
      search_without_stops_ = search_sse2<StopRule::kNone>;
      search_with_stops_ = search_sse2<StopRule::kStopBytes>;
      search_past_crlf_ = search_sse2<StopRule::kStopBytesPastCrLf>;
    }
  }
#else
  (void)use_avx2;
#endif
}

void BitWalk::find_lines(char* begin, char* end, bool pass_crlf, std::size_t max_text_length,
                         LineBatch* batch) const {
  const PhraseFinder::WalkFunction walk =
      pass_crlf ? phrase_.walk_lines_past_crlf_ : phrase_.walk_lines_;
  if (walk == nullptr) return SkipSearch(phrase_).find_lines(begin, end, pass_crlf,
                                                             max_text_length, batch);
  // The stop bytes are passed, not built in: as constants, the compiler
  // makes their vectors anew for every chunk.
  walk(begin, end, phrase_.fix_phrase_, phrase_.rare_offset_, '\r', kCtrlZ, '\0',
       max_text_length, batch);
}

void SkipSearch::find_lines(char* begin, char* end, bool pass_crlf, std::size_t max_text_length,
                            LineBatch* batch) const {
  std::size_t count = 0;
  batch->walk_bytes = false;
  batch->has_unruled = false;
  const char* p = begin;
  while (count < LineBatch::kCapacity) {
    const SearchHit hit = phrase_.find_or_stop(p, end, '\r', kCtrlZ, '\0', pass_crlf);
    if (hit.position == nullptr) {
      p = end;
      break;
    }
    const char* const line_feed_before = find_last_byte(p, hit.position, '\n', begin);
    const char* const line_start = line_feed_before == nullptr ? p : line_feed_before + 1;
    // After a phrase, the search found the end of its line or a stop byte
    // before it; the range ends with a line feed, so there is one.
    const char* const text_end = hit.line_end;
    const bool clean_end =
        hit.is_phrase &&
        (*text_end == '\n' || (pass_crlf && *text_end == '\r' && text_end[1] == '\n'));
    std::uint32_t phrase_offset =
        hit.is_phrase ? static_cast<std::uint32_t>(hit.position - line_start) : FoundLine::kNoPhrase;
    if (!clean_end) {
      const char* const stop = hit.is_phrase ? text_end : hit.position;
      const char* const line_feed =
          static_cast<const char*>(std::memchr(stop, '\n', static_cast<std::size_t>(end - stop)));
      if (static_cast<std::size_t>(line_feed - line_start) <= max_text_length &&
          ends_in_odd_pair(stop, line_feed)) {
        if (hit.is_phrase) {
          batch->lines[count++] = FoundLine{line_start, phrase_offset,
                                            static_cast<std::uint32_t>(line_feed - 1 - line_start)};
        }
        p = line_feed + 1;
        continue;
      }
      // Past CR LF, the carriage return before the line feed stops nothing.
      const char* const stops_end =
          pass_crlf && line_feed[-1] == '\r' && line_feed - 1 > stop ? line_feed - 1 : line_feed;
      const bool one_stop = find_any_of(stop + 1, stops_end, '\r', kCtrlZ, '\0', begin) == nullptr;
      if (!hit.is_phrase) {
        if (const char* after = phrase_.find(stop, line_feed)) {
          phrase_offset = static_cast<std::uint32_t>(after - line_start);
        }
      }
      batch->lines[count++] = FoundLine{
          line_start, phrase_offset,
          unruled_line(static_cast<std::size_t>(stop - line_start),
                       static_cast<std::size_t>(line_feed - line_start), one_stop)};
      batch->has_unruled = true;
      p = line_feed + 1;
      continue;
    }
    if (static_cast<std::size_t>(text_end - line_start) > max_text_length) {
      batch->walk_bytes = true;
      p = line_start;
      break;
    }
    batch->lines[count++] =
        FoundLine{line_start, phrase_offset, static_cast<std::uint32_t>(text_end - line_start)};
    p = text_end + (*text_end == '\r' ? 2 : 1);
  }
  batch->count = count;
  batch->resume = p;
}
