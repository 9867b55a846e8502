#ifndef QUARN_TALLY_TABLE_REUSE_H_
#define QUARN_TALLY_TABLE_REUSE_H_

// When the memory of a table that a shared name index outgrew may be used
// again. The thread whose insert grew a shard gets the old table back
// (NameIndex::find_or_insert), while other threads may still be walking
// it: a lookup loads a shard's table and reads its slots without a lock.
// The threads that share the index share one TableEpochs, in which each
// has a place, and each keeps a TableWalker of its own. The contract:
//
// - keep_outgrown() stamps a table that the walker's thread outgrew with
//   the epoch, the number of tables outgrown before it plus 1, advances
//   the epoch, and keeps the table with the walker.
// - A thread reaches a quiet point (reach_quiet_point()) only where it
//   holds no table of the index, as between the lines it tallies. There it
//   publishes the epoch it reads as its quiet epoch: every table stamped
//   below that value had been replaced before it read it, so the thread can
//   only have loaded the tables that replaced it since.
// - Also there, each of the walker's tables whose stamp is below the quiet
//   epoch of every thread goes to |arena| (NodeArena::reuse), which hands
//   its memory out again; the others wait for a later quiet point. The
//   quiet epoch that a thread reads there orders every walk it made before
//   its quiet point before the reuse.
// - A thread that has not reached its first quiet point (start_walks()
//   sets every place so) holds every table back; one whose walks have
//   ended (end_walks()) holds none back.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tally/name_index.h"
#include "tally/node_arena.h"

// The most threads that can share an index.
inline constexpr std::size_t kMaxTableWalkers = 64;

struct TableEpochs {
  // Each thread's quiet epoch on a cache line of its own: threads read all
  // of them, each writes its own, often.
  struct alignas(64) Quiet {
    std::atomic<std::uint64_t> epoch{0};
  };
  std::atomic<std::uint64_t> epoch{1};
  std::size_t walkers = 0;
  Quiet quiet[kMaxTableWalkers];
};

// One thread's part: its place in TableEpochs, and the tables it outgrew,
// which it alone reuses.
struct TableWalker {
  std::size_t place = 0;
  NameIndex::Table* outgrown = nullptr;
};

// Before the threads start walking: the places 0 to |walkers| - 1 (at most
// kMaxTableWalkers) are in use, and none has reached a quiet point.
void start_walks(TableEpochs& epochs, std::size_t walkers);

// Keeps |table|, which the walker's thread outgrew, stamped, until no
// thread can be walking it.
void keep_outgrown(TableEpochs& epochs, TableWalker& walker, NameIndex::Table* table);

// A quiet point of the walker's thread: publishes its quiet epoch and gives
// |arena| the walker's tables that no thread can be walking any more.
void reach_quiet_point(TableEpochs& epochs, TableWalker& walker, NodeArena& arena);

// The walker's thread walks the index no more.
void end_walks(TableEpochs& epochs, const TableWalker& walker);

#endif  // QUARN_TALLY_TABLE_REUSE_H_
