#include "tally/table_reuse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tally/list_building.h"
#include "tally/tally.h"

namespace {

// Whether |block|, |size| bytes long, lies within the |bytes| of |table|,
// which may have been written over since.
bool is_within(const void* block, std::size_t size, const NameIndex::Table* table,
               std::size_t bytes) {
  const auto* start = static_cast<const char*>(block);
  const auto* from = reinterpret_cast<const char*>(table);
  return !std::less<>()(start, from) && !std::less<>()(from + bytes, start + size);
}

// The walkers and their tables, all on one thread: the order of their
// steps is the case's.
class TableReuseTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kTableBytes = 4096;

  NameIndex::Table* outgrow(std::size_t walker) {
    void* block = tables_memory_.allocate(kTableBytes);
    EXPECT_NE(nullptr, block);
    auto* table = new (block) NameIndex::Table{255, kTableBytes, nullptr, 0};
    keep_outgrown(epochs_, walkers_[walker], table);
    return table;
  }

  void quiet(std::size_t walker) { reach_quiet_point(epochs_, walkers_[walker], arenas_[walker]); }

  // Whether |walker|'s arena hands out |table|'s memory: a request of a
  // whole table's size takes the newest block it was given, if any, whole.
  bool reused(std::size_t walker, const NameIndex::Table* table) {
    void* block = arenas_[walker].allocate(kTableBytes);
    EXPECT_NE(nullptr, block);
    return is_within(block, kTableBytes, table, kTableBytes);
  }

  void start(std::size_t walkers) {
    for (std::size_t i = 0; i < walkers; ++i) walkers_[i].place = i;
    start_walks(epochs_, walkers);
  }

  NodeArena tables_memory_;
  TableEpochs epochs_;
  TableWalker walkers_[3];
  NodeArena arenas_[3];
};

