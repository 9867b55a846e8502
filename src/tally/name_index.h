#ifndef QUARN_TALLY_NAME_INDEX_H_
#define QUARN_TALLY_NAME_INDEX_H_

// A hash index from area names to the records of the tally list, beside the
// list, so that add_entry finds a name without walking the list; the one
// table of areas of a scan, whether one thread or several fill it. Its
// contract:
//
// - It only finds records. The list's storage owns them and the list alone
//   keeps their order; the index never creates, moves, changes or frees a
//   record, and the order of its slots means nothing.
// - find() gives the record whose name equals the name asked for over its
//   whole length, byte for byte, or null. It reads each record's name right
//   behind the record (name_behind()), where make_record puts it. Equal
//   hashes find nothing by themselves, and no byte beyond the length of
//   either name is read.
// - Each name is in it at most once.
// - The hash is the caller's: find() and the inserts take hash(name),
//   computed once per name. Each index draws its own seed when it is made,
//   so the names of a log cannot be chosen beforehand to pile up in one
//   place; hash() only reads the seed.
// - Threads: an index of one shard belongs to one thread (reserve_one and
//   insert). An index of kSharedShardBits shards may be shared: any number
//   of threads may call find() and find_or_insert() at once; find() takes
//   no lock, find_or_insert() the lock of the name's shard alone. Nothing
//   else may run while threads use it.
// - Nothing throws: an index whose shards could not be allocated says so
//   (allocated()), and every failure later is a false or null result.
//
// How: the hash's bits 40 and up choose the shard, its low half the slot.
// Each shard is an open-addressing table (linear probing, at most half
// full) of slots that hold the low half of the hash as a tag, the name's
// length and the record. A shard grows into a new table and leaves the old
// one to readers that may still walk it, so a record never moves; a reader
// that misses on an old table finds the name under the lock. The thread
// that grew the shard reuses the old table's memory once no thread can be
// walking it. The tables of a shared index are in the node arenas, and go
// with them (a huge page holds many, where pages of their own would each
// cost the TLB an entry); those of one shard are whole pages
// (allocate_pages), each given as it is outgrown to the arena of the
// records, whose next records it then holds. An index of one shard may have its
// larger tables made on a thread of their own (make_tables_ahead): it then
// fills the table it outgrows up to three quarters while the next one is
// made, and moves its names over once it is ready.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/pages_ahead.h"
#include "base/platform.h"
#include "tally/area_node.h"
#include "tally/name_hash.h"
#include "tally/node_arena.h"

class NameIndex {
 public:
  // A slot of a shard's table, and the table: a header, then its slots.
  struct Slot {
    std::atomic<std::uint32_t> hash_low;
    std::atomic<std::uint32_t> length;
    std::atomic<AreaRecord*> record;  // null for a free slot; written last
  };
  struct Table {
    std::size_t mask;   // the number of slots minus 1; a power of two minus 1
    std::size_t bytes;  // of the whole block
    // Once outgrown, for the thread that grew the shard: the next table it
    // holds, and when it was outgrown (no reader ever reads these).
    Table* next_outgrown;
    std::uint64_t outgrown_at;
    const Slot* slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
  };

  // The shards of an index that the threads of a scan share: enough that
  // threads inserting at once rarely wait on one lock.
  static constexpr unsigned kSharedShardBits = 10;

  // One shard (|shard_bits| 0) for one thread; kSharedShardBits to share.
  // Its shards are allocated here, without throwing: where memory ran out,
  // allocated() is false, and the index may only be destroyed or swapped.
  explicit NameIndex(unsigned shard_bits = 0);
  ~NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // False when the constructor ran out of memory: its owner checks it
  // before the index is used.
  bool allocated() const { return tables_ != nullptr && shards_ != nullptr; }

  // The hash of |name| under this index's seed.
  std::uint64_t hash(std::string_view name) const { return hash_name(name, seed_); }

