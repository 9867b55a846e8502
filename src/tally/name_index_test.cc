#include "tally/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "thread_starters.h"

#include "tally/name_hash.h"
#include "tally/tally.h"

namespace {

// The arena that a shared index would take its tables from; an index of one
// shard, as here, takes none.
NodeArena unused_arena;

// Records made here, outside any list, so that the index can be tried
// alone. Each is laid out as the list lays it out, with its name right
// behind it, but in a block of its own of exactly the record, the name's
// bytes and a NUL, so that AddressSanitizer catches a read past it.
class NodeStore {
 public:
  AreaRecord* make(std::string_view name) {
    // An array of char is aligned for any object that fits in it.
    blocks_.push_back(std::make_unique<char[]>(sizeof(AreaRecord) + name.size() + 1));
    char* const block = blocks_.back().get();
    char* const copy = block + sizeof(AreaRecord);
    std::memcpy(copy, name.data(), name.size());
    copy[name.size()] = '\0';
    return new (block) AreaRecord{AreaNode{nullptr, AreaEntry{0, copy}}, {0}, {0}};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

void insert(NameIndex& index, std::string_view name, AreaRecord* node) {
  ASSERT_TRUE(index.reserve_one(index.hash(name), unused_arena));
  index.insert(name, index.hash(name), node);
}

AreaRecord* find(const NameIndex& index, std::string_view name) {
  return index.find(name, index.hash(name));
}

TEST(NameIndexTest, EmptyIndexFindsNothing) {
  NameIndex index;
  EXPECT_EQ(nullptr, find(index, ""));
  EXPECT_EQ(nullptr, find(index, "A"));
  EXPECT_EQ(0u, index.size());
}

TEST(NameIndexTest, FindsExactlyTheInsertedNames) {
  NodeStore store;
  NameIndex index;
  const std::vector<std::string> names{"", "A", "a", "AB", "ABCDEFGH", "ABCDEFGHI", "\x80\xff"};
  std::vector<AreaRecord*> nodes;
  for (const std::string& name : names) {
    nodes.push_back(store.make(name));
    insert(index, name, nodes.back());
  }
  EXPECT_EQ(names.size(), index.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(nodes[i], find(index, names[i]));
  for (const char* missing : {"B", "ABC", "ABCDEFG", "abcdefgh", "ABCDEFGHIJ", "\x80"}) {
    EXPECT_EQ(nullptr, find(index, missing)) << missing;
  }
}

TEST(NameIndexTest, GrowsAndStillFindsEveryName) {
  NodeStore store;
  NameIndex index;
  std::vector<std::string> names;
  std::vector<AreaRecord*> nodes;
  for (int i = 0; i < 50000; ++i) {
    names.push_back("area." + std::to_string(i * 7919));
    nodes.push_back(store.make(names.back()));
    insert(index, names.back(), nodes.back());
    // A name inserted before a growth must still be found after it.
    if ((i & (i - 1)) == 0) {
      for (int j = 0; j <= i; j += 1 + i / 64) {
        const auto at = static_cast<std::size_t>(j);
        ASSERT_EQ(nodes[at], find(index, names[at]));
      }
    }
  }
  EXPECT_EQ(names.size(), index.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(nodes[i], find(index, names[i])) << names[i];
    ASSERT_EQ(nullptr, find(index, names[i] + "x"));
  }
}

// The thread that makes a table ahead is started by the platform, not at
// all (cannot_start), or late enough that the outgrown table fills up to
// three quarters and the index then waits for the next one.


struct TableStarter {
  const char* what;
  StartThreadFunction start;
};

const TableStarter kTableStarters[] = {
    {"on a thread", start_thread},
    {"here, the thread not started", cannot_start},
    {"on a late thread", start_late<20>},
};

// The names that take a table of one shard past kTablesAheadFrom twice.
constexpr int kNamesPastTablesAhead =
    static_cast<int>(NameIndex::kTablesAheadFrom / sizeof(NameIndex::Slot)) + 10000;

// However its tables are made, the index finds every name it was given, and
// the record given with it, while its tables grow and after.
TEST(NameIndexTest, TablesMadeAheadFindEveryName) {
  for (const TableStarter& starter : kTableStarters) {
    SCOPED_TRACE(starter.what);
    NodeStore store;
    NameIndex index;
    ASSERT_TRUE(index.make_tables_ahead(starter.start));
    std::vector<std::string> names;
    std::vector<AreaRecord*> nodes;
    for (int i = 0; i < kNamesPastTablesAhead; ++i) {
      names.push_back("area." + std::to_string(i * 7919));
      nodes.push_back(store.make(names.back()));
      insert(index, names.back(), nodes.back());
      const auto last = static_cast<std::size_t>(i);
      ASSERT_EQ(nodes[last], find(index, names[last]));
      if (i % 4096 == 0) {
        for (std::size_t j = 0; j <= last; j += 1 + last / 64) {
          ASSERT_EQ(nodes[j], find(index, names[j]));
        }
      }
    }
    EXPECT_EQ(names.size(), index.size());
    std::size_t visited = 0;
    index.for_each([&](AreaRecord*, std::uint32_t) { ++visited; });
    EXPECT_EQ(names.size(), visited);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(nodes[i], find(index, names[i])) << names[i];
      ASSERT_EQ(nullptr, find(index, names[i] + "x"));
    }
  }
}

// A table being made when the index is cleared, stopped or destroyed is
// waited for and dropped; the index goes on as a fresh one.
TEST(NameIndexTest, TableBeingMadeIsDropped) {
  // Just past the growth into the first table made ahead.
  constexpr int kNames =
      static_cast<int>(NameIndex::kTablesAheadFrom / sizeof(NameIndex::Slot) / 2) + 2;
  for (const int ending : {0, 1, 2}) {
    SCOPED_TRACE(ending);
    NodeStore store;
    NameIndex index;
    ASSERT_TRUE(index.make_tables_ahead(start_late<20>));
    for (int i = 0; i < kNames; ++i) {
      const std::string name = std::string("N").append(std::to_string(i));
      insert(index, name, store.make(name));
    }
    if (ending == 2) continue;  // destroyed
    if (ending == 0) index.clear();
    if (ending == 1) index.stop_making_tables_ahead();
    const std::size_t kept = index.size();
    EXPECT_EQ(ending == 0 ? 0u : static_cast<std::size_t>(kNames), kept);
    for (int i = 0; i < 2 * kNames; ++i) {
      const std::string name = std::string("M").append(std::to_string(i));
      AreaRecord* record = store.make(name);
      insert(index, name, record);
      ASSERT_EQ(record, find(index, name));
    }
    EXPECT_EQ(kept + static_cast<std::size_t>(2 * kNames), index.size());
    EXPECT_EQ(ending == 0, find(index, "N1") == nullptr);
  }
}

TEST(NameIndexTest, ClearForgetsEverything) {
  NodeStore store;
  NameIndex index;
  for (int i = 0; i < 100; ++i) {
    // Not "N" + std::to_string(i): g++ 12 at -O3 warns of an overlap there
    // that cannot happen (-Wrestrict).
    const std::string name = std::string("N").append(std::to_string(i));
    insert(index, name, store.make(name));
  }
  index.clear();
  EXPECT_EQ(0u, index.size());
  EXPECT_EQ(nullptr, find(index, "N1"));
  AreaRecord* again = store.make("N1");
  insert(index, "N1", again);
  EXPECT_EQ(again, find(index, "N1"));
  EXPECT_EQ(nullptr, find(index, "N2"));
}

// Names of one hash, as an unlucky or a hostile log may give, are still told
// apart by their bytes, also after the table has grown under them.
TEST(NameIndexTest, NamesOfOneHashAreToldApart) {
  NodeStore store;
  NameIndex index;
  constexpr std::uint64_t kOneHash = 0x5EED;
  std::vector<std::string> names;
  std::vector<AreaRecord*> nodes;
  for (int i = 0; i < 200; ++i) {
    names.push_back(std::string(static_cast<std::size_t>(i % 5), 'x') + std::to_string(i));
    nodes.push_back(store.make(names.back()));
    ASSERT_TRUE(index.reserve_one(kOneHash, unused_arena));
    index.insert(names.back(), kOneHash, nodes.back());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(nodes[i], index.find(names[i], kOneHash)) << names[i];
  }
  EXPECT_EQ(nullptr, index.find("x2", kOneHash));
  EXPECT_EQ(nullptr, index.find("", kOneHash));
}

// Each index draws its own seed: the slot of a name is not known before the
// run, and not the same from one run to the next.
TEST(NameIndexTest, EachIndexHashesWithItsOwnSeed) {
  NameIndex first;
  NameIndex second;
  EXPECT_NE(first.hash("NET.GENERAL"), second.hash("NET.GENERAL"));
  EXPECT_EQ(first.hash("NET.GENERAL"), first.hash(std::string("NET.GENERAL")));
}

// Under one hash every stored name sits in one probe chain, so only the
// length and the bytes tell them apart: names of many lengths, each a prefix
// of the next, are each found, and a near name (one byte shorter or longer,
// one byte different) is not, in either order of insertion.
TEST(NameIndexTest, TellsNamesApartUnderOneHash) {
  constexpr std::uint64_t kSameHash = 0x5EED;
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
  std::vector<std::string> names;
  for (const std::size_t length : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u,
                                   40u}) {
    names.push_back(base.substr(0, length));
  }
  const auto stored = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const bool longest_first : {false, true}) {
    NodeStore store;
    NameIndex index;
    std::vector<std::string> order = names;
    if (longest_first) std::reverse(order.begin(), order.end());
    std::vector<AreaRecord*> nodes;
    for (const std::string& name : order) {
      nodes.push_back(store.make(name));
      ASSERT_TRUE(index.reserve_one(kSameHash, unused_arena));
      index.insert(name, kSameHash, nodes.back());
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string& name = order[i];
      EXPECT_EQ(nodes[i], index.find(name, kSameHash)) << '"' << name << '"';
      std::vector<std::string> near{name + "#", name + std::string(1, '\0'), name + "#" + name};
      if (!name.empty()) near.push_back(name.substr(0, name.size() - 1));
      for (std::size_t at = 0; at < name.size(); ++at) {
        std::string changed = name;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        near.push_back(changed);
      }
      for (const std::string& other : near) {
        if (stored(other)) continue;
        EXPECT_EQ(nullptr, index.find(other, kSameHash))
            << '"' << other << "\" near \"" << name << '"';
      }
    }
  }
}

// Threads that look up and insert the same names at once, in a shared
// index whose shards grow under them: each name gets exactly one record,
// and every thread finds that one.
TEST(NameIndexTest, SharedIndexGivesEachNameOneRecord) {
  constexpr int kThreads = 6;
  constexpr int kNames = 20000;
  NameIndex index(NameIndex::kSharedShardBits);
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) {
    names.emplace_back("N");
    names.back() += std::to_string(i * 7919 % kNames);
  }
  std::mutex store_lock;
  NodeStore store;
  std::vector<NodeArena> arenas(kThreads);  // the shards' tables
  std::vector<std::vector<AreaRecord*>> found(kThreads, std::vector<AreaRecord*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kNames; ++k) {
        const int i = t % 2 == 0 ? k : kNames - 1 - k;
        const std::string& name = names[static_cast<std::size_t>(i)];
        const std::uint64_t hash = index.hash(name);
        AreaRecord* record = index.find(name, hash);
        if (record == nullptr) {
          NameIndex::Table* outgrown = nullptr;
          record = index.find_or_insert(name, hash, arenas[static_cast<std::size_t>(t)], &outgrown, [&] {
            std::lock_guard<std::mutex> guard(store_lock);
            return store.make(name);
          });
        }
        found[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)] = record;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(static_cast<std::size_t>(kNames), index.size());
  std::size_t visited = 0;
  index.for_each([&](AreaRecord*, std::uint32_t) { ++visited; });
  EXPECT_EQ(static_cast<std::size_t>(kNames), visited);
  for (int i = 0; i < kNames; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    AreaRecord* record = find(index, name);
    ASSERT_NE(nullptr, record);
    EXPECT_STREQ(name.c_str(), record->node.entry.name);
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(record, found[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace
