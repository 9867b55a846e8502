#ifndef QUARN_ANALYSIS_LINE_RULES_H_
#define QUARN_ANALYSIS_LINE_RULES_H_

// The program's line rules, for every file it reads as text:
//
// - a line ends after its line feed, or after 510 characters, whichever comes
//   first; a longer line of the file arrives as several lines;
// - a carriage return is dropped and the byte after it is taken without being
//   tested again, so in a run of carriage returns every second one stays;
// - a Ctrl-Z (0x1A) is never delivered: it ends the line being read, and the
//   file when it comes first in a line;
// - the text of a line ends at its first NUL byte;
// - the last line of a file need not end with a line feed.
//
// walk_line applies them byte by byte to any line; fix_line_in_place to one
// line that lies whole in a block and comes out as one line, which is what
// nearly every line with an odd byte is: it costs that line alone a little.
// fix_line_of_one_odd_byte takes the commonest of those lines, the ones with
// a single odd byte, a Ctrl-Z among them, for about what a line without it
// costs. The bit walk rules the two commonest kinds, a lone carriage return
// and a Ctrl-Z, itself where it finds them (phrase_finder.h); these take
// the lines that the skip search marks, and those the walk leaves.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/bytes_equal.h"
#include "base/vector_unit.h"

class BlockBuffer;

inline constexpr std::size_t kMaxLineCharacters = 510;
inline constexpr char kCtrlZ = 0x1A;

struct Line {
  // The line's characters up to its first NUL, without the line feed.
  std::string_view text;
  bool has_line_feed;
};

// Delivers the next line of |blocks| through |buffer|, which holds
// kMaxLineCharacters bytes; false when there is none: the end of the
// bytes, a Ctrl-Z first in the line, or a failed read (blocks.error()).
bool walk_line(BlockBuffer& blocks, char* buffer, Line* line);

// The phrase that fix_line_in_place looks for, with the pairs of bytes that
// stand next to each other in it. A dropped carriage return can join a
// phrase only where the bytes on either side of it are such a pair, which
// few are: that one test spares the search at nearly every join.
class FixPhrase {
 public:
  // |phrase| must outlive this and not be empty.
  explicit FixPhrase(std::string_view phrase);

  std::string_view text() const { return phrase_; }
  // The first occurrence of the phrase wholly in [begin, end), or null; for
  // the few bytes of one line. The bytes before |begin| may be read from
  // |readable| on: the last places then take one vector step, not a byte
  // loop whose end varies with every line.
  const char* find(const char* begin, const char* end, const char* readable) const {
    const std::size_t size = phrase_.size();
    const char* p = begin;
#ifdef QUARN_X86_VECTOR
    // Sixteen places at a time where the phrase's first and last bytes stand.
    const __m128i first = _mm_set1_epi8(phrase_[0]);
    const __m128i last = _mm_set1_epi8(phrase_[size - 1]);
    const auto candidates = [&](const char* at) {
      const __m128i firsts =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first);
      const __m128i lasts = _mm_cmpeq_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + size - 1)), last);
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firsts, lasts)));
    };
    const auto first_of = [&](const char* at, unsigned places) -> const char* {
      for (; places != 0; places &= places - 1) {
        const char* const candidate = at + __builtin_ctz(places);
        if (bytes_equal(candidate, phrase_.data(), size)) return candidate;
      }
      return nullptr;
    };
    for (; end - p >= static_cast<std::ptrdiff_t>(size + 15); p += 16) {
      if (const char* found = first_of(p, candidates(p))) return found;
    }
    // The places left, from p to end - size, in one step that ends there.
    if (end - p >= static_cast<std::ptrdiff_t>(size) &&
        end - readable >= static_cast<std::ptrdiff_t>(size + 15)) {
      const char* const step = end - size - 15;
      return first_of(step, candidates(step) & (~0u << (p - step)));
    }
#else
    (void)readable;
#endif
    for (; end - p >= static_cast<std::ptrdiff_t>(size); ++p) {
      if (*p == phrase_[0] && bytes_equal(p, phrase_.data(), size)) return p;
    }
    return nullptr;
  }
  // Whether |before| directly followed by |after| stands in the phrase; for
  // a phrase of more than 64 bytes, true of every pair.
  bool has_pair(char before, char after) const { return pair_places(before, after) != 0; }
  // For a phrase of up to 64 bytes: bit k is set where its bytes k - 1 and
  // k are |before| and |after|.
  std::uint64_t pair_places(char before, char after) const {
    return (places_[static_cast<unsigned char>(before)] << 1) &
           places_[static_cast<unsigned char>(after)];
  }

 private:
  std::string_view phrase_;
  // Bit k of places_[b] is set where the phrase's byte k is b; every bit
  // for a phrase of more than 64 bytes.
  std::uint64_t places_[256];
};

// What fix_line_in_place made of a line.
struct FixedLine {
  std::size_t text_length;
  // The offset of the phrase's first occurrence in the text, or kNoPhrase.
  std::size_t phrase_offset;
  // Where the text starts in the line: after a Ctrl-Z that ends the piece
  // before it, which holds no phrase.
  std::size_t text_start;
};
inline constexpr std::size_t kNoPhrase = static_cast<std::size_t>(-1);
inline constexpr std::size_t kNotFixed = static_cast<std::size_t>(-1);

