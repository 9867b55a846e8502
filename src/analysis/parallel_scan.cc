#include "analysis/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "analysis/first_seen_order.h"
#include "analysis/phrase_finder.h"
#include "analysis/scan_threads.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "tally/tally.h"

namespace {

// A thread's front table: the areas of the chunk it scans, with the sums it
// has not yet added to theirs. The areas of a log of few areas all stay in
// it, so that threads do not take each other's cache lines on every line.
// It holds at most kFrontAreas of them; once it is full, the chunk has many
// areas and its later lines go to the shared table at once.
constexpr std::size_t kFrontSlots = 2048;
constexpr std::size_t kFrontAreas = kFrontSlots / 2;
// The batches of a log of many areas, as those of one pass (log_scan.cc).
constexpr std::size_t kBatchSize = 32;
constexpr std::size_t kNodeLag = 8;
// How often a thread tells the others that it holds no table: often enough
// that outgrown tables are soon reused, at the cost of a store.
constexpr std::uint64_t kLinesPerQuietPoint = 64;

enum class Pass {
  kAll,            // every line: without the area list, or its first pass
  kUnlistedCounts  // with the area list: the counts of areas it does not name
};

// What one chunk gave; written by the thread that scanned it.
struct ChunkOutcome {
  std::int64_t matched_lines = 0;
  int read_errno = 0;         // the read failed
  bool ended_early = false;   // the file ends within the chunk for one pass too
  // With the area list, the chunk took a line with count 0 of an area the
  // list does not name. The chunk that took a line is not always the one
  // that holds its offset: a line in pieces belongs to the chunk where it
  // starts, however many chunk ends its pieces cross.
  bool took_unlisted_zero = false;
};

std::uint64_t magnitude_of(std::int64_t count) {
  return count < 0 ? 0u - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
}

void lower_to(std::atomic<std::uint64_t>& value, std::uint64_t candidate) {
  std::uint64_t current = value.load(std::memory_order_relaxed);
  while (candidate < current &&
         !value.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
  }
}

// One thread's own part of a scan, on cache lines of its own.
struct alignas(64) Worker {
  Worker(int fd, const ChunkedScan& plan)
      : file(fd),
        reader(file.fd(), ChunkBounds{0, false, LineReader::kToEndOfFile}, plan.read,
               plan.block_size) {}

  ThreadReadDescriptor file;  // where threads on one descriptor wait for each other, its own
  LineReader reader;  // made here, so that the thread allocates nothing
  NodeArena arena;    // its new records, taken over by the list afterwards
  // The sum of the magnitudes of the counts it added: with those of every
  // other thread it bounds every running sum. Saturates.
  std::uint64_t magnitude = 0;

  // Found by the name's hash and bytes, so that a hot area costs none of
  // the shared table's cache lines.
  struct FrontSlot {
    AreaRecord* record;  // null for a free slot
    std::uint64_t hash;
    std::uint64_t sum;
    std::size_t length;
  };
  FrontSlot front[kFrontSlots] = {};
  std::uint16_t front_used[kFrontAreas];  // the slots taken, in order
  std::size_t front_size = 0;
  bool front_on = true;
  // For ChunkOutcome::took_unlisted_zero of the chunk it scans.
  bool took_unlisted_zero = false;

  // Where the front table is off, the areas are many, and every lookup
  // waits for memory: lines are then gathered in batches, whose slots and
  // records are fetched ahead, as one pass does (log_scan.cc).
  struct PendingLine {
    std::uint64_t hash;
    std::uint64_t line;
    std::int32_t count;
    std::uint32_t length;
    char name[LineReader::kMaxLineCharacters];  // the line is gone by then
  };
  PendingLine batch[kBatchSize];
  std::size_t batched = 0;

  // The epoch at this thread's last point between lines, where it holds
  // no table; UINT64_MAX once it scans no more, 0 before it starts.
  std::atomic<std::uint64_t> quiet_epoch{0};
  std::uint64_t lines_since_quiet = 0;
  // The tables it outgrew, whose memory it reuses once no thread can be
  // walking them.
  NameIndex::Table* outgrown = nullptr;
  void add_magnitude(std::int32_t count) {
    if (__builtin_add_overflow(magnitude, magnitude_of(count), &magnitude)) magnitude = UINT64_MAX;
  }