  // The record whose entry has exactly |name|, or null. |hash| is
  // hash(name). Inline: it runs once for every matching line of the log.
  AreaRecord* find(std::string_view name, std::uint64_t hash) const {
    // One pass, the common case, skips the step through the shards: D
    // took 12 % longer on one CPU through it (bench/FIGURES.md).
    const Table* table =
        shard_mask_ == 0 ? only_table_ : table_of(hash).load(std::memory_order_acquire);
    return find_in(table, name, hash);
  }

  // Hints to the processor that find() for |hash| comes soon: first the
  // slot, then, once the slot has arrived, the record it points to.
  void prefetch_slot(std::uint64_t hash) const {
    if (const Table* table = table_of(hash).load(std::memory_order_acquire)) {
      __builtin_prefetch(&table->slots()[hash & table->mask]);
    }
  }
  void prefetch_node(std::uint64_t hash) const {
    if (const Table* table = table_of(hash).load(std::memory_order_acquire)) {
      const AreaRecord* record =
          table->slots()[hash & table->mask].record.load(std::memory_order_relaxed);
      if (record != nullptr) __builtin_prefetch(record);
    }
  }

  // One thread: makes room for one more name of |hash| beforehand, so that
  // a failure leaves the index and the list unchanged. False when memory
  // runs out. A shared index takes a table that it needs from |arena|, as
  // find_or_insert does; one of one shard gives |arena| the table it
  // outgrows (NodeArena::adopt_pages), so |arena| must outlive the index's
  // records as the list's storage does.
  bool reserve_one(std::uint64_t hash, NodeArena& arena);
  // One thread: makes room for |names| names in all, spread as hashes
  // spread them, so that inserting that many rarely grows a shard: a shared
  // index leaves each table it outgrows in its arena. False when memory
  // runs out.
  bool reserve_names(std::size_t names, NodeArena& arena);
  // One thread: records |record| under |name|, which must not be in the
  // index yet; reserve_one(hash, ...) must have succeeded first.
  void insert(std::string_view name, std::uint64_t hash, AreaRecord* record);

  // Any thread of a shared index: the record of |name|, or else the one
  // that make() returns, recorded under |name|; null when memory ran out
  // (make() returned null, or the shard could not grow). make() runs under
  // the shard's lock, only when no thread has recorded the name. A shard
  // that grows takes its new table from |arena|, the calling thread's,
  // which must outlive the index's use (the list's storage takes the
  // arenas over), and gives its old one in |*outgrown| (else null): other
  // threads may still be walking it, so its memory may only be reused once
  // none can be.
  template <typename Make>
  AreaRecord* find_or_insert(std::string_view name, std::uint64_t hash, NodeArena& arena,
                             Table** outgrown, Make&& make) {
    *outgrown = nullptr;
    const std::size_t shard = shard_index(hash);
    std::lock_guard<std::mutex> guard(shards_[shard].lock);
    Table* const before = tables_[shard].load(std::memory_order_relaxed);
    if (AreaRecord* found = find_in(before, name, hash)) return found;
    if (!reserve_in(shard, &arena)) return nullptr;
    if (tables_[shard].load(std::memory_order_relaxed) != before) *outgrown = before;
    AreaRecord* record = make();
    if (record != nullptr) place(shard, name.size(), hash, record);
    return record;
  }

