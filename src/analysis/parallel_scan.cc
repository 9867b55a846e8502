#include "analysis/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "analysis/first_seen_order.h"
#include "analysis/lookup_batch.h"
#include "analysis/phrase_finder.h"
#include "analysis/scan_threads.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "tally/table_reuse.h"
#include "tally/list_building.h"
#include "tally/tally.h"

namespace {

// Each thread's table in front of the index (tally/recent_areas.h), where
// it adds the counts of each area until it passes them on: four times one
// pass's, so that the areas of a log of a thousand mostly keep a place, at
// 256 KiB a thread.
using ThreadAreas = RecentAreaTable<12>;
// A chunk whose lines miss the table this often has many areas, and every
// lookup waits for memory: its later lines are gathered in batches, whose
// slots and records are fetched ahead (analysis/lookup_batch.h): without
// them, B took 1.3 times as long on 7 CPUs (bench/FIGURES.md).
constexpr std::uint64_t kLinesPerMissCheck = 1024;
constexpr std::uint64_t kMissesForBatches = kLinesPerMissCheck / 4;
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

  // The areas it met lately, with the counts it has not yet added to
  // theirs: the areas of a log of few areas all stay here, so that threads
  // do not take each other's cache lines on every line. A thread takes its
  // chunks in file order, so an area that it keeps here has had its first
  // line lowered to the thread's first line of it.
  ThreadAreas areas;
  // For ChunkOutcome::took_unlisted_zero of the chunk it scans.
  bool took_unlisted_zero = false;
  // The chunk's lines and misses of |areas| since the last check, and
  // whether its lines are batched.
  std::uint64_t lines_to_check = 0;
  std::uint64_t misses = 0;
  bool batching = false;

  LookupBatch batch;

  // The tables it outgrew, whose memory it reuses once no thread can be
  // walking them (tally/table_reuse.h), and the lines since its last
  // quiet point.
  TableWalker walker;
  std::uint64_t lines_since_quiet = 0;

  void add_magnitude(std::int32_t count) {
    if (__builtin_add_overflow(magnitude, magnitude_of(count), &magnitude)) magnitude = UINT64_MAX;
  }

  void start_chunk() {
    took_unlisted_zero = false;
    lines_to_check = 0;
    misses = 0;
    batching = false;
  }

  // Passes every count it holds on and forgets its areas: at the end of a
  // pass, whose rules the next one does not share.
  void flush_areas() {
    areas.empty_all([](ThreadAreas::Place& place) { pass_on(place); });
  }

  static void pass_on(const ThreadAreas::Place& place) {
    if (place.pending != 0) {
      place.record->shared_sum.fetch_add(place.pending, std::memory_order_relaxed);
    }
  }
};

struct Workers {
  std::unique_ptr<Worker> each[kMaxScanThreads];
  std::size_t count = 0;
  // When the tables the threads outgrew can be reused.
  TableEpochs tables;
};
static_assert(kMaxScanThreads <= kMaxTableWalkers);

// What the threads of one pass share.
struct PassState {
  int fd;
  const ChunkedScan* plan;
  const TallyList* list;  // the areas of the area list, while the threads scan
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
};

// The area list's rule on the threads, for a line at |line| of an area
// whose first line is |first_line| (0 for an area of the list): whether it
// adds its count in the pass. Areas of the list have all their counts from
// the first pass; an area it does not name has them from its first line
// with count 0 on, in the second.
inline bool adds_count(const PassState& state, std::uint64_t first_line, std::uint64_t line) {
  if (state.pass == Pass::kUnlistedCounts) return first_line != 0 && first_line < line;
  return !state.area_filter || first_line == 0;
}

// A line of |count| at |line| for the area of |record|, |*first_line| its
// first line as the thread knows it, which a line with 0 of an area the
// list does not name lowers. Its count goes to |*sum|.
template <typename Sum>
inline __attribute__((always_inline)) void tally_known(const PassState& state, Worker& worker, AreaRecord* record,
                 std::uint64_t* first_line, std::int32_t count, std::uint64_t line, Sum* sum) {
  if (adds_count(state, *first_line, line)) {
    worker.add_magnitude(count);
    *sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
  } else if (count == 0 && *first_line != 0 && state.pass == Pass::kAll) {
    if (line < *first_line) {
      lower_to(record->first_line, line);
      *first_line = line;
    }
    worker.took_unlisted_zero = true;
  }
}

