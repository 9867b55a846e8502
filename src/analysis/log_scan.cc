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
  bool small = list.index.size() < kBatchThreshold;
  while (const FoundLine* found = log.next_line_containing(phrase)) {
    const LogRecord record =
        parse_log_line(std::string_view(found->start, found->text_length), found->phrase_offset);
    ++result.matched_lines;
    if (small) {
      const bool added =
          recent != nullptr ? add_entry(list, *recent, record.area, record.count, diagnostic)
                            : add_entry(list, record.area, record.count, diagnostic);
      if (!added) {
        result.status = ScanStatus::kOutOfMemory;
        return result;
      }
      small = list.index.size() < kBatchThreshold;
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
  if (log.finished_result() == ReadResult::kError) {
    result.status = ScanStatus::kReadError;
    result.read_errno = log.error();
  }
  return result;
}