  // Calls |visit| with every record of the shards from |first| to before
  // |end| (of shard_count()) and the length of its name, in no particular
  // order. Threads may visit apart shards at once, while no name is added.
  template <typename Visit>
  void for_each(std::size_t first, std::size_t end, Visit&& visit) const {
    for (std::size_t s = first; s < end; ++s) {
      const Table* table = tables_[s].load(std::memory_order_relaxed);
      if (table == nullptr) continue;
      const Slot* const slots = table->slots();
      for (std::size_t i = 0; i <= table->mask; ++i) {
        const Slot& slot = slots[i];
        if (AreaRecord* record = slot.record.load(std::memory_order_relaxed)) {
          visit(record, slot.length.load(std::memory_order_relaxed));
        }
      }
    }
  }
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for_each(0, shard_count(), visit);
  }
  std::size_t shard_count() const { return shard_mask_ + 1; }

  // One shard: from now on each table of kTablesAheadFrom bytes or more is
  // made, its pages allocated and written through, on a thread that
  // |start| starts, while the outgrown table takes the names up to three
  // quarters full; a thread that cannot be started leaves the table to be
  // made here. For a scan that another thread waits on: the last table of
  // a million names, 32 MiB, took up to 95 ms to write through, and 260 ms
  // on huge pages after a pause, while the scan and the decoder waited;
  // such tables are on small pages (base/pages_ahead.h, bench/FIGURES.md).
  // False where memory ran out; the tables are then made here, as before.
  bool make_tables_ahead(StartThreadFunction start = start_thread_apart);
  // Waits for a table being made, releases it, and makes the tables here
  // again.
  void stop_making_tables_ahead() { ahead_.reset(); }
  // Tables smaller than this are made where they are needed: their pages
  // take little time, and a thread would cost more.
  static constexpr std::size_t kTablesAheadFrom = 2 << 20;

  // Forgets every record, as when the list has been destroyed.
  void clear();

  // Exchanges everything with |other|, seeds included; one thread.
  void swap(NameIndex& other) {
    std::swap(seed_, other.seed_);
    std::swap(shard_mask_, other.shard_mask_);
    std::swap(only_table_, other.only_table_);
    tables_.swap(other.tables_);
    shards_.swap(other.shards_);
    ahead_.swap(other.ahead_);
  }

  // The number of names; one thread.
  std::size_t size() const {
    // Inline for one shard: one pass asks for every line.
    return shard_mask_ == 0 ? shards_[0].size : shared_size();
  }

 private:
  // What inserts write, each shard's on cache lines of its own: threads
  // take its lock. The shards' tables are apart from these, packed, since
  // every lookup reads one: beside a lock, each insert would take the
  // table's line from every thread that looks a name up.
  struct alignas(64) Shard {
    std::size_t size = 0;
    std::mutex lock;
  };

  std::size_t shard_index(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash >> 40) & shard_mask_;
  }
  const std::atomic<Table*>& table_of(std::uint64_t hash) const {
    return tables_[shard_index(hash)];
  }

  static AreaRecord* find_in(const Table* table, std::string_view name, std::uint64_t hash) {
    if (table == nullptr) return nullptr;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = table->mask;
    const Slot* const slots = table->slots();
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      AreaRecord* record = slot.record.load(std::memory_order_acquire);
      if (record == nullptr) return nullptr;
      if (slot.hash_low.load(std::memory_order_relaxed) == tag &&
          is_named(record, slot.length.load(std::memory_order_relaxed), name)) {
        return record;
      }
    }
  }

  // Grows |shard| where one more name would make it more than half full,
  // into pages of its own, or for a shared index from |arena|.
  bool reserve_in(std::size_t shard, NodeArena* arena) {
    return reserve_in(shard, arena, shards_[shard].size + 1);
  }
  // Grows |shard| where |names| names would make it more than half full.
  // One shard gives the table it outgrows to |outgrown_to|, else releases
  // it.
  bool reserve_in(std::size_t shard, NodeArena* arena, std::size_t names,
                  NodeArena* outgrown_to = nullptr);
  // One shard making its tables ahead, for a table of |bytes| to take
  // |names|: true where the old table of |old_slots| takes them meanwhile.
  // Else *|made| is the table made ahead, of *|bytes| (which it may raise),
  // or null for one to be made here.
  bool fill_while_made(std::size_t old_slots, std::size_t names, std::size_t* bytes,
                       Table** made);
  std::size_t shared_size() const;
  void place(std::size_t shard, std::size_t length, std::uint64_t hash, AreaRecord* record);

  NameHashSeed seed_;
  std::size_t shard_mask_;
  // With one shard, a copy of its table, which no other thread reads.
  Table* only_table_ = nullptr;
  std::unique_ptr<std::atomic<Table*>[]> tables_;
  std::unique_ptr<Shard[]> shards_;
  // Where the tables are made ahead; null while they are made here.
  std::unique_ptr<PagesAhead> ahead_;
};

#endif  // QUARN_TALLY_NAME_INDEX_H_