  void flush_front() {
    for (std::size_t i = 0; i < front_size; ++i) {
      FrontSlot& slot = front[front_used[i]];
      slot.record->shared_sum.fetch_add(slot.sum, std::memory_order_relaxed);
      slot = FrontSlot{nullptr, 0, 0, 0};
    }
    front_size = 0;
  }

  // The record of |name| in the front table, or null.
  AreaRecord* find_in_front(std::string_view name, std::uint64_t hash) const {
    if (!front_on) return nullptr;
    for (std::size_t at = static_cast<std::size_t>(hash >> 20) & (kFrontSlots - 1);
         front[at].record != nullptr; at = (at + 1) & (kFrontSlots - 1)) {
      const FrontSlot& slot = front[at];
      if (slot.hash == hash && is_named(slot.record, slot.length, name)) {
        return slot.record;
      }
    }
    return nullptr;
  }

  void start_chunk() {
    front_on = true;
    took_unlisted_zero = false;
  }

  // Adds |count| to |record|'s sum; with |line|, also lowers its first
  // line to it, which a record in the front table has had in this chunk.
  void add(AreaRecord* record, std::size_t length, std::uint64_t hash, std::int32_t count,
           std::uint64_t line) {
    add_magnitude(count);
    const auto addend = static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
    if (front_on) {
      constexpr std::size_t kMask = kFrontSlots - 1;
      std::size_t at = static_cast<std::size_t>(hash >> 20) & kMask;
      for (; front[at].record != nullptr; at = (at + 1) & kMask) {
        if (front[at].record == record) {
          front[at].sum += addend;
          return;
        }
      }
      if (line != 0) lower_to(record->first_line, line);
      if (front_size < kFrontAreas) {
        front[at] = FrontSlot{record, hash, addend, length};
        front_used[front_size++] = static_cast<std::uint16_t>(at);
        return;
      }
      front_on = false;
    } else if (line != 0) {
      lower_to(record->first_line, line);
    }
    record->shared_sum.fetch_add(addend, std::memory_order_relaxed);
  }
};

struct Workers {
  std::unique_ptr<Worker> each[kMaxScanThreads];
  std::size_t count = 0;
};

// What the threads of one pass share.
struct PassState {
  int fd;
  const ChunkedScan* plan;
  NameIndex* index;
  bool area_filter;
  Pass pass;
  std::uint64_t chunk_count;
  // Chunks from this one on are left alone: for the second pass, those
  // after the chunk that ended the file.
  std::uint64_t end_chunk;
  ChunkOutcome* outcomes;
  std::atomic<std::uint64_t> next_chunk{0};
  // The first chunk that ended the file or failed: no later one counts.
  std::atomic<std::uint64_t> last_chunk{UINT64_MAX};
  std::atomic<bool> out_of_memory{false};
  Workers* workers = nullptr;
  // Counts the tables that shards outgrew: a thread that has seen a value
  // above a table's was, when it read it, holding no table.
  std::atomic<std::uint64_t> epoch{1};
};

// One matching line, |line| one more than its file offset; false when
// memory ran out.
bool tally_line(PassState& state, Worker& worker, const LogRecord& record, std::uint64_t hash,
                std::uint64_t line) {
  NameIndex& index = *state.index;
  const std::size_t length = record.area.size();
  if (state.pass == Pass::kUnlistedCounts) {
    // Areas of the list have all their counts from the first pass; an area
    // it does not name has them from its first line with count 0 on.
    if (record.count == 0) return true;
    AreaRecord* found = worker.find_in_front(record.area, hash);
    if (found == nullptr) found = index.find(record.area, hash);
    if (found == nullptr) return true;
    const std::uint64_t first = found->first_line.load(std::memory_order_relaxed);
    if (first != 0 && first < line) worker.add(found, length, hash, record.count, 0);
    return true;
  }
  AreaRecord* found = worker.find_in_front(record.area, hash);
  if (found == nullptr) found = index.find(record.area, hash);
  if (found == nullptr) {
    // With the area list, a count other than 0 of an area it does not name
    // waits for the second pass: a line with 0 may come before it.
    if (state.area_filter && record.count != 0) return true;
    bool made = false;
    NameIndex::Table* outgrown = nullptr;
    found = index.find_or_insert(record.area, hash, worker.arena, &outgrown, [&] {
      made = true;
      return make_record(worker.arena, record.area, line);
    });
    if (outgrown != nullptr) {
      outgrown->outgrown_at = state.epoch.fetch_add(1);
      outgrown->next_outgrown = worker.outgrown;
      worker.outgrown = outgrown;
    }
    if (found == nullptr) return false;
    if (made) {
      worker.add(found, length, hash, record.count, 0);
      if (state.area_filter) worker.took_unlisted_zero = true;
      return true;
    }
  }
  if (!state.area_filter) {
    worker.add(found, length, hash, record.count, line);
  } else if (record.count == 0) {
    lower_to(found->first_line, line);
    // The areas of the list keep 0 as their first line.
    if (found->first_line.load(std::memory_order_relaxed) != 0) worker.took_unlisted_zero = true;
  } else if (found->first_line.load(std::memory_order_relaxed) == 0) {
    worker.add(found, length, hash, record.count, 0);
  }
  return true;
}

// A point between lines: publishes the epoch, and reuses the memory of the
// tables this thread outgrew that no thread can be walking any more.
void pass_quiet_point(PassState& state, Worker& worker) {
  worker.lines_since_quiet = 0;
  worker.quiet_epoch.store(state.epoch.load(std::memory_order_acquire), std::memory_order_release);
  if (worker.outgrown == nullptr) return;
  std::uint64_t oldest = UINT64_MAX;
  for (std::size_t i = 0; i < state.workers->count; ++i) {
    oldest = std::min(oldest, state.workers->each[i]->quiet_epoch.load(std::memory_order_acquire));
  }
  for (NameIndex::Table** link = &worker.outgrown; *link != nullptr;) {
    NameIndex::Table* table = *link;
    if (table->outgrown_at < oldest) {
      *link = table->next_outgrown;
      worker.arena.reuse(table, table->bytes);
    } else {
      link = &table->next_outgrown;
    }
  }
}

// Adds the batch's lines; false when memory ran out.
bool drain_batch(PassState& state, Worker& worker) {
  const NameIndex& index = *state.index;
  const std::size_t size = worker.batched;
  for (std::size_t i = size > kNodeLag ? size - kNodeLag : 0; i < size; ++i) {
    index.prefetch_node(worker.batch[i].hash);
  }
  worker.batched = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const Worker::PendingLine& pending = worker.batch[i];
    const LogRecord record{std::string_view(pending.name, pending.length), pending.count};
    if (!tally_line(state, worker, record, pending.hash, pending.line)) return false;
  }
  return true;
}

