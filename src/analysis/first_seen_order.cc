#include "analysis/first_seen_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "analysis/scan_threads.h"
#include "base/platform.h"
#include "tally/list_building.h"
#include "tally/tally.h"

namespace {

// How: each thread buckets the areas of some shards by the chunk of their
// first line (through their nodes' links); then each chunk's areas are
// sorted and linked, a chunk per thread at a time, so that only a chunk's
// areas need room of their own; last the chunks' chains are joined in chunk
// order. Linked on one thread, B and R took 1.5 to 1.9 times as long on 7
// and on all CPUs (bench/FIGURES.md).
struct LinkState {
  TallyList* scanned;
  std::uint64_t chunk_size;
  std::uint64_t chunk_count;
  // Per thread and chunk, [thread * chunk_count + chunk]: the areas first
  // seen in the chunk that the thread bucketed, and how many.
  AreaNode** buckets;
  std::size_t* bucket_sizes;
  std::size_t threads;
  // Per chunk: its chain, and its longest name.
  AreaNode** chain_first;
  AreaNode** chain_last;
  std::size_t* longest;
  // The list's stretches, null where there was no room for them: first
  // those of the list as it was, then per chunk from its first stretch on.
  ListStretch* stretches = nullptr;
  std::size_t* first_stretch = nullptr;
  std::size_t stretch_nodes = 1;
  std::atomic<std::size_t> next_shards{0};
  std::atomic<std::uint64_t> next_chunk{0};
  std::atomic<bool> out_of_memory{false};
};

constexpr std::size_t kShardsPerTake = 16;

// The areas that the threads bucketed for |chunk|.
std::size_t areas_of_chunk(const LinkState& link, std::uint64_t chunk) {
  std::size_t areas = 0;
  for (std::size_t t = 0; t < link.threads; ++t) {
    areas += link.bucket_sizes[t * link.chunk_count + chunk];
  }
  return areas;
}

void bucket_areas(void* context, std::size_t thread) {
  LinkState& link = *static_cast<LinkState*>(context);
  const NameIndex& index = link.scanned->index;
  AreaNode** const buckets = link.buckets + thread * link.chunk_count;
  std::size_t* const sizes = link.bucket_sizes + thread * link.chunk_count;
  for (;;) {
    const std::size_t first = link.next_shards.fetch_add(kShardsPerTake);
    if (first >= index.shard_count()) return;
    const std::size_t end = std::min(first + kShardsPerTake, index.shard_count());
    index.for_each(first, end, [&](AreaRecord* record, std::uint32_t) {
      // Below the limits every sum is exact, and the wrapped unsigned sum
      // holds its true value.
      add_within_limits(record->node.entry,
                        static_cast<std::int64_t>(record->shared_sum.load(std::memory_order_relaxed)));
      const std::uint64_t first_line = record->first_line.load(std::memory_order_relaxed);
      if (first_line == 0) return;
      const auto chunk = static_cast<std::size_t>((first_line - 1) / link.chunk_size);
      record->node.next = buckets[chunk];
      buckets[chunk] = &record->node;
      ++sizes[chunk];
    });
  }
}

using FirstLine = std::pair<std::uint64_t, AreaRecord*>;

// A thread's room for sorting the areas of its chunks one at a time, kept
// from chunk to chunk: fresh pages for each would be faulted in and
// zeroed again (B took 16 % longer on all CPUs, bench/FIGURES.md).
class SortRoom {
 public:
  SortRoom() = default;
  ~SortRoom() { release_pages(pairs_, bytes_); }
  SortRoom(const SortRoom&) = delete;
  SortRoom& operator=(const SortRoom&) = delete;

  // Room for |count| pairs, or null when memory ran out.
  FirstLine* hold(std::size_t count) {
    if (count > bytes_ / sizeof(FirstLine)) {
      release_pages(pairs_, bytes_);
      bytes_ = (count * sizeof(FirstLine) + kPageSize - 1) / kPageSize * kPageSize;
      pairs_ = static_cast<FirstLine*>(allocate_pages(bytes_));
      if (pairs_ == nullptr) bytes_ = 0;
    }
    return pairs_;
  }

