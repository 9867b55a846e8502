#include "tally/recent_areas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/run_settings.h"
#include "tally/tally.h"
#include "test_support.h"

namespace {

using quarn_test::CapturedStream;

class RecentAreasTest : public quarn_test::QuarnTest {
 protected:
  // The record of |name| in list_, appended when missing.
  AreaRecord* record(const std::string& name) {
    if (AreaRecord* found = list_.index.find(name, list_.index.hash(name))) return found;
    EXPECT_TRUE(append_entry(list_, name, list_.index.hash(name), 0));
    return list_.index.find(name, list_.index.hash(name));
  }

  TallyList list_;
  // 64 KiB: on the heap, as the scan keeps it.
  std::unique_ptr<RecentAreas> recent_ = std::make_unique<RecentAreas>();
};

// Every length up to past the longest word path, each name beside the
// names that differ from it in one byte, in its length, or only in what
// follows it in memory.
TEST_F(RecentAreasTest, FindsOnlyTheNameItWasGiven) {
  for (std::size_t size = 0; size <= 40; ++size) {
    std::string name(size, 'x');
    for (std::size_t i = 0; i < size; ++i) name[i] = static_cast<char>('a' + i % 26);
    AreaRecord* const kept = record(name);
    recent_->remember(name, kept);
    const std::string in_longer_text = name + "tail";
    EXPECT_EQ(kept, recent_->find(std::string_view(in_longer_text.data(), size))) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = name;
      other[at] = static_cast<char>(other[at] ^ 0x20);
      EXPECT_EQ(nullptr, recent_->find(other)) << size << " at " << at;
    }
    EXPECT_EQ(nullptr, recent_->find(name + "x")) << size;
    // The name one shorter was remembered a round before: it finds its own.
    if (size > 0) {
      EXPECT_NE(kept, recent_->find(name.substr(0, size - 1))) << size;
    }
  }
}

// The scan's add_entry fills the table: a name that it found in the index
// is found there next, with the record the list holds; a name that the
// filter dropped is not.
TEST_F(RecentAreasTest, AddEntryKeepsTheNamesItFinds) {
  run_settings.area_filter = true;
  CapturedStream trace;
  ASSERT_TRUE(add_entry(list_, *recent_, "FIRST", 0, trace.stream));
  ASSERT_TRUE(add_entry(list_, *recent_, "FIRST", 2, trace.stream));
  ASSERT_TRUE(append_entry(list_, "INDEXED", list_.index.hash("INDEXED"), 0));
  ASSERT_TRUE(add_entry(list_, *recent_, "INDEXED", 4, trace.stream));
  ASSERT_TRUE(add_entry(list_, *recent_, "DROPPED", 7, trace.stream));
  for (const char* name : {"FIRST", "INDEXED"}) {
    ASSERT_NE(nullptr, recent_->find(name)) << name;
    EXPECT_EQ(list_.index.find(name, list_.index.hash(name)), recent_->find(name)) << name;
  }
  EXPECT_EQ(nullptr, recent_->find("DROPPED"));
}

// A thread's place keeps what it adds until it is emptied, and gives the
// record and sum it held when another name takes it.
TEST_F(RecentAreasTest, APlaceHandsOverWhatItHeld) {
  using Table = RecentAreaTable<4>;
  auto table = std::make_unique<Table>();
  const std::string first = "FIRST";
  std::string second;
  for (int i = 0; second.empty(); ++i) {
    const std::string candidate = std::string("N").append(std::to_string(i));
    if (Table::place_of(candidate) == Table::place_of(first)) second = candidate;
  }
  Table::Place evicted;
  Table::Place& place = table->remember(first, record(first), 7, &evicted);
  EXPECT_EQ(nullptr, evicted.record);
  place.pending += 5;
  ASSERT_EQ(&place, table->find_place(first));
  table->remember(second, record(second), 9, &evicted);
  EXPECT_EQ(record(first), evicted.record);
  EXPECT_EQ(5u, evicted.pending);
  EXPECT_EQ(7u, evicted.first_line);
  EXPECT_EQ(nullptr, table->find_place(first));
  std::vector<std::string> emptied;
  table->empty_all([&](const Table::Place& held) { emptied.push_back(held.record->node.entry.name); });
  EXPECT_EQ(std::vector<std::string>{second}, emptied);
  EXPECT_EQ(nullptr, table->find_place(second));
}

