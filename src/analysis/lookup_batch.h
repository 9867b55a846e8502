#ifndef QUARN_ANALYSIS_LOOKUP_BATCH_H_
#define QUARN_ANALYSIS_LOOKUP_BATCH_H_

// The lines of a log of many areas, gathered before they are tallied. Such
// a list outgrows the processor's caches, and every lookup waits for
// memory: each line's index slot is asked for as it joins the batch, its
// record kNodeLag lines later, once the slot has usually arrived, so that
// the waits overlap; then the lines are tallied in log order. One pass and
// each thread of a scan on several threads keep one. The figures behind the
// sizes are in bench/FIGURES.md.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "analysis/line_reader.h"
#include "tally/name_index.h"

struct BatchedLine {
  std::uint64_t hash;  // the index's hash of the name
  std::uint64_t line;  // one more than the line's file offset, for the threads
  std::int32_t count;
  std::uint32_t length;
  // The line the name came from is gone by the time the batch is tallied.
  char name[LineReader::kMaxLineCharacters];

  std::string_view area() const { return std::string_view(name, length); }
};

class LookupBatch {
 public:
  static constexpr std::size_t kSize = 32;
  static constexpr std::size_t kNodeLag = 8;

  // The lines are some 17 KiB, on the heap, obtained before the first
  // push, so that a scan fits a small stack and a small list costs
  // nothing. False when memory ran out.
  bool allocate() {
    if (lines_ == nullptr) lines_.reset(new (std::nothrow) BatchedLine[kSize]);
    return lines_ != nullptr;
  }

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kSize; }

  void push(const NameIndex& index, std::string_view area, std::uint64_t hash,
            std::int32_t count, std::uint64_t line) {
    BatchedLine& pending = lines_[size_++];
    pending.hash = hash;
    pending.line = line;
    pending.count = count;
    pending.length = static_cast<std::uint32_t>(area.size());
    if (!area.empty()) std::memcpy(pending.name, area.data(), area.size());
    index.prefetch_slot(hash);
    if (size_ > kNodeLag) index.prefetch_node(lines_[size_ - 1 - kNodeLag].hash);
  }

  // Hands each line to |tally| in order and empties the batch; false, at
  // once, where |tally| returns false (memory ran out).
  template <typename Tally>
  bool drain(const NameIndex& index, Tally&& tally) {
    const std::size_t size = size_;
    for (std::size_t i = size > kNodeLag ? size - kNodeLag : 0; i < size; ++i) {
      index.prefetch_node(lines_[i].hash);
    }
    size_ = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (!tally(lines_[i])) return false;
    }
    return true;
  }

 private:
  std::size_t size_ = 0;
  std::unique_ptr<BatchedLine[]> lines_;
};

#endif  // QUARN_ANALYSIS_LOOKUP_BATCH_H_