// One matching line, batched where the front table is off.
bool take_line(PassState& state, Worker& worker, const LogRecord& record, std::uint64_t line) {
  const NameIndex& index = *state.index;
  const std::uint64_t hash = index.hash(record.area);
  if (worker.front_on) return tally_line(state, worker, record, hash, line);
  Worker::PendingLine& pending = worker.batch[worker.batched++];
  pending.hash = hash;
  pending.line = line;
  pending.count = record.count;
  pending.length = static_cast<std::uint32_t>(record.area.size());
  if (!record.area.empty()) std::memcpy(pending.name, record.area.data(), record.area.size());
  index.prefetch_slot(hash);
  if (worker.batched > kNodeLag) index.prefetch_node(worker.batch[worker.batched - 1 - kNodeLag].hash);
  return worker.batched < kBatchSize || drain_batch(state, worker);
}

void scan_chunk(PassState& state, Worker& worker, std::uint64_t chunk) {
  const ChunkedScan& plan = *state.plan;
  ChunkOutcome& outcome = state.outcomes[chunk];
  const bool last = chunk + 1 == state.chunk_count;
  const ChunkBounds bounds{chunk * plan.chunk_size, chunk > 0,
                           last ? LineReader::kToEndOfFile : (chunk + 1) * plan.chunk_size};
  LineReader& reader = worker.reader;
  reader.restart(bounds);
  const PhraseFinder phrase(kMessagesPhrase);
  worker.start_chunk();
  // Counted here, and stored once: the outcomes of neighbouring chunks
  // share cache lines.
  ChunkOutcome counted;
  bool out_of_memory = false;
  while (const FoundLine* found = reader.next_line_containing(phrase)) {
    ++counted.matched_lines;
    const LogRecord record =
        parse_log_line(std::string_view(found->start, found->text_length), found->phrase_offset);
    if (!take_line(state, worker, record, reader.line_offset() + 1)) {
      state.out_of_memory.store(true, std::memory_order_relaxed);
      out_of_memory = true;
      break;
    }
    if (++worker.lines_since_quiet == kLinesPerQuietPoint) pass_quiet_point(state, worker);
  }
  const ReadResult read = out_of_memory ? ReadResult::kLine : reader.finished_result();
  if (!drain_batch(state, worker)) state.out_of_memory.store(true, std::memory_order_relaxed);
  worker.flush_front();
  counted.took_unlisted_zero = worker.took_unlisted_zero;
  if (read == ReadResult::kError) {
    counted.read_errno = reader.error() != 0 ? reader.error() : EIO;
  } else if (read == ReadResult::kEnd && !last && !reader.reached_chunk_end()) {
    counted.ended_early = true;
  }
  outcome = counted;
  if (counted.read_errno != 0 || counted.ended_early) lower_to(state.last_chunk, chunk);
}

