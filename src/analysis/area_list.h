#ifndef QUARN_ANALYSIS_AREA_LIST_H_
#define QUARN_ANALYSIS_AREA_LIST_H_

// The area list file restricts the tally to the areas it names. Each line
// names at most one area: its first word, a run of bytes above 0x20; the
// bytes 0x01 to 0x20 separate words, and lines without a word are skipped.
// A list that begins with a byte order mark is read as its text, as a log
// is (text_encoding.h): without a UTF-8 mark, UTF-16 converted to UTF-8.

#include <string_view>

#include "analysis/compressed_format.h"

class OutputStream;
struct TallyList;

// The first word of |text|, empty when the text holds none.
std::string_view first_word(std::string_view text);

enum class AreaListStatus {
  kRead,         // at least one area was added
  kNoAreas,      // the file names no area
  kReadError,    // the file opened but could not be read to its end
  kCompressed,   // the file is compressed data (|format|): a list is plain text
  kOutOfMemory,
};

struct AreaListResult {
  AreaListStatus status;
  int read_errno;  // for kReadError
  CompressedFormat format = CompressedFormat::kPlain;  // for kCompressed
};

// Reads the area list file open on |fd| from its offset to its end and adds
// each of its names to |list| with the count 0. The caller opened the file
// and closes it. A file that begins as compressed data (told by a format's
// whole magic, so that a one-line list "B" stays a list) adds nothing and
// gives kCompressed.
AreaListResult read_area_list(int fd, TallyList& list, OutputStream& diagnostic);

#endif  // QUARN_ANALYSIS_AREA_LIST_H_