// A table is held back from every thread that may have loaded it before it
// was outgrown, and given to its walker's arena once none can have.
TEST_F(TableReuseTest, WaitsForEveryOtherThreadToBeQuietAfterTheTableWasOutgrown) {
  struct Case {
    const char* name;
    bool other_started;      // the other thread's first quiet point is before the table's end
    bool other_quiet_after;  // its quiet point after the table was outgrown
    bool other_ended;        // its walks have ended
    bool reused;
  };
  const Case cases[] = {
      {"other not started", false, false, false, false},
      {"other quiet before only", true, false, false, false},
      {"other quiet after", true, true, false, true},
      {"other ended", true, false, true, true},
      {"other not started, then ended", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    epochs_.epoch.store(1);
    walkers_[0] = TableWalker{};
    walkers_[1] = TableWalker{};
    start(2);
    quiet(0);
    if (c.other_started) quiet(1);
    const NameIndex::Table* table = outgrow(0);
    if (c.other_quiet_after) quiet(1);
    if (c.other_ended) end_walks(epochs_, walkers_[1]);
    quiet(0);
    EXPECT_EQ(c.reused, reused(0, table));
    EXPECT_EQ(c.reused, walkers_[0].outgrown == nullptr);
  }
}

// Of the tables outgrown before and after the other thread's quiet point,
// only the earlier ones are reused; the later wait for its next one. Also
// with a third thread that was quiet only before.
TEST_F(TableReuseTest, ReusesExactlyTheTablesOutgrownBeforeEveryQuietPoint) {
  start(3);
  for (std::size_t i = 0; i < 3; ++i) quiet(i);
  const NameIndex::Table* first = outgrow(0);
  const NameIndex::Table* second = outgrow(0);
  quiet(1);
  const NameIndex::Table* third = outgrow(0);
  quiet(0);
  // The third thread is still before all three.
  EXPECT_FALSE(reused(0, first));
  quiet(2);
  quiet(0);
  // The arena hands out the block it was given last first.
  EXPECT_TRUE(reused(0, first));
  EXPECT_TRUE(reused(0, second));
  EXPECT_EQ(third, walkers_[0].outgrown);
  quiet(1);
  quiet(0);
  EXPECT_TRUE(reused(0, third));
  EXPECT_EQ(nullptr, walkers_[0].outgrown);
}

// Names of the shard of |first|'s hash in |index|, |count| of them.
std::vector<std::string> names_of_one_shard(const NameIndex& index, std::size_t count) {
  std::vector<std::string> names{"N0"};
  const std::uint64_t shard_bits = (std::uint64_t{1} << NameIndex::kSharedShardBits) - 1;
  const std::uint64_t shard = index.hash(names[0]) >> 40 & shard_bits;
  for (std::size_t i = 1; names.size() < count; ++i) {
    std::string name = std::string("N").append(std::to_string(i));
    if ((index.hash(name) >> 40 & shard_bits) == shard) names.push_back(name);
  }
  return names;
}

// Two threads on one shared index: the other thread walks a table, and the
// one that outgrows it must not reuse its memory before the other's next
// quiet point. The steps are ordered by relaxed flags, which order nothing
// for ThreadSanitizer: memory reused too early is written while nothing
// orders the other's walk before it, which it reports on every run.
TEST(TableReuseThreadsTest, ATableIsNotReusedWhileAnotherThreadMayWalkIt) {
  NameIndex index(NameIndex::kSharedShardBits);
  ASSERT_TRUE(index.allocated());
  // A table of 128 slots holds 64 names; one more outgrows it.
  const std::vector<std::string> names = names_of_one_shard(index, 65);
  NodeArena arena;
  TableEpochs epochs;
  TableWalker walkers[2];
  walkers[1].place = 1;
  start_walks(epochs, 2);
  NameIndex::Table* outgrown = nullptr;
  auto insert = [&](const std::string& name) {
    return index.find_or_insert(name, index.hash(name), arena, &outgrown,
                                [&] { return make_record(arena, name, 1); });
  };
  for (std::size_t i = 0; i < 64; ++i) {
    ASSERT_NE(nullptr, insert(names[i]));
    ASSERT_EQ(nullptr, outgrown);
  }
  reach_quiet_point(epochs, walkers[0], arena);

  std::atomic<int> step{0};
  auto wait_for = [&](int value) {
    while (step.load(std::memory_order_relaxed) != value) std::this_thread::yield();
  };
  std::atomic<std::size_t> found{0};
  std::thread other([&] {
    NodeArena unused;
    reach_quiet_point(epochs, walkers[1], unused);
    std::size_t hits = 0;
    for (std::size_t i = 0; i < 64; ++i)
      hits += index.find(names[i], index.hash(names[i])) != nullptr;
    found.store(hits, std::memory_order_relaxed);
    step.store(1, std::memory_order_relaxed);
    wait_for(2);
    reach_quiet_point(epochs, walkers[1], unused);
    end_walks(epochs, walkers[1]);
  });

  wait_for(1);
  ASSERT_NE(nullptr, insert(names[64]));
  ASSERT_NE(nullptr, outgrown);
  const NameIndex::Table* walked = outgrown;
  const std::size_t walked_bytes = walked->bytes;
  keep_outgrown(epochs, walkers[0], outgrown);
  // The other thread may still be walking it: what the arena hands out now
  // is elsewhere, whatever is written to it.
  reach_quiet_point(epochs, walkers[0], arena);
  void* early = arena.allocate(walked_bytes - 64);
  ASSERT_NE(nullptr, early);
  std::memset(early, 0x5A, walked_bytes - 64);
  const bool early_within = is_within(early, walked_bytes - 64, walked, walked_bytes);
  step.store(2, std::memory_order_relaxed);
  while (epochs.quiet[1].epoch.load(std::memory_order_relaxed) != UINT64_MAX) {
    std::this_thread::yield();
  }
  // Once it has been quiet since, the memory is the arena's again.
  reach_quiet_point(epochs, walkers[0], arena);
  void* late = arena.allocate(walked_bytes - 64);
  ASSERT_NE(nullptr, late);
  std::memset(late, 0xA5, walked_bytes - 64);
  other.join();
  EXPECT_EQ(64u, found.load());
  EXPECT_FALSE(early_within);
  EXPECT_TRUE(is_within(late, walked_bytes - 64, walked, walked_bytes));
  for (const std::string& name : names) EXPECT_NE(nullptr, index.find(name, index.hash(name)));
}

}  // namespace