struct PassContext {
  PassState* state;
  Workers* workers;
};

void run_pass(void* context, std::size_t index) {
  const PassContext& pass = *static_cast<PassContext*>(context);
  PassState& state = *pass.state;
  Worker& worker = *pass.workers->each[index];
  pass_quiet_point(state, worker);
  while (!state.out_of_memory.load(std::memory_order_relaxed)) {
    const std::uint64_t chunk = state.next_chunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= state.end_chunk || chunk > state.last_chunk.load(std::memory_order_relaxed)) {
      break;
    }
    scan_chunk(state, worker, chunk);
  }
  worker.quiet_epoch.store(UINT64_MAX, std::memory_order_release);
}

// Runs one pass over the chunks from |first_chunk| on, on |workers|.
void run_pass_on_threads(PassState& state, std::uint64_t first_chunk, Workers& workers) {
  state.next_chunk.store(first_chunk, std::memory_order_relaxed);
  state.workers = &workers;
  // Until each thread has started, none reuses an outgrown table.
  for (std::size_t i = 0; i < workers.count; ++i) workers.each[i]->quiet_epoch.store(0);
  PassContext context{&state, &workers};
  run_on_threads(workers.count, run_pass, &context);
}

ScanResult scan_in_one_pass(int fd, const ChunkedScan& plan, TallyList& list,
                            OutputStream& diagnostic) {
  LineReader reader(fd, ChunkBounds{0, false, LineReader::kToEndOfFile}, plan.read,
                    plan.block_size);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_log(reader, list, diagnostic);
}

enum class Verdict { kExact, kReadError, kOnePassDecides };

// Settles, in file order, what one pass would have made of the chunks.
Verdict settle_chunks(const ChunkOutcome* outcomes, std::uint64_t chunk_count,
                      ScanResult* result) {
  std::uint64_t chunk = 0;
  for (; chunk < chunk_count; ++chunk) {
    const ChunkOutcome& outcome = outcomes[chunk];
    if (outcome.read_errno != 0) {
      result->status = ScanStatus::kReadError;
      result->read_errno = outcome.read_errno;
      return Verdict::kReadError;
    }
    result->matched_lines += outcome.matched_lines;
    if (outcome.ended_early) break;
  }
  // Lines after the end of the file would be in the sums already.
  for (++chunk; chunk < chunk_count; ++chunk) {
    if (outcomes[chunk].matched_lines != 0) return Verdict::kOnePassDecides;
  }
  return Verdict::kExact;
}

// True when no running sum can have reached the int64 limits: the largest
// magnitude of a count the list held and every count the threads added.
bool sums_stay_below_limits(const TallyList& list, const Workers& workers) {
  std::uint64_t bound = 0;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
    bound = std::max(bound, magnitude_of(node->entry.count));
  }
  for (std::size_t i = 0; i < workers.count; ++i) {
    if (__builtin_add_overflow(bound, workers.each[i]->magnitude, &bound)) return false;
  }
  return bound <= static_cast<std::uint64_t>(INT64_MAX);
}

}  // namespace

