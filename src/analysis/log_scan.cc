#include "analysis/log_scan.h"

#include "analysis/byte_search.h"
#include "analysis/count_field.h"
#include "analysis/line_reader.h"
#include "analysis/phrase_finder.h"
#include "run/output_stream.h"
#include "run/run_settings.h"
#include "tally/tally.h"

namespace {

// The count starts at the seventh character; the six before it are the
// log writer's own prefix.
constexpr std::size_t kCountColumn = 6;
// The name starts after the phrase and the one separator character after it.
constexpr std::size_t kNameOffset = kMessagesPhrase.size() + 1;

}  // namespace

LogRecord parse_log_line(std::string_view text, std::size_t phrase_offset) {
  // The phrase lies within the text and is longer than the prefix, so the
  // count column does too.
  const std::int32_t count = read_count(text.substr(kCountColumn));
  std::size_t begin = phrase_offset + kNameOffset;
  if (begin > text.size()) begin = text.size();
  const char* name = text.data() + begin;
  const char* name_end = find_blank_or_control(name, text.data() + text.size());
  return LogRecord{std::string_view(name, static_cast<std::size_t>(name_end - name)), count};
}

ScanResult scan_log(LineReader& log, TallyList& list, OutputStream& diagnostic) {
  if (run_settings.debug_trace) {
    diagnostic.write("starting scan");
    diagnostic.end_line();
  }
  ScanResult result{ScanStatus::kDone, 0};
  const PhraseFinder phrase(kMessagesPhrase);
  Line line;
  std::size_t phrase_offset = 0;
  ReadResult read;
  while ((read = read_line_containing(log, phrase, &line, &phrase_offset)) ==
         ReadResult::kLine) {
    ++result.matched_lines;
    const LogRecord record = parse_log_line(line.text, phrase_offset);
    if (!add_entry(list, record.area, record.count, diagnostic)) {
      result.status = ScanStatus::kOutOfMemory;
      return result;
    }
  }
  if (read == ReadResult::kError) {
    result.status = ScanStatus::kReadError;
    return result;
  }
  if (run_settings.debug_trace) {
    diagnostic.write("scan done, found ");
    diagnostic.write_number(result.matched_lines);
    diagnostic.write(" entries");
    diagnostic.end_line();
  }
  return result;
}
