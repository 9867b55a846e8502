#include "tally/share_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/run_settings.h"
#include "tally/tally.h"
#include "test_support.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::int64_t>>;
using Records = std::vector<std::pair<std::string, std::int32_t>>;

Entries entries_of(const TallyList& list) {
  Entries result;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
    result.emplace_back(node->entry.name, node->entry.count);
  }
  return result;
}

class ShareTallyTest : public quarn_test::QuarnTest {
 protected:
  // The list that add_entry makes of |listed| (each with count 0), then of
  // |records| one by one, and its max_name_length.
  std::pair<Entries, std::int32_t> one_pass(const std::vector<std::string>& listed,
                                            const Records& records) {
    max_name_length = 0;
    TallyList list;
    for (const std::string& name : listed) EXPECT_TRUE(add_entry(list, name, 0, trace_.stream));
    for (const auto& record : records) {
      EXPECT_TRUE(add_entry(list, record.first, record.second, trace_.stream));
    }
    return {entries_of(list), max_name_length};
  }

  // The same with |records| cut before each of |cuts| into shares, each
  // tallied apart and merged in order.
  std::pair<Entries, std::int32_t> in_shares(const std::vector<std::string>& listed,
                                             const Records& records,
                                             const std::vector<std::size_t>& cuts) {
    max_name_length = 0;
    TallyList list;
    for (const std::string& name : listed) EXPECT_TRUE(add_entry(list, name, 0, trace_.stream));
    std::vector<std::unique_ptr<ShareTally>> shares;
    std::size_t next = 0;
    for (std::size_t share = 0; share <= cuts.size(); ++share) {
      const std::size_t end = share < cuts.size() ? cuts[share] : records.size();
      shares.push_back(std::make_unique<ShareTally>(run_settings.area_filter, list.index));
      for (; next < end; ++next) {
        EXPECT_TRUE(shares.back()->add(records[next].first, records[next].second));
      }
    }
    std::vector<const ShareTally*> tallies;
    for (const auto& share : shares) tallies.push_back(share.get());
    EXPECT_TRUE(sums_stay_below_limits(list, tallies.data(), tallies.size()));
    for (const auto& share : shares) EXPECT_TRUE(merge_share(list, *share));
    return {entries_of(list), max_name_length};
  }

  quarn_test::CapturedStream trace_;
};

TEST_F(ShareTallyTest, AreasFirstSeenInLaterSharesFollowInOrder) {
  const Records records = {{"A", 1}, {"B", 2}, {"A", 3}, {"C", -4}, {"B", 5}, {"D", 6}, {"C", 7}};
  const Entries expected = {{"A", 4}, {"B", 7}, {"C", 3}, {"D", 6}};
  EXPECT_EQ(expected, one_pass({}, records).first);
  EXPECT_EQ(expected, in_shares({}, records, {2, 4}).first);
  EXPECT_EQ(expected, in_shares({}, records, {0, 0, 7}).first);
}

// An empty name is an area like any other, also in a share of empty names
// only, whose names take no bytes at all.
TEST_F(ShareTallyTest, EmptyNames) {
  const Records records = {{"", 3}, {"A", 1}, {"", 2}, {"", -1}};
  EXPECT_EQ(one_pass({}, records), in_shares({}, records, {1}));
  EXPECT_EQ(one_pass({}, records), in_shares({}, records, {2}));
}

// An area missing from the list enters at its first line with count 0 and
// counts from there on, also in the shares after it; its lines before are
// dropped, in its own share and in those before.
TEST_F(ShareTallyTest, AreaListAdmitsAnAreaAtItsFirstZeroAcrossShares) {
  run_settings.area_filter = true;
  const Records records = {{"UNL", 5},   {"LISTED", 1}, {"OTHER", 3}, {"UNL", -2},
                           {"UNL", 0},   {"UNL", 7},    {"OTHER", 0}, {"UNL", 11},
                           {"OTHER", 4}, {"NEVER", 9},  {"UNL", 0}};
  const Entries expected = {{"LISTED", 1}, {"UNL", 18}, {"OTHER", 4}};
  EXPECT_EQ(expected, one_pass({"LISTED"}, records).first);
  // UNL counted in share 1, admitted in share 2, counted in shares 2 and 3.
  EXPECT_EQ(expected, in_shares({"LISTED"}, records, {2, 6}).first);
  // OTHER admitted in a share after UNL's, and before UNL's in one share.
  EXPECT_EQ(expected, in_shares({"LISTED"}, records, {4}).first);
  EXPECT_EQ(expected, in_shares({"LISTED"}, records, {}).first);
}