ScanResult scan_log_in_chunks(int fd, std::uint64_t log_size, const ChunkedScan& plan,
                              TallyList& list, OutputStream& diagnostic) {
  // With the filter on, the first line of an empty list creates its entry
  // whatever its count, which only one pass decides.
  if (run_settings.debug_trace || (run_settings.area_filter && list.head == nullptr) ||
      plan.threads < 2 || plan.threads > kMaxScanThreads || plan.chunk_size == 0 ||
      log_size <= plan.chunk_size) {
    return scan_in_one_pass(fd, plan, list, diagnostic);
  }
  const std::uint64_t chunk_count = (log_size - 1) / plan.chunk_size + 1;
  ScanResult result{ScanStatus::kDone, 0, 0};
  Verdict verdict = Verdict::kOnePassDecides;
  bool list_taken = false;
  {
    // The scan's own list, whose index the threads share. It takes the
    // caller's nodes over where they lie, the areas of the area list, and
    // gives them back unless the threads' result is taken: a list of a
    // million names is never held twice.
    TallyList scanned(NameIndex::kSharedShardBits);
    // The shared index's tables, apart from the nodes: where one pass
    // decides, the caller's storage gets nothing of the threads'.
    NodeArena index_room;
    Workers workers;
    std::unique_ptr<ChunkOutcome[]> outcomes(new (std::nothrow) ChunkOutcome[chunk_count]);
    bool ready = outcomes != nullptr;
    const std::uint64_t threads = std::min<std::uint64_t>(plan.threads, chunk_count);
    while (ready && workers.count < threads) {
      workers.each[workers.count].reset(new (std::nothrow) Worker(fd, plan));
      ready = workers.each[workers.count] != nullptr &&
              workers.each[workers.count]->reader.allocated();
      if (ready) ++workers.count;
    }
    if (ready && list.head != nullptr) {
      list_taken = true;
      ready = move_list(list, scanned, index_room);
    }

    PassState state{fd,          &plan,       &scanned.index, run_settings.area_filter,
                    Pass::kAll,  chunk_count, chunk_count,    outcomes.get()};
    if (ready) {
      run_pass_on_threads(state, 0, workers);
      verdict = state.out_of_memory.load() ? Verdict::kOnePassDecides
                                           : settle_chunks(outcomes.get(), chunk_count, &result);
    }
    if (verdict == Verdict::kExact && state.area_filter) {
      // Only up to the chunk that ended the file, which the first pass
      // found; the matched lines are the first pass's.
      const std::uint64_t last = state.last_chunk.load();
      const std::uint64_t end_chunk = last < chunk_count ? last + 1 : chunk_count;
      std::uint64_t first_chunk = 0;
      while (first_chunk < end_chunk && !outcomes[first_chunk].took_unlisted_zero) ++first_chunk;
      if (first_chunk < end_chunk) {
        for (std::uint64_t i = 0; i < chunk_count; ++i) outcomes[i] = ChunkOutcome{};
        PassState unlisted{fd,          &plan,     &scanned.index, true, Pass::kUnlistedCounts,
                           chunk_count, end_chunk, outcomes.get()};
        run_pass_on_threads(unlisted, first_chunk, workers);
        ScanResult second{ScanStatus::kDone, 0, 0};
        verdict = unlisted.out_of_memory.load()
                      ? Verdict::kOnePassDecides
                      : settle_chunks(outcomes.get(), unlisted.end_chunk, &second);
        if (verdict == Verdict::kReadError) result = second;
      }
    }
    if (verdict == Verdict::kExact && !sums_stay_below_limits(scanned, workers)) {
      verdict = Verdict::kOnePassDecides;
    }
    if (verdict == Verdict::kExact) {
      for (std::size_t i = 0; i < workers.count; ++i) workers.each[i]->arena.trim();
    }
    // Linking needs memory of its own; where it runs out, one pass, which
    // needs none of it, decides.
    if (verdict == Verdict::kExact &&
        link_in_first_seen_order(scanned, plan.chunk_size, chunk_count, workers.count,
                                 plan.stretch_nodes)) {
      for (std::size_t i = 0; i < workers.count; ++i) {
        scanned.storage.adopt(workers.each[i]->arena);
      }
      scanned.storage.adopt(index_room);
      swap_lists(list, scanned);
      result.threads = workers.count;
      list_taken = false;
    } else if (verdict == Verdict::kExact) {
      verdict = Verdict::kOnePassDecides;
    }
    if (list_taken) {
      // The areas of the list back in the caller's list and index, as they
      // were; the threads' records go with their arenas.
      for (AreaNode* node = scanned.head; node != nullptr; node = node->next) {
        record_of(node)->shared_sum.store(0, std::memory_order_relaxed);
      }
      if (!move_list(scanned, list, index_room)) {
        return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
      }
    }
    // The scan's memory, the caller's old list on success, goes here.
  }
  if (verdict == Verdict::kOnePassDecides) return scan_in_one_pass(fd, plan, list, diagnostic);
  return result;
}