// A line whose area the thread's table does not hold: found in the index,
// or entered there, and kept in the table unless the chunk is batched.
// |line| is one more than its file offset, |hash| the index's hash of the
// name; false when memory ran out.
bool tally_unknown(PassState& state, Worker& worker, const LogRecord& record, std::uint64_t hash,
                   std::uint64_t line) {
  NameIndex& index = *state.index;
  AreaRecord* found = index.find(record.area, hash);
  if (found == nullptr) {
    // A name the area list does not hold enters at a count of 0 alone;
    // its other lines wait for the second pass, which finds it.
    if (state.pass == Pass::kUnlistedCounts || !admits_new_name(*state.list, record.count)) {
      return true;
    }
    NameIndex::Table* outgrown = nullptr;
    found = index.find_or_insert(record.area, hash, worker.arena, &outgrown,
                                 [&] { return make_record(worker.arena, record.area, line); });
    if (outgrown != nullptr) keep_outgrown(state.workers->tables, worker.walker, outgrown);
    if (found == nullptr) return false;
  }
  std::uint64_t first_line = found->first_line.load(std::memory_order_relaxed);
  if (state.pass == Pass::kAll && !state.area_filter && line < first_line) {
    lower_to(found->first_line, line);
    first_line = line;
  }
  if (worker.batching) {
    std::uint64_t sum = 0;
    tally_known(state, worker, found, &first_line, record.count, line, &sum);
    if (sum != 0) found->shared_sum.fetch_add(sum, std::memory_order_relaxed);
    return true;
  }
  ThreadAreas::Place evicted;
  ThreadAreas::Place& place = worker.areas.remember(record.area, found, first_line, &evicted);
  if (evicted.record != nullptr) Worker::pass_on(evicted);
  tally_known(state, worker, found, &place.first_line, record.count, line, &place.pending);
  return true;
}

// A point between lines: publishes the epoch, and reuses the memory of the
// tables this thread outgrew that no thread can be walking any more.
void pass_quiet_point(PassState& state, Worker& worker) {
  worker.lines_since_quiet = 0;
  reach_quiet_point(state.workers->tables, worker.walker, worker.arena);
}

// Tallies the batch's lines; false when memory ran out.
bool drain_batch(PassState& state, Worker& worker) {
  return worker.batch.drain(*state.index, [&](const BatchedLine& line) {
    return tally_unknown(state, worker, LogRecord{line.area(), line.count}, line.hash, line.line);
  });
}

// One matching line, |line| one more than its file offset: through the
// thread's table, or batched where the chunk's areas are many; false when
// memory ran out.
inline bool take_line(PassState& state, Worker& worker, const LogRecord& record,
                      std::uint64_t line) {
  const NameIndex& index = *state.index;
  if (!worker.batching && ++worker.lines_to_check == kLinesPerMissCheck) {
    worker.batching = worker.misses >= kMissesForBatches;
    worker.lines_to_check = 0;
    worker.misses = 0;
  }
  // The areas the table holds stay the thread's own, batched or not: a
  // chunk of many areas still meets its hot ones there.
  if (ThreadAreas::Place* place = worker.areas.find_place(record.area)) {
    tally_known(state, worker, place->record, &place->first_line, record.count, line,
                &place->pending);
    return true;
  }
  if (!worker.batching) {
    ++worker.misses;
    return tally_unknown(state, worker, record, index.hash(record.area), line);
  }
  worker.batch.push(index, record.area, index.hash(record.area), record.count, line);
  return !worker.batch.full() || drain_batch(state, worker);
}

void scan_chunk(PassState& state, Worker& worker, std::uint64_t chunk) {
  const ChunkedScan& plan = *state.plan;
  ChunkOutcome& outcome = state.outcomes[chunk];
  const bool last = chunk + 1 == state.chunk_count;
  const ChunkBounds bounds{chunk > 0 ? chunk * plan.chunk_size : plan.text_start, chunk > 0,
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
  worker.flush_areas();
  end_walks(state.workers->tables, worker.walker);
}

// Runs one pass over the chunks from |first_chunk| on, on |workers|.
void run_pass_on_threads(PassState& state, std::uint64_t first_chunk, Workers& workers) {
  state.next_chunk.store(first_chunk, std::memory_order_relaxed);
  state.workers = &workers;
  // Until each thread has started, none reuses an outgrown table.
  for (std::size_t i = 0; i < workers.count; ++i) workers.each[i]->walker.place = i;
  start_walks(workers.tables, workers.count);
  PassContext context{&state, &workers};
  run_on_threads(workers.count, run_pass, &context);
}

ScanResult scan_in_one_pass(int fd, const ChunkedScan& plan, TallyList& list,
                            OutputStream& diagnostic) {
  LineReader reader(fd, ChunkBounds{plan.text_start, false, LineReader::kToEndOfFile}, plan.read,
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
      plan.threads < 2 || plan.threads > kMaxScanThreads || plan.chunk_size <= plan.text_start ||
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
    bool ready = outcomes != nullptr && scanned.allocated();
    const std::uint64_t threads = std::min<std::uint64_t>(plan.threads, chunk_count);
    while (ready && workers.count < threads) {
      workers.each[workers.count].reset(new (std::nothrow) Worker(fd, plan));
      ready = workers.each[workers.count] != nullptr &&
              workers.each[workers.count]->reader.allocated() &&
              workers.each[workers.count]->batch.allocate();
      if (ready) ++workers.count;
    }
    if (ready && list.head != nullptr) {
      list_taken = true;
      ready = move_list(list, scanned, index_room);
    }

    PassState state{fd,         &plan,       &scanned,    &scanned.index, run_settings.area_filter,
                    Pass::kAll, chunk_count, chunk_count, outcomes.get()};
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
        PassState unlisted{fd,   &plan,     &scanned,    &scanned.index, true, Pass::kUnlistedCounts,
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