// Against add_entry one by one, on many random logs cut at random places,
// with and without an area list; also max_name_length.
TEST_F(ShareTallyTest, MergedSharesEqualOnePass) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 400; ++round) {
    run_settings.area_filter = round % 2 == 1;
    const int names = 1 + static_cast<int>(random() % 12);
    // Names of several lengths, for max_name_length.
    const auto name_of = [](int i) {
      return std::string(static_cast<std::size_t>(1 + i % 5), 'N') + std::to_string(i);
    };
    std::vector<std::string> listed;
    if (run_settings.area_filter) {
      for (int i = 0; i < names; i += 3) listed.push_back(name_of(i));
    }
    Records records(random() % 60);
    for (auto& record : records) {
      const int name = static_cast<int>(random() % static_cast<unsigned>(names));
      record.first = name_of(name);
      // Zeros often, so that the area list admits areas.
      const unsigned kind = random() % 4;
      record.second = kind == 0   ? 0
                      : kind == 1 ? static_cast<std::int32_t>(random() % 100) - 50
                                  : static_cast<std::int32_t>(random());
    }
    std::vector<std::size_t> cuts(random() % 6);
    for (auto& cut : cuts) cut = records.empty() ? 0 : random() % (records.size() + 1);
    std::sort(cuts.begin(), cuts.end());
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(one_pass(listed, records), in_shares(listed, records, cuts));
  }
}

// Exact sums agree with add_entry's held sums only below the limits; the
// bound must say so before anything is merged.
TEST_F(ShareTallyTest, SumsNearTheLimitsAreRefused) {
  struct Case {
    std::int64_t start;  // the count of the list's entry before the shares
    std::int32_t first;
    std::int32_t second;
    bool below_limits;
  };
  const Case cases[] = {
      {INT64_MAX - 10, 4, 6, true},    // reaches the limit exactly
      {INT64_MAX - 10, 4, 7, false},   // one past it
      {INT64_MAX - 10, 20, -20, false},  // passes it and comes back: add_entry holds
      {INT64_MIN + 11, -10, 0, true},
      // The bound takes INT64_MAX on both sides: one short of INT64_MIN
      // already counts as reaching it, and one pass decides.
      {INT64_MIN + 10, -10, 0, false},
      {INT64_MIN, 0, 0, false},  // a magnitude of 2^63 is beyond INT64_MAX
      {0, INT32_MIN, INT32_MIN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.first) + " " +
                 std::to_string(c.second));
    TallyList list;
    ASSERT_TRUE(add_entry(list, "A", 0, trace_.stream));
    list.head->entry.count = c.start;
    ShareTally first(false, list.index);
    ShareTally second(false, list.index);
    ASSERT_TRUE(first.add("A", c.first));
    ASSERT_TRUE(second.add("A", c.second));
    const ShareTally* shares[] = {&first, &second};
    ASSERT_EQ(c.below_limits, sums_stay_below_limits(list, shares, 2));
    if (!c.below_limits) continue;
    ASSERT_TRUE(merge_share(list, first));
    ASSERT_TRUE(merge_share(list, second));
    // add_entry of the same counts, one by one.
    TallyList expected;
    ASSERT_TRUE(add_entry(expected, "A", 0, trace_.stream));
    expected.head->entry.count = c.start;
    ASSERT_TRUE(add_entry(expected, "A", c.first, trace_.stream));
    ASSERT_TRUE(add_entry(expected, "A", c.second, trace_.stream));
    EXPECT_EQ(expected.head->entry.count, list.head->entry.count);
  }
}

TEST_F(ShareTallyTest, MagnitudeSumsEveryCount) {
  TallyList list;
  ShareTally share(false, list.index);
  ASSERT_TRUE(share.add("A", INT32_MIN));
  ASSERT_TRUE(share.add("B", INT32_MAX));
  ASSERT_TRUE(share.add("A", 0));
  EXPECT_EQ(std::uint64_t{1} << 32, share.magnitude() + 1);
  EXPECT_EQ(2u, share.size());
}

// Many areas: the index grows, entries span chunks, names span chunks.
TEST_F(ShareTallyTest, ManyAreasKeepTheirOrderAndSums) {
  Records records;
  for (int i = 0; i < 20000; ++i) records.emplace_back("area" + std::to_string(i % 9000), i % 7);
  EXPECT_EQ(one_pass({}, records), in_shares({}, records, {5000, 12000}));
}

}  // namespace
