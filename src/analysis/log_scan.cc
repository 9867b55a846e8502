#include "analysis/log_scan.h"

#include <cstring>
#include <memory>
#include <new>

#include "analysis/line_reader.h"
#include "analysis/phrase_finder.h"
#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/name_hash.h"
#include "tally/tally.h"

namespace {

// A list of many areas outgrows the processor's caches, and then every
// lookup waits for memory. Records are then gathered in batches: the index
// slots of a whole batch are fetched ahead, then their nodes, so that the
// waits overlap, and only then are the records added, in log order.
// Batches from 4096 areas on took 12 %, 38 % and 12 % less time than from
// 65536 on, on logs of 5000, 30000 and 200000 areas; none at all, 33 % more
// on a log of a million.
constexpr std::size_t kBatchThreshold = 1 << 12;
// Batches of 16, 32 and 64 took the same time on a log of a million areas,
// within the noise of some 10 %.
constexpr std::size_t kBatchSize = 32;
// How many records after its slot was asked for a record's node is asked for:
// by then the slot has usually arrived. Lags of 4, 8 and 16 took the same
// time on a log of a million areas, within the noise of some 10 %.
constexpr std::size_t kNodeLag = 8;

struct PendingRecord {
  std::uint64_t hash;
  std::int32_t count;
  std::uint32_t length;
  // The line the name came from is gone by the time the batch is added.
  char name[LineReader::kMaxLineCharacters];
};

// The records of a batch are some 17 KiB: they live on the heap, obtained
// once the list is large enough to need them, so that the scan fits a small
// stack and a small list costs nothing.
class RecordBatch {
 public:
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kBatchSize; }

  // Obtains the records before the first push; false when memory ran out.
  bool allocate() {
    if (records_ == nullptr) records_.reset(new (std::nothrow) PendingRecord[kBatchSize]);
    return records_ != nullptr;
  }

  void push(const TallyList& list, const LogRecord& record) {
    PendingRecord& pending = records_[size_++];
    pending.hash = list.index.hash(record.area);
    pending.count = record.count;
    pending.length = static_cast<std::uint32_t>(record.area.size());
    std::memcpy(pending.name, record.area.data(), record.area.size());
    list.index.prefetch_slot(pending.hash);
    if (size_ > kNodeLag) list.index.prefetch_node(records_[size_ - 1 - kNodeLag].hash);
  }

  // Adds the records in order; false when memory ran out.
  bool add_all(TallyList& list, OutputStream& diagnostic) {
    const std::size_t size = size_;
    for (std::size_t i = size > kNodeLag ? size - kNodeLag : 0; i < size; ++i) {
      list.index.prefetch_node(records_[i].hash);
    }
    size_ = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const PendingRecord& pending = records_[i];
      if (!add_entry(list, std::string_view(pending.name, pending.length), pending.hash,
                     pending.count, diagnostic)) {
        return false;
      }
    }
    return true;
  }

 private:
  std::size_t size_ = 0;
  std::unique_ptr<PendingRecord[]> records_;
};

}  // namespace

ScanResult scan_log(LineReader& log, TallyList& list, OutputStream& diagnostic) {
  if (run_settings.debug_trace) {
    diagnostic.write("starting scan");
    diagnostic.end_line();
  }
  ScanResult result{ScanStatus::kDone, 0, 0};
  const PhraseFinder phrase(kMessagesPhrase);
  RecordBatch batch;
  // Without room for it, the scan asks the index for every name.
  const std::unique_ptr<RecentAreas> recent(new (std::nothrow) RecentAreas);
  // Nothing traced, a small list and the table of recent areas: a name
  // that the table holds is added at once, and only the others ask for the
  // list's size.
  const bool lean = recent != nullptr && !run_settings.debug_trace;
  bool small = list.index.size() < kBatchThreshold;
  while (const FoundLine* found = log.next_line_containing(phrase)) {
    const LogRecord record =
        parse_log_line(std::string_view(found->start, found->text_length), found->phrase_offset);
    ++result.matched_lines;
    if (small) {
      bool added;
      if (!lean) {
        added = recent != nullptr ? add_entry(list, *recent, record.area, record.count, diagnostic)
                                  : add_entry(list, record.area, record.count, diagnostic);
      } else if (AreaRecord* known = recent->find(record.area)) {
        if (add_to_entry(list, known->node, record.count)) continue;
        added = false;
      } else {
        added = add_entry_not_recent(list, *recent, record.area, record.count, diagnostic);
      }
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
    batch.push(list, record);
    if (batch.full() && !batch.add_all(list, diagnostic)) {
      result.status = ScanStatus::kOutOfMemory;
      return result;
    }
  }
  // What was read before the end, or before a failed read, still counts.
  if (!batch.add_all(list, diagnostic)) {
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
