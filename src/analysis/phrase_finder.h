#ifndef QUARN_ANALYSIS_PHRASE_FINDER_H_
#define QUARN_ANALYSIS_PHRASE_FINDER_H_

// Finds a fixed phrase, or the first of three stop bytes before it, in a
// block of bytes, many bytes per step.
//
// Three of the phrase's bytes are looked for at once, 16 or 32 positions at a
// time with the vector unit (AVX2 when the processor has it, else SSE2, which
// every x86-64 has): its first and its last byte, which tell it from near
// misses such as "New messages in" or "new message in", and its 'g', the
// least common of its letters in log text. Only the positions where all
// three stand are compared in full. Elsewhere the C library's memmem does
// the work.
//
// Two LineFinders build on it to find the lines that hold the phrase in
// a stretch of complete lines: SkipSearch, from one hit to the next, and
// BitWalk, over the bits of masks of whole chunks.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/line_rules.h"

struct SearchHit {
  const char* position;  // null when nothing was found
  bool is_phrase;        // else a stop byte stands at |position|
  // For a phrase found by find_or_stop: the first line feed or stop byte
  // after it, a carriage return before a line feed included, or null when
  // there is none before the end.
  const char* line_end;
};

// A line found by a LineFinder. Most lines need nothing more: they hold
// the phrase and none of the bytes that change how a line reads, or the
// finder ruled them itself (BitWalk). Any other line with a carriage
// return, a Ctrl-Z or a NUL is only marked, for the reader to apply the
// line rules to (line_rules.h): text_length then holds
// kUnruled, the offset of its first such byte and that of its line feed,
// and kOneStop when no other such byte stands between them (unruled_line);
// phrase_offset holds that of the phrase's first occurrence in its bytes as
// they stand, or kNoPhrase.
struct FoundLine {
  static constexpr std::uint32_t kUnruled = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kOneStop = std::uint32_t{1} << 30;
  static constexpr std::uint32_t kNoPhrase = UINT32_MAX;
  // The largest offsets that a mark keeps; a line that long is walked.
  static constexpr std::uint32_t kMarkedStop = 0x3FFF;
  static constexpr std::uint32_t kMarkedLineFeed = 0xFFFF;

  const char* start;
  std::uint32_t phrase_offset;  // of the phrase's first occurrence
  // Up to the line feed, or to the carriage return directly before it.
  std::uint32_t text_length;
};

// The text_length of a marked line.
inline std::uint32_t unruled_line(std::size_t stop, std::size_t line_feed, bool one_stop) {
  const std::size_t kept_stop = stop < FoundLine::kMarkedStop ? stop : FoundLine::kMarkedStop;
  const std::size_t kept_line_feed =
      line_feed < FoundLine::kMarkedLineFeed ? line_feed : FoundLine::kMarkedLineFeed;
  return FoundLine::kUnruled | (one_stop ? FoundLine::kOneStop : 0) |
         static_cast<std::uint32_t>(kept_stop << 16 | kept_line_feed);
}

// What one call of find_lines found.
struct LineBatch {
  static constexpr std::size_t kCapacity = 128;
  FoundLine lines[kCapacity];
  std::size_t count;
  // A line start after the lines found: where the search goes on.
  const char* resume;
  // Whether the line at |resume| holds the phrase and is longer than
  // allowed, and must be walked byte by byte.
  bool walk_bytes;
  // Whether a line of the batch is marked kUnruled.
  bool has_unruled;
};

class PhraseFinder {
 public:
  // |phrase| must outlive the finder and not be empty. Tests clear
  // |use_avx2| to try the SSE2 path on processors that have AVX2.
  explicit PhraseFinder(std::string_view phrase, bool use_avx2 = true);

  std::string_view phrase() const { return phrase_; }
  // The phrase as the line rules look for it in a line they fix.
  const FixPhrase& fix_phrase() const { return fix_phrase_; }

  // The first occurrence of the phrase wholly inside [begin, end), or null.
  const char* find(const char* begin, const char* end) const {
    return search_without_stops_(begin, end, phrase_, rare_offset_, '\0', '\0', '\0').position;
  }

  // The first occurrence of the phrase, or the first of the stop bytes
  // before it, whichever comes first in [begin, end), and after a phrase
  // the end of its line. The stop bytes must not occur in the phrase. With
  // |pass_crlf|, where |stop_a| must be the carriage return, one that a line
  // feed follows inside the range stops nothing: a log with CR LF line ends
  // then costs no stop per line, for a little more work on every byte,
  // which LF logs need not pay.
  SearchHit find_or_stop(const char* begin, const char* end, char stop_a, char stop_b,
                         char stop_c, bool pass_crlf = false) const {
    return (pass_crlf ? search_past_crlf_ : search_with_stops_)(begin, end, phrase_, rare_offset_,
                                                                 stop_a, stop_b, stop_c);
  }