 private:
  FirstLine* pairs_ = nullptr;
  std::size_t bytes_ = 0;
};

// Gathers the areas of |chunk| from every thread's bucket into |sorted|.
// Each bucket is a chain of nodes anywhere in memory: the chains are
// walked side by side, a node of each in turn, so that the waits for
// their nodes overlap instead of following one another (one chain after
// the other, R took 19 % longer on all CPUs, bench/FIGURES.md).
void gather_chunk(const LinkState& link, std::uint64_t chunk, FirstLine* sorted) {
  AreaNode* walking[kMaxScanThreads];
  std::size_t chains = 0;
  for (std::size_t t = 0; t < link.threads; ++t) {
    if (AreaNode* node = link.buckets[t * link.chunk_count + chunk]) walking[chains++] = node;
  }
  std::size_t at = 0;
  while (chains > 0) {
    for (std::size_t i = 0; i < chains;) {
      AreaNode* const node = walking[i];
      AreaRecord* const record = record_of(node);
      sorted[at++] = FirstLine{record->first_line.load(std::memory_order_relaxed), record};
      if (node->next != nullptr) {
        walking[i++] = node->next;
      } else {
        walking[i] = walking[--chains];
      }
    }
  }
}

void chain_chunks(void* context, std::size_t) {
  LinkState& link = *static_cast<LinkState*>(context);
  SortRoom room;
  for (;;) {
    const std::uint64_t chunk = link.next_chunk.fetch_add(1);
    if (chunk >= link.chunk_count) return;
    const std::size_t count = areas_of_chunk(link, chunk);
    if (count == 0) continue;
    FirstLine* const sorted = room.hold(count);
    if (sorted == nullptr) {
      link.out_of_memory.store(true);
      return;
    }
    gather_chunk(link, chunk, sorted);
    std::sort(sorted, sorted + count);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      AreaNode& node = sorted[i].second->node;
      node.next = i + 1 < count ? &sorted[i + 1].second->node : nullptr;
      longest = std::max(longest, std::strlen(node.entry.name));
    }
    if (link.stretches != nullptr) {
      ListStretch* stretch = link.stretches + link.first_stretch[chunk];
      for (std::size_t i = 0; i < count; i += link.stretch_nodes) {
        *stretch++ = ListStretch{&sorted[i].second->node, std::min(link.stretch_nodes, count - i)};
      }
    }
    link.chain_first[chunk] = &sorted[0].second->node;
    link.chain_last[chunk] = &sorted[count - 1].second->node;
    link.longest[chunk] = longest;
  }
}

std::size_t stretches_of(std::size_t nodes, std::size_t stretch_nodes) {
  return (nodes + stretch_nodes - 1) / stretch_nodes;
}

// Room for the stretches of the list that |link| makes, with those of the
// list as it is now filled in and each chunk's first stretch set; none
// (the report is then made on one thread) for a short list or where memory
// ran out.
std::unique_ptr<ListStretch[]> plan_stretches(LinkState& link, std::size_t* count) {
  const TallyList& list = *link.scanned;
  const auto held = static_cast<std::size_t>(list.length);
  std::size_t nodes = held;
  std::size_t total = stretches_of(held, link.stretch_nodes);
  for (std::uint64_t chunk = 0; chunk < link.chunk_count; ++chunk) {
    const std::size_t areas = areas_of_chunk(link, chunk);
    link.first_stretch[chunk] = total;
    total += stretches_of(areas, link.stretch_nodes);
    nodes += areas;
  }
  if (nodes / kFewestStretches < link.stretch_nodes) return nullptr;
  std::unique_ptr<ListStretch[]> stretches(new (std::nothrow) ListStretch[total]);
  if (stretches == nullptr) return nullptr;
  std::size_t at = 0;
  const AreaNode* node = list.head;
  for (std::size_t i = 0; i < held; ++i, node = node->next) {
    if (i % link.stretch_nodes == 0) {
      stretches[at++] = ListStretch{node, std::min(link.stretch_nodes, held - i)};
    }
  }
  *count = total;
  return stretches;
}

}  // namespace

bool link_in_first_seen_order(TallyList& scanned, std::uint64_t chunk_size,
                              std::uint64_t chunk_count, std::size_t threads,
                              std::size_t stretch_nodes) {
  const std::size_t cells = threads * static_cast<std::size_t>(chunk_count);
  std::unique_ptr<AreaNode*[]> buckets(new (std::nothrow) AreaNode*[cells]());
  std::unique_ptr<std::size_t[]> sizes(new (std::nothrow) std::size_t[cells]());
  std::unique_ptr<AreaNode*[]> first(new (std::nothrow) AreaNode*[chunk_count]());
  std::unique_ptr<AreaNode*[]> last(new (std::nothrow) AreaNode*[chunk_count]());
  std::unique_ptr<std::size_t[]> longest(new (std::nothrow) std::size_t[chunk_count]());
  std::unique_ptr<std::size_t[]> first_stretch(new (std::nothrow) std::size_t[chunk_count]());
  if (!buckets || !sizes || !first || !last || !longest || !first_stretch) return false;
  LinkState link{&scanned, chunk_size, chunk_count, buckets.get(), sizes.get(), threads,
                 first.get(), last.get(), longest.get()};
  link.first_stretch = first_stretch.get();
  link.stretch_nodes = std::max<std::size_t>(1, stretch_nodes);
  run_on_threads(threads, bucket_areas, &link);
  ListStretches stretches;
  stretches.each = plan_stretches(link, &stretches.count);
  link.stretches = stretches.each.get();
  run_on_threads(threads, chain_chunks, &link);
  if (link.out_of_memory.load()) {
    // The sums go again, so that one pass can start from the counts.
    scanned.index.for_each([](AreaRecord* record, std::uint32_t) {
      AreaEntry& entry = record->node.entry;
      entry.count = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(entry.count) -
          record->shared_sum.load(std::memory_order_relaxed));
    });
    return false;
  }
  for (std::uint64_t chunk = 0; chunk < chunk_count; ++chunk) {
    if (first[chunk] == nullptr) continue;
    const auto nodes = static_cast<std::int64_t>(areas_of_chunk(link, chunk));
    link_chain(scanned, first[chunk], last[chunk], nodes, longest[chunk]);
  }
  if (stretches.each != nullptr) {
    stretches.nodes = scanned.length;
    scanned.stretches = std::move(stretches);
  }
  return true;
}