TEST_F(RecentAreasTest, EmptyTableFindsNothing) {
  EXPECT_EQ(nullptr, recent_->find(""));
  EXPECT_EQ(nullptr, recent_->find("AREA"));
}

// Names of one place: the last remembered is found, the one it replaced
// is not, and neither is ever taken for the other.
TEST_F(RecentAreasTest, ANameTakesItsPlaceFromAnother) {
  const std::string first = "AREA.0";
  std::string second;
  for (int i = 1; second.empty(); ++i) {
    // Not "AREA." + std::to_string(i): g++ 12 at -O3 warns of an overlap
    // there that cannot happen (-Wrestrict).
    const std::string candidate = std::string("AREA.").append(std::to_string(i));
    if (RecentAreas::place_of(candidate) == RecentAreas::place_of(first)) second = candidate;
  }
  recent_->remember(first, record(first));
  recent_->remember(second, record(second));
  EXPECT_EQ(record(second), recent_->find(second));
  EXPECT_EQ(nullptr, recent_->find(first));
}

// Names of one log share a prefix and a suffix and differ in between: a
// hundred of them, as in the benchmark's logs, still find their own places
// nearly all.
TEST_F(RecentAreasTest, NamesThatDifferInTheMiddleSpreadOut) {
  const std::vector<std::string> middles = {"HUMOR", "MUSIC", "SPORT", "TRAVL", "BOOKS",
                                            "GAMES", "FOODS", "CARS1", "PHOTO", "MOVIE"};
  std::set<std::size_t> places;
  for (const std::string& middle : middles) {
    for (int i = 0; i < 10; ++i) {
      const std::string name =
          std::string("CLUB.TALK.").append(middle).append(".ANNOUNC").append(std::to_string(i));
      places.insert(RecentAreas::place_of(name));
    }
  }
  // 100 names in 1024 places: some 5 share one by chance.
  EXPECT_GE(places.size(), 90u);
}

// A scan with the table makes the same list, sums and trace lines as one
// without it, whatever the flags: random names of a small set (so that they
// meet and replace each other in the table), the filter, and counts that
// carry past 64 bits.
TEST_F(RecentAreasTest, AddEntryWithTheTableMakesTheSameList) {
  for (const bool filter : {false, true}) {
    for (const bool trace : {false, true}) {
      run_settings.area_filter = filter;
      run_settings.debug_trace = trace;
      TallyList plain;
      TallyList fronted;
      RecentAreas& recent = *recent_;
      CapturedStream plain_trace(true);
      CapturedStream fronted_trace(true);
      std::mt19937 random(41);
      for (int line = 0; line < 20000; ++line) {
        const std::string name = std::string("N").append(std::to_string(random() % 300));
        const std::uint32_t pick = random() % 4;
        const std::int32_t count = pick == 0   ? 0
                                   : pick == 1 ? INT32_MAX
                                   : pick == 2 ? INT32_MIN
                                               : static_cast<std::int32_t>(random() % 1000);
        ASSERT_TRUE(add_entry(plain, name, count, plain_trace.stream));
        ASSERT_TRUE(add_entry(fronted, recent, name, count, fronted_trace.stream));
      }
      ASSERT_EQ(plain.length, fronted.length);
      const AreaNode* b = fronted.head;
      for (const AreaNode* a = plain.head; a != nullptr; a = a->next, b = b->next) {
        ASSERT_NE(nullptr, b);
        ASSERT_STREQ(a->entry.name, b->entry.name);
        char a_digits[kDecimalBufferSize];
        char b_digits[kDecimalBufferSize];
        ASSERT_EQ(std::string(format_decimal(entry_sum(plain, *a), a_digits)),
                  std::string(format_decimal(entry_sum(fronted, *b), b_digits)))
            << a->entry.name;
      }
      EXPECT_EQ(plain_trace.flushed_bytes(), fronted_trace.flushed_bytes());
      // The next round's lists are new: the table must not keep their records.
      recent_ = std::make_unique<RecentAreas>();
    }
  }
}

}  // namespace