 private:
  using SearchFunction = SearchHit (*)(const char* begin, const char* end, std::string_view phrase,
                                       std::size_t rare, char stop_a, char stop_b, char stop_c);

  std::string_view phrase_;
  FixPhrase fix_phrase_;
  // Offset in the phrase of the byte looked for with the first and the last.
  std::size_t rare_offset_ = 0;
  // The searches for this processor: without stop bytes, with them, and
  // with them past CR LF line ends; chosen once, since the scan searches
  // once per matching line.
  SearchFunction search_without_stops_ = nullptr;
  SearchFunction search_with_stops_ = nullptr;
  SearchFunction search_past_crlf_ = nullptr;
  using WalkFunction = void (*)(char* begin, char* end, const FixPhrase& phrase,
                                std::size_t rare, char stop_a, char stop_b, char stop_c,
                                std::size_t max_text_length, LineBatch* batch);
  // The bit walk for this processor, without and with passing CR LF; null
  // where there is no vector unit, or the phrase is too short or too long
  // for its masks: BitWalk then searches as SkipSearch does.
  WalkFunction walk_lines_ = nullptr;
  WalkFunction walk_lines_past_crlf_ = nullptr;
  friend class BitWalk;
};

// Gathers in a batch the lines of a stretch of complete lines that hold the
// phrase, or that hold a carriage return, a Ctrl-Z or a NUL (marked
// kUnruled: the rules may make a phrase of them). A line whose only such
// bytes are a NUL, or CR CR, directly before its line feed is not marked:
// it is taken with its text up to them when it holds the phrase (the
// second carriage return stays), and passed over when not. [begin, end)
// starts at a line's start and ends after a line feed. The batch ends when
// it is full, at |end|, or before a line with the phrase and a text of more
// than |max_text_length| bytes. With |pass_crlf|, a carriage return
// directly before a line feed marks nothing; the text of such a line ends
// before it.
// The finder may change the bytes of a line that it rules itself (BitWalk).
class LineFinder {
 public:
  virtual void find_lines(char* begin, char* end, bool pass_crlf,
                          std::size_t max_text_length, LineBatch* batch) const = 0;

 protected:
  ~LineFinder() = default;
};

// From one hit of find_or_stop to the next, passing over every byte in
// between once: for logs where lines with the phrase are rare.
class SkipSearch final : public LineFinder {
 public:
  explicit SkipSearch(const PhraseFinder& phrase) : phrase_(phrase) {}
  void find_lines(char* begin, char* end, bool pass_crlf, std::size_t max_text_length,
                  LineBatch* batch) const override;

 private:
  const PhraseFinder& phrase_;
};

// One pass over each 64 bytes makes masks of the line feeds, the candidates
// and the stop bytes, and a walk over their bits finds each line's start,
// phrase and end without looking at a byte again: dearer per byte of the
// lines it passes over, cheaper per line found, for logs where most lines
// hold the phrase.
//
// Two kinds of line it rules itself, unmarked, for a log with such a byte
// in every line then costs little more than one without:
// - a Ctrl-Z that is a line's first stop byte, but not its first byte, it
//   takes for a line end, as the rules do: the piece before it is a line
//   without a line feed, the bytes after it a line of their own;
// - a line whose one stop byte is a carriage return, not the last of its
//   text, it fixes in place, when its text with the carriage return is at
//   most kLongestFixedLine bytes and at most |max_text_length|, and
//   kFixedLineReach bytes from its start lie before |end|: the bytes after
//   the carriage return move down by one, and the line is found when its
//   text so fixed holds the phrase.
class BitWalk final : public LineFinder {
 public:
  static constexpr std::size_t kLongestFixedLine = 128;
  // The fix reads a byte past the widest line and checks 16 bytes from the
  // last place where a joined phrase may start.
  static constexpr std::size_t kFixedLineReach = kLongestFixedLine + 16;

  explicit BitWalk(const PhraseFinder& phrase) : phrase_(phrase) {}
  void find_lines(char* begin, char* end, bool pass_crlf, std::size_t max_text_length,
                  LineBatch* batch) const override;

 private:
  const PhraseFinder& phrase_;
};

#endif  // QUARN_ANALYSIS_PHRASE_FINDER_H_
