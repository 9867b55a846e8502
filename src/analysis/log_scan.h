#ifndef QUARN_ANALYSIS_LOG_SCAN_H_
#define QUARN_ANALYSIS_LOG_SCAN_H_

// The log scan: every line whose text contains "new messages in" reports a
// count (read from the line's seventh character on) for the area named from
// the second character after the phrase up to the first byte of value 0x20
// or less. Each such line goes to add_entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/count_field.h"
#include "base/byte_search.h"

class LineReader;
class OutputStream;
struct TallyList;

inline constexpr std::string_view kMessagesPhrase = "new messages in";

// What one matching line reports.
struct LogRecord {
  std::string_view area;
  std::int32_t count;
};

// Takes the record from the text of a line whose first occurrence of the
// phrase stands at |phrase_offset|. Always inline: the scan runs it once for
// every matching line, and from the third place that takes lines the
// compiler made it a call.
inline __attribute__((always_inline)) LogRecord parse_log_line(std::string_view text,
                                                             std::size_t phrase_offset) {
  // The count starts at the seventh character; the six before it are the
  // log writer's own prefix. The phrase lies within the text and is longer
  // than the prefix, so the count's column does too.
  constexpr std::size_t kCountColumn = 6;
  // The name starts after the phrase and the one separator character after it.
  constexpr std::size_t kNameOffset = kMessagesPhrase.size() + 1;
  const char* const end = text.data() + text.size();
  const char* const count_field = text.data() + kCountColumn;
  const std::int32_t count =
      read_count(std::string_view(count_field, static_cast<std::size_t>(end - count_field)));
  const std::size_t name_offset = phrase_offset + kNameOffset;
  const char* const name = name_offset < text.size() ? text.data() + name_offset : end;
  const char* const name_end = find_blank_or_control(name, end);
  return LogRecord{std::string_view(name, static_cast<std::size_t>(name_end - name)), count};
}

enum class ScanStatus {
  kDone,
  kReadError,    // the log could not be read to its end
  kOutOfMemory,  // the tally list could not grow
};

struct ScanResult {
  ScanStatus status;
  int read_errno;  // for kReadError
  std::int64_t matched_lines;
  // The threads that scanned the log, which the report may use as well.
  std::size_t threads = 1;
  // For kReadError, what is wrong in place of read_errno's text, when the
  // source can tell (damaged compressed data); else null.
  const char* read_failure = nullptr;
};

// Reads the log to its end and feeds every matching line to add_entry. With
// debug_trace on, writes "starting scan" first and, when the reading ends (at
// the end of the file or at a failed read), "scan done, found " and the
// matched-line count.
ScanResult scan_log(LineReader& log, TallyList& list, OutputStream& diagnostic);

#endif  // QUARN_ANALYSIS_LOG_SCAN_H_
