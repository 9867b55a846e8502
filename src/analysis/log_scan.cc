#include "analysis/log_scan.h"

#include <memory>
#include <new>

#include "analysis/line_reader.h"
#include "analysis/lookup_batch.h"
#include "analysis/phrase_finder.h"
#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/name_hash.h"
#include "tally/tally.h"

namespace {

// From this many areas on, lines are batched (analysis/lookup_batch.h):
// from 4096 on, logs of 5000 to 200000 areas ran faster than without, and
// than from 65536 on (bench/FIGURES.md).
constexpr std::size_t kBatchThreshold = 1 << 12;

// Adds the batch's lines in order; false when memory ran out.
bool add_batch(LookupBatch& batch, TallyList& list, OutputStream& diagnostic) {
  return batch.drain(list.index, [&](const BatchedLine& line) {
    return add_entry(list, line.area(), line.hash, line.count, diagnostic);
  });
}

}  // namespace

ScanResult scan_log(LineReader& log, TallyList& list, OutputStream& diagnostic) {
  if (run_settings.debug_trace) {
    diagnostic.write("starting scan");
    diagnostic.end_line();
  }
  ScanResult result{ScanStatus::kDone, 0, 0};
  const PhraseFinder phrase(kMessagesPhrase);
  LookupBatch batch;
  // Without room for it, the scan asks the index for every name.
  const std::unique_ptr<RecentAreas> recent(new (std::nothrow) RecentAreas);
  Line line;
  std::size_t phrase_offset = 0;
  ReadResult read = ReadResult::kEnd;
  // Nothing traced, a small list and the table of recent areas: the lines
  // that the bit walk found, nearly all of a log of matching lines, in a
  // loop of their own, which asks the list's size only of a name that the
  // table does not hold.
  const bool lean = recent != nullptr && !run_settings.debug_trace;
  for (;;) {
    if (lean && batch.empty() && list.index.size() < kBatchThreshold) {
      while (const FoundLine* found = log.next_found_line()) {
        const LogRecord record = parse_log_line(
            std::string_view(found->start, found->text_length), found->phrase_offset);
        ++result.matched_lines;
        if (AreaRecord* known = recent->find(record.area)) {
          if (add_to_entry(list, known->node, record.count)) continue;
        } else if (add_entry_not_recent(list, *recent, record.area, record.count, diagnostic)) {
          if (list.index.size() < kBatchThreshold) continue;
          break;
        }
        result.status = ScanStatus::kOutOfMemory;
        return result;
      }
    }
    LogRecord record;
    if (const FoundLine* found = log.next_found_line()) {
      record = parse_log_line(std::string_view(found->start, found->text_length),
                              found->phrase_offset);
    } else {
      read = log.read_line_containing(phrase, &line, &phrase_offset);
      if (read != ReadResult::kLine) break;
      record = parse_log_line(line.text, phrase_offset);
    }
    ++result.matched_lines;
    if (batch.empty() && list.index.size() < kBatchThreshold) {
      const bool added = recent != nullptr
                             ? add_entry(list, *recent, record.area, record.count, diagnostic)
                             : add_entry(list, record.area, record.count, diagnostic);
      if (!added) {
        result.status = ScanStatus::kOutOfMemory;
        return result;
      }
      continue;
    }
    if (batch.empty() && !batch.allocate()) {
      result.status = ScanStatus::kOutOfMemory;
      return result;
    }
    batch.push(list.index, record.area, list.index.hash(record.area), record.count, 0);
    if (batch.full() && !add_batch(batch, list, diagnostic)) {
      result.status = ScanStatus::kOutOfMemory;
      return result;
    }
  }
  // What was read before the end, or before a failed read, still counts.
  if (!add_batch(batch, list, diagnostic)) {
    result.status = ScanStatus::kOutOfMemory;
    return result;
  }
  // A failed read ends the scan as the end of the file does, so the scan
  // closes its trace before the caller reports the failure.
  if (run_settings.debug_trace) {
    diagnostic.write("scan done, found ");
    diagnostic.write_number(result.matched_lines);
    diagnostic.write(" entries");
    diagnostic.end_line();
  }
  if (read == ReadResult::kError) {
    result.status = ScanStatus::kReadError;
    result.read_errno = log.error();
  }
  return result;
}
