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

#include <cstddef>
#include <string_view>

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

// What fix_line_in_place made of a line.
struct FixedLine {
  std::size_t text_length;
  // The offset of the phrase's first occurrence in the text, or kNoPhrase.
  std::size_t phrase_offset;
};
inline constexpr std::size_t kNoPhrase = static_cast<std::size_t>(-1);

// Applies the rules in place to the line from |start| to its line feed at
// |line_feed|, whose first carriage return, Ctrl-Z or NUL stands at |stop|
// or later (a hint), and finds the first |phrase| (which holds none of
// those bytes) in its text, given |first_phrase|, the offset of its first
// occurrence in the bytes as they stand (kNoPhrase for none). False, with
// the bytes left as they are, when the line does not come out as one line
// that ends with its line feed (it holds a Ctrl-Z, or more characters than
// a line): it must then be walked.
bool fix_line_in_place(char* start, const char* stop, const char* line_feed,
                       std::string_view phrase, std::size_t first_phrase, FixedLine* fixed);

#endif  // QUARN_ANALYSIS_LINE_RULES_H_
