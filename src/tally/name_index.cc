#include "tally/name_index.h"

#include <cstring>
#include <new>

#include "base/platform.h"

namespace {

// As many slots as one page holds beside the table's header.
constexpr std::size_t kInitialSlots = 128;

}  // namespace

NameIndex::NameIndex(unsigned shard_bits)
    : seed_(random_name_hash_seed()),
      shard_mask_((std::size_t{1} << shard_bits) - 1),
      tables_(new (std::nothrow) std::atomic<Table*>[shard_mask_ + 1]),
      shards_(new (std::nothrow) Shard[shard_mask_ + 1]) {
  if (!allocated()) return;
  for (std::size_t s = 0; s <= shard_mask_; ++s) {
    tables_[s].store(nullptr, std::memory_order_relaxed);
  }
}

NameIndex::~NameIndex() { clear(); }

bool NameIndex::make_tables_ahead(StartThreadFunction start) {
  ahead_.reset(new (std::nothrow) PagesAhead(start));
  return ahead_ != nullptr;
}

void NameIndex::clear() {
  if (ahead_ != nullptr) ahead_->discard();
  if (!allocated()) return;
  for (std::size_t s = 0; s <= shard_mask_; ++s) {
    // A shared index's tables belong to the arenas.
    Table* table = tables_[s].load(std::memory_order_relaxed);
    if (shard_mask_ == 0 && table != nullptr) release_pages(table, table->bytes);
    tables_[s].store(nullptr, std::memory_order_relaxed);
    only_table_ = nullptr;
    shards_[s].size = 0;
  }
}

std::size_t NameIndex::shared_size() const {
  std::size_t names = 0;
  for (std::size_t s = 0; s <= shard_mask_; ++s) names += shards_[s].size;
  return names;
}

bool NameIndex::reserve_one(std::uint64_t hash, NodeArena& arena) {
  // Every table of a shared index is in an arena, so that clear() leaves
  // them all to the arenas.
  if (shard_mask_ == 0) return reserve_in(0, nullptr, shards_[0].size + 1, &arena);
  return reserve_in(shard_index(hash), &arena);
}

void NameIndex::insert(std::string_view name, std::uint64_t hash, AreaRecord* record) {
  place(shard_index(hash), name.size(), hash, record);
}

bool NameIndex::reserve_names(std::size_t names, NodeArena& arena) {
  if (names == 0) return true;
  NodeArena* const tables = shard_mask_ == 0 ? nullptr : &arena;
  const std::size_t shards = shard_mask_ + 1;
  const std::size_t mean = names / shards;
  // Hashes fill the shards unevenly: room for the mean and four to eight
  // standard deviations beyond it, which a shard all but never exceeds.
  std::size_t deviations = 4;
  while (deviations * deviations < 16 * mean && deviations < (std::size_t{1} << 16)) {
    deviations *= 2;
  }
  const std::size_t most = shards == 1 ? names : mean + deviations + 8;
  for (std::size_t s = 0; s < shards; ++s) {
    if (!reserve_in(s, tables, most)) return false;
  }
  return true;
}

bool NameIndex::reserve_in(std::size_t shard, NodeArena* arena, std::size_t names,
                           NodeArena* outgrown_to) {
  Table* const old = tables_[shard].load(std::memory_order_relaxed);
  const std::size_t old_slots = old == nullptr ? 0 : old->mask + 1;
  // At most half full: a miss then walks ~2.5 slots, not ~8 as at three
  // quarters, which takes as long but less memory (bench/FIGURES.md).
  if (names > (std::size_t{1} << 31)) return false;
  if (names * 2 <= old_slots) return true;
  std::size_t slots = old == nullptr ? kInitialSlots : old_slots * 2;
  while (slots < names * 2) slots *= 2;
  // Slots are placed by the low half of the hash alone.
  if (slots > (std::uint64_t{1} << 32)) return false;
  std::size_t bytes = sizeof(Table) + slots * sizeof(Slot);
  Table* fresh = nullptr;
  bool made_ahead = false;
  if (arena == nullptr) {
    bytes = (bytes + kPageSize - 1) / kPageSize * kPageSize;
    if (fill_while_made(old_slots, names, &bytes, &fresh)) return true;
    made_ahead = fresh != nullptr;
    if (!made_ahead) fresh = static_cast<Table*>(allocate_pages(bytes));
  } else {
    fresh = static_cast<Table*>(arena->allocate(bytes));
  }
  if (fresh == nullptr) return false;
  // Written through before the probes read it: a fresh page first read is
  // mapped to the shared zero page, and the write after that costs a fault
  // and a flush of the address caches of every CPU that runs a thread. A
  // table made ahead was written through on its own thread.
  if (!made_ahead) std::memset(static_cast<void*>(fresh), 0, bytes);
  fresh->mask = slots - 1;
  fresh->bytes = bytes;
  fresh->next_outgrown = nullptr;
  fresh->outgrown_at = 0;
  Slot* const to = fresh->slots();
  for (std::size_t i = 0; i < old_slots; ++i) {
    const Slot& slot = old->slots()[i];
    AreaRecord* record = slot.record.load(std::memory_order_relaxed);
    if (record == nullptr) continue;
    const std::uint32_t tag = slot.hash_low.load(std::memory_order_relaxed);
    std::size_t at = tag & fresh->mask;
    while (to[at].record.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & fresh->mask;
    to[at].hash_low.store(tag, std::memory_order_relaxed);
    to[at].length.store(slot.length.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to[at].record.store(record, std::memory_order_relaxed);
  }
  // One thread: nobody else can be walking the old table, whose pages,
  // written already, take the records that follow without a fault each. A
  // shared one stays in its arena for readers that may.
  if (old != nullptr && arena == nullptr) {
    if (outgrown_to != nullptr) {
      outgrown_to->adopt_pages(old, old->bytes);
    } else {
      release_pages(old, old->bytes);
    }
  }
  // Published whole: a reader that takes the new table sees its slots.
  tables_[shard].store(fresh, std::memory_order_release);
  if (shard_mask_ == 0) only_table_ = fresh;
  return true;
}

bool NameIndex::fill_while_made(std::size_t old_slots, std::size_t names, std::size_t* bytes,
                                Table** made) {
  *made = nullptr;
  if (ahead_ == nullptr || *bytes < kTablesAheadFrom) return false;
  // Three quarters full, a miss walks ~8.5 slots: for the few milliseconds
  // that the next table takes, not for good.
  const bool room = names <= old_slots / 4 * 3;
  if (!ahead_->started()) return room && ahead_->start(*bytes);
  if (room && !ahead_->ready()) return true;
  void* const pages = ahead_->take();
  if (pages == nullptr) return false;
  if (ahead_->size() < *bytes) {
    // Made for fewer names than are now asked for at once.
    release_pages(pages, ahead_->size());
    return false;
  }
  *bytes = ahead_->size();
  *made = static_cast<Table*>(pages);
  return false;
}

void NameIndex::place(std::size_t shard, std::size_t length, std::uint64_t hash,
                      AreaRecord* record) {
  Table* const table = tables_[shard].load(std::memory_order_relaxed);
  Slot* const slots = table->slots();
  std::size_t at = static_cast<std::size_t>(hash) & table->mask;
  while (slots[at].record.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table->mask;
  slots[at].hash_low.store(static_cast<std::uint32_t>(hash), std::memory_order_relaxed);
  slots[at].length.store(static_cast<std::uint32_t>(length), std::memory_order_relaxed);
  // Last, so that a reader that sees the record sees its tag and length.
  slots[at].record.store(record, std::memory_order_release);
  ++shards_[shard].size;
}
