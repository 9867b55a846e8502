#include "tally/table_reuse.h"

#include <algorithm>

namespace {

// The quiet epoch of a thread that walks no more: above every stamp.
constexpr std::uint64_t kWalksEnded = UINT64_MAX;

}  // namespace

void start_walks(TableEpochs& epochs, std::size_t walkers) {
  epochs.walkers = std::min(walkers, kMaxTableWalkers);
  for (std::size_t i = 0; i < epochs.walkers; ++i) {
    epochs.quiet[i].epoch.store(0, std::memory_order_relaxed);
  }
}

void keep_outgrown(TableEpochs& epochs, TableWalker& walker, NameIndex::Table* table) {
  // After the shard's new table was published: a thread that reads an epoch
  // above the stamp sees the new table.
  table->outgrown_at = epochs.epoch.fetch_add(1);
  table->next_outgrown = walker.outgrown;
  walker.outgrown = table;
}

void reach_quiet_point(TableEpochs& epochs, TableWalker& walker, NodeArena& arena) {
  epochs.quiet[walker.place].epoch.store(epochs.epoch.load(std::memory_order_acquire),
                                         std::memory_order_release);
  if (walker.outgrown == nullptr) return;
  std::uint64_t oldest = kWalksEnded;
  for (std::size_t i = 0; i < epochs.walkers; ++i) {
    oldest = std::min(oldest, epochs.quiet[i].epoch.load(std::memory_order_acquire));
  }
  for (NameIndex::Table** link = &walker.outgrown; *link != nullptr;) {
    NameIndex::Table* table = *link;
    if (table->outgrown_at < oldest) {
      *link = table->next_outgrown;
      arena.reuse(table, table->bytes);
    } else {
      link = &table->next_outgrown;
    }
  }
}

void end_walks(TableEpochs& epochs, const TableWalker& walker) {
  epochs.quiet[walker.place].epoch.store(kWalksEnded, std::memory_order_release);
}