// Applies the rules in place to the line from |start| to its line feed at
// |line_feed|, whose first carriage return, Ctrl-Z or NUL stands at |stop|
// or later (a hint), and finds the first |phrase| (which holds none of
// those bytes) in its text, given |first_phrase|, the offset of its first
// occurrence in the bytes as they stand (kNoPhrase for none). False, with
// the bytes left as they are, when the line does not come out as one line
// that ends with its line feed (it holds a Ctrl-Z, or more characters than
// a line): it must then be walked.
bool fix_line_in_place(char* start, const char* stop, const char* line_feed,
                       const FixPhrase& phrase, std::size_t first_phrase, FixedLine* fixed);

// fix_line_in_place for a line that lies whole in a block, whose first odd
// byte stands at |odd| and no other one follows but perhaps the byte just
// before the line feed at |line_feed|: a lone carriage return, a NUL, a
// CR LF or CR CR LF end, a Ctrl-Z, of whose two lines only one holds the
// phrase. A text_length of kNotFixed, with the bytes left as they are,
// where that is not enough to tell the line (a Ctrl-Z first in the line or
// in both of its lines a phrase, 510 characters or more, a phrase of more
// than 64 bytes): fix_line_in_place decides then. Inline: in a log of such
// lines it runs for every line, which then costs little more than one
// without the byte.
inline FixedLine fix_line_of_one_odd_byte(char* start, char* odd, const char* line_feed,
                                          const FixPhrase& phrase, std::size_t first_phrase) {
  const std::size_t size = phrase.text().size();
  const std::size_t at = static_cast<std::size_t>(odd - start);
  const std::size_t line = static_cast<std::size_t>(line_feed - start);
  if (line >= kMaxLineCharacters || size > 64 || (line_feed[-1] == kCtrlZ && at + 1 < line)) {
    return FixedLine{kNotFixed, kNoPhrase, 0};
  }
  if (*odd == kCtrlZ) {
    // The Ctrl-Z ends the line before it, which has no line feed then, and
    // the rest is a line of its own, whose text a carriage return or a NUL
    // before the line feed ends. First in the line it ends the file.
    if (at == 0) return FixedLine{kNotFixed, kNoPhrase, 0};
    const std::size_t rest = at + 1;
    const char last = line_feed[-1];
    const std::size_t rest_end = line > rest && (last == '\r' || last == '\0') ? line - 1 : line;
    if (first_phrase == kNoPhrase) return FixedLine{at, kNoPhrase, 0};
    if (first_phrase > at) return FixedLine{rest_end - rest, first_phrase - rest, rest};
    if (phrase.find(start + rest, start + rest_end, start) != nullptr) {
      return FixedLine{kNotFixed, kNoPhrase, 0};
    }
    return FixedLine{at, first_phrase, 0};
  }
  // A NUL ends the text, and so does a carriage return before the line
  // feed, which is dropped; of CR CR there, the second stays where the
  // first stood, and so does a NUL after a carriage return.
  if (*odd == '\0' || at + 1 == line || odd[1] == '\0' || (at + 2 == line && odd[1] == '\r')) {
    const std::size_t length = at + (*odd == '\r' && odd[1] == '\r' ? 1 : 0);
    return FixedLine{length,
                     first_phrase != kNoPhrase && first_phrase + size <= at ? first_phrase
                                                                              : kNoPhrase,
                     0};
  }
  // A lone carriage return: dropped, and the text after it moves down by
  // one. The byte before the line feed, when it is a carriage return or a
  // NUL, ends the text. A phrase wholly before the dropped byte stays the
  // first; any other that the text now holds joins over it, and starts
  // before a phrase that follows it.
  const char last = line_feed[-1];
  const std::size_t text_end = last == '\r' || last == '\0' ? line - 1 : line;
  const std::size_t length = text_end - 1;
  std::memmove(odd, odd + 1, length - at);
  // Tested all at once: the places of the byte and the phrase vary from
  // line to line, and a branch on each would be mispredicted.
  const std::size_t found =
      first_phrase == kNoPhrase ? kNoPhrase : first_phrase - (first_phrase > at ? 1 : 0);
  // Bit k of |joins|: a phrase that would start k bytes before the join,
  // and whose bytes k - 1 and k are the join's neighbours.
  std::uint64_t joins = phrase.pair_places(start[at - (at > 0 ? 1 : 0)], start[at]);
  if (at < 63) joins &= (std::uint64_t{2} << at) - 1;
  const bool may_join =
      (found == kNoPhrase || found > at) & (at > 0) & (at < length) & (joins != 0);
  if (may_join) {
    // The largest k first, which is the earliest start.
    for (; joins != 0; joins &= ~(std::uint64_t{1} << (63 - __builtin_clzll(joins)))) {
      const std::size_t from = at - static_cast<std::size_t>(63 - __builtin_clzll(joins));
      if (from + size <= length && bytes_equal(start + from, phrase.text().data(), size)) {
        return FixedLine{length, from, 0};
      }
    }
  }
  return FixedLine{length, found, 0};
}

#endif  // QUARN_ANALYSIS_LINE_RULES_H_
