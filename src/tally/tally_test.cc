/*
 * Drives the tally list through add_entry and deltree and checks three results: the entries in
 * list order, the exact sums and the trace bytes. Each case fills one list through a fixture whose
 * helpers read it back by walking the nodes, so a name appended twice shows as an extra entry
 * instead of being hidden by the index. Counts too large for add_entry go straight to
 * add_to_entry, which is how the sums are taken past 64 bits. The cases switch the global run
 * settings partway and do not put them back themselves; they count on both flags being off and
 * max_name_length being 0 at the start.
 */
#include "tally/tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "test_support.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::int64_t>>;

class TallyTest : public quarn_test::QuarnTest {
 protected:
  // A name that the filter drops passes here too, since add_entry returns false only when memory
  // ran out. A failed ASSERT leaves this helper alone, not the case that called it.
  void add(std::string_view name, std::int32_t count) {
    ASSERT_TRUE(add_entry(list_, name, count, trace_.stream));
  }

  // Takes the stored 64-bit counts without their carries, so it suits only sums within the int64
  // range; sum_of gives the others.
  Entries entries() const {
    Entries result;
    for (const AreaNode* node = list_.head; node != nullptr; node = node->next) {
      result.emplace_back(node->entry.name, node->entry.count);
    }
    return result;
  }

  // Everything written since the case began, not just since the last call: a second call returns
  // the earlier lines again.
  std::string trace() { return trace_.flushed_bytes(); }

  // The exact sum of the entry |name| in decimal; empty when there is none.
  std::string sum_of(std::string_view name) const {
    for (const AreaNode* node = list_.head; node != nullptr; node = node->next) {
      if (std::string_view(node->entry.name) == name) {
        char digits[kDecimalBufferSize];
        return std::string(format_decimal(entry_sum(list_, *node), digits));
      }
    }
    return "";
  }

  // Adds |count| to the entry |name|, which must exist: a large |count|
  // stands for the sum of the billions of log lines it would take.
  void add_wide(std::string_view name, std::int64_t count) {
    // add takes 32-bit counts, so this finds the record and adds to it directly, past the filter
    // and the trace. A missing name is a failure here and is not appended.
    AreaRecord* record = list_.index.find(name, list_.index.hash(name));
    ASSERT_NE(nullptr, record);
    ASSERT_TRUE(add_to_entry(list_, record->node, count));
  }

  TallyList list_;
  quarn_test::CapturedStream trace_{true};
};

// ALPHA runs 12, 17, -3, and each "Old entry" line shows the sum before its addition. Both dropped
// GAMMA calls must leave nothing behind, or the third would find an old entry instead of making a
// new one.
TEST_F(TallyTest, TraceLinesOfEveryPath) {
  run_settings.debug_trace = true;
  add("ALPHA", 12);
  add("ALPHA", 5);
  add("BETA", -3);
  add("ALPHA", -20);
  add("ALPHA", 0);
  // Switched on with two names already in the list: from here GAMMA enters only with 0, while BETA
  // still takes 7.
  run_settings.area_filter = true;
  add("GAMMA", 4);
  add("GAMMA", -4);
  add("GAMMA", 0);
  add("BETA", 7);
  const std::string adds =
      "add_entry(ALPHA,12)\nNew list\n"
      "add_entry(ALPHA,5)\nOld entry 12+5\n"
      "add_entry(BETA,-3)\nNew entry -3\n"
      "add_entry(ALPHA,-20)\nOld entry 17+-20\n"
      "add_entry(ALPHA,0)\nOld entry -3+0\n"
      "add_entry(GAMMA,4)\nNot added\n"
      "add_entry(GAMMA,-4)\nNot added\n"
      "add_entry(GAMMA,0)\nNew entry 0\n"
      "add_entry(BETA,7)\nOld entry -3+7\n";
  EXPECT_EQ(adds, trace());
  EXPECT_EQ((Entries{{"ALPHA", -3}, {"BETA", 4}, {"GAMMA", 0}}), entries());

  EXPECT_EQ(3, deltree(list_, trace_.stream));
  EXPECT_EQ(adds + "Deleting ALPHA\nDeleting BETA\nDeleting GAMMA\n", trace());
}

// The trace writes the two operands and never their sum, so a negative count gives "+-". The first
// two counts add up to -1, which the third line shows; the sum then falls to -2147483649, below
// the 32-bit range.
TEST_F(TallyTest, TraceShowsExtremeCounts) {
  run_settings.debug_trace = true;
  add("A", INT32_MIN);
  add("A", INT32_MAX);
  add("A", INT32_MIN);
  EXPECT_EQ(
      "add_entry(A,-2147483648)\nNew list\n"
      "add_entry(A,2147483647)\nOld entry -2147483648+2147483647\n"
      "add_entry(A,-2147483648)\nOld entry -1+-2147483648\n",
      trace());
}

TEST_F(TallyTest, NoTraceWithoutDebug) {
  add("A", 1);
  add("A", 2);
  add("B", 3);
  run_settings.area_filter = true;
  add("C", 3);
  // The 2 shows that C was dropped, so the empty trace below also covers the filtered path and
  // deltree itself.
  EXPECT_EQ(2, deltree(list_, trace_.stream));
  EXPECT_EQ("", trace());
}

TEST_F(TallyTest, KeepsFirstSeenOrderAndSums) {
  add("B", 1);
  add("A", 10);
  add("C", 100);
  add("A", 20);
  add("B", -4);
  add("D", 0);
  add("C", 0);
  EXPECT_EQ((Entries{{"B", -3}, {"A", 30}, {"C", 100}, {"D", 0}}), entries());
}

TEST_F(TallyTest, SumsBeyond32BitsExactly) {
  run_settings.debug_trace = true;
  for (int i = 0; i < 3; ++i) add("UP", INT32_MAX);
  for (int i = 0; i < 3; ++i) add("DOWN", INT32_MIN);
  // Three times 2147483647 is 6442450941 and three times -2147483648 is -6442450944: both need
  // more than 32 bits but stay far inside 64, so no carry is involved.
  EXPECT_EQ((Entries{{"UP", 6442450941LL}, {"DOWN", -6442450944LL}}), entries());
  // The trace shows the 64-bit value before the addition.
  EXPECT_NE(std::string::npos, trace().find("Old entry 4294967294+2147483647\n"));
  EXPECT_NE(std::string::npos, trace().find("Old entry -4294967296+-2147483648\n"));
}

// The counts are added one by one in the order given. The expected sum is text because several of
// them do not fit in an int64.
struct WideSumCase {
  const char* name;
  std::vector<std::int64_t> counts;
  const char* sum;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const WideSumCase& c, std::ostream* out) { *out << c.name; }

class WideSumTest : public TallyTest, public ::testing::WithParamInterface<WideSumCase> {};

// A sum that leaves the int64 range stays exact, in either direction and
// back: no saturation at a limit, no wrap into the other sign.
TEST_P(WideSumTest, SumIsExact) {
  // add_wide needs an entry that exists, and a count of 0 makes one without changing the sum.
  add("A", 0);
  for (const std::int64_t count : GetParam().counts) add_wide("A", count);
  EXPECT_EQ(GetParam().sum, sum_of("A"));
}

// UpAndBackIntoRange wraps up at +2, storing INT64_MIN + 1, and wraps down at -3, storing
// 9223372036854775806; the two carries cancel. UpThenBelowTheLowerLimit stores -2 after its second
// count with one carry up. The third count wraps down to INT64_MAX - 1, the fourth gives -2
// without a wrap, and the fifth wraps down again. One carry up and two down leave INT64_MAX - 1 -
// 2^64, which is -9223372036854775810.
INSTANTIATE_TEST_SUITE_P(
    Sums, WideSumTest,
    ::testing::Values(
        WideSumCase{"InRange", {INT64_MAX - 1, 1}, "9223372036854775807"},
        WideSumCase{"UpOnce", {INT64_MAX, 1}, "9223372036854775808"},
        WideSumCase{"DownOnce", {INT64_MIN, -1}, "-9223372036854775809"},
        WideSumCase{"UpTwice", {INT64_MAX, INT64_MAX, INT64_MAX}, "27670116110564327421"},
        WideSumCase{"DownTwice", {INT64_MIN, INT64_MIN, INT64_MIN}, "-27670116110564327424"},
        WideSumCase{"UpAndBackIntoRange", {INT64_MAX, 2, -3}, "9223372036854775806"},
        WideSumCase{"UpThenBelowTheLowerLimit",
                    {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN, INT64_MIN},
                    "-9223372036854775810"}));

// 4,294,967,296 lines of +2147483647 (fed as their sum), 4 more, then 4 of
// -2147483648: the running sum passes INT64_MAX and comes back below it.
TEST_F(TallyTest, SumPastTheLimitAndBackIsExact) {
  add("A", 0);
  add_wide("A", 9223372032559808512LL);
  // The start lies 4294967295 below INT64_MAX, so two of these fit and the third wraps. On the way
  // back the second INT32_MIN undoes that carry. Both wraps happen through add_entry itself, with
  // ordinary 32-bit counts.
  for (int i = 0; i < 4; ++i) add("A", INT32_MAX);
  EXPECT_EQ("9223372041149743100", sum_of("A"));
  for (int i = 0; i < 4; ++i) add("A", INT32_MIN);
  EXPECT_EQ("9223372032559808508", sum_of("A"));
}

// Carries are kept per entry: entries that wrap in another order than the
// list's, and one that never does, each keep their own sum.
TEST_F(TallyTest, EachEntryKeepsItsOwnCarry) {
  for (const char* name : {"A", "B", "C", "D"}) add(name, 0);
  // The entries wrap in the order D, B, A, against A, B, C, D in the list, and C never does. D's
  // last addition does not wrap: it turns a stored -2 into -1, and the carry made earlier
  // completes it to 18446744073709551615.
  add_wide("D", INT64_MAX);
  add_wide("D", INT64_MAX);
  add_wide("B", INT64_MIN);
  add_wide("B", -1);
  add_wide("C", 5);
  add_wide("A", INT64_MAX);
  add_wide("A", 1);
  add_wide("D", 1);
  EXPECT_EQ("9223372036854775808", sum_of("A"));
  EXPECT_EQ("-9223372036854775809", sum_of("B"));
  EXPECT_EQ("5", sum_of("C"));
  EXPECT_EQ("18446744073709551615", sum_of("D"));
}

TEST_F(TallyTest, TraceShowsTheExactSumBeforeTheAddition) {
  add("A", 0);
  add_wide("A", INT64_MAX);
  add_wide("A", 1);
  // Switched on only now, so that the trace holds the one call under test. The stored count is
  // INT64_MIN at this point; printing it without its carry would show a negative number.
  run_settings.debug_trace = true;
  add("A", -1);
  EXPECT_EQ("add_entry(A,-1)\nOld entry 9223372036854775808+-1\n", trace());
  EXPECT_EQ("9223372036854775807", sum_of("A"));
}

// deltree forgets the carries with the nodes: a node of a new list may take
// the address of an old one, and must start exact.
TEST_F(TallyTest, DeltreeDropsTheCarries) {
  add("A", 0);
  add_wide("A", INT64_MAX);
  add_wide("A", INT64_MAX);
  deltree(list_, trace_.stream);
  // Checked directly, because the new node need not land on the old address: the sum below could
  // come out right even with a carry left behind.
  EXPECT_TRUE(list_.carries.empty());
  add("A", 3);
  EXPECT_EQ("3", sum_of("A"));
}

TEST_F(TallyTest, FirstEntryIsCreatedWhateverTheFilter) {
  run_settings.area_filter = true;
  run_settings.debug_trace = true;
  add("X", 5);
  EXPECT_EQ((Entries{{"X", 5}}), entries());
  EXPECT_EQ("add_entry(X,5)\nNew list\n", trace());
  EXPECT_EQ(1, max_name_length);
}

struct FilterCase {
  const char* name;
  std::int32_t count;
  bool appended;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class AreaFilterTest : public TallyTest, public ::testing::WithParamInterface<FilterCase> {};

// AREA goes in first because the filter never applies to an empty list. The trace comes on after
// it, so the expected lines are those of NEWNAME alone. A dropped name must also leave
// max_name_length at the 4 of AREA.
TEST_P(AreaFilterTest, NameNotInTheListIsAppendedOnlyForZero) {
  const FilterCase& c = GetParam();
  run_settings.area_filter = true;
  add("AREA", 0);
  run_settings.debug_trace = true;
  add("NEWNAME", c.count);
  if (c.appended) {
    EXPECT_EQ((Entries{{"AREA", 0}, {"NEWNAME", 0}}), entries());
    EXPECT_EQ("add_entry(NEWNAME,0)\nNew entry 0\n", trace());
    EXPECT_EQ(7, max_name_length);
  } else {
    EXPECT_EQ((Entries{{"AREA", 0}}), entries());
    EXPECT_EQ("add_entry(NEWNAME," + std::to_string(c.count) + ")\nNot added\n", trace());
    EXPECT_EQ(4, max_name_length);
  }
  // A name in the list takes any count.
  add("AREA", c.count);
  EXPECT_EQ(c.count, entries().front().second);
}

INSTANTIATE_TEST_SUITE_P(Counts, AreaFilterTest,
                         ::testing::Values(FilterCase{"Zero", 0, true},
                                           FilterCase{"One", 1, false},
                                           FilterCase{"MinusOne", -1, false},
                                           FilterCase{"Largest", INT32_MAX, false},
                                           FilterCase{"Smallest", INT32_MIN, false}));

TEST_F(TallyTest, WithoutFilterEveryNewNameIsAppended) {
  add("A", 0);
  add("B", 5);
  add("C", -5);
  EXPECT_EQ((Entries{{"A", 0}, {"B", 5}, {"C", -5}}), entries());
}

TEST_F(TallyTest, MaxNameLengthGrowsOnlyOnCreationOfALongerName) {
  add("ABC", 1);
  EXPECT_EQ(3, max_name_length);
  add("AB", 1);
  EXPECT_EQ(3, max_name_length);
  add("WXY", 1);
  EXPECT_EQ(3, max_name_length);
  add("ABCDE", 1);
  EXPECT_EQ(5, max_name_length);
  add("ABCDE", 1);
  EXPECT_EQ(5, max_name_length);
  run_settings.area_filter = true;
  // Sixteen bytes long but dropped by the filter, so no record is made and the maximum stays at 5.
  add("MUCH LONGER NAME", 9);
  EXPECT_EQ(5, max_name_length);
  add("LONGER", 0);
  EXPECT_EQ(6, max_name_length);
}

TEST_F(TallyTest, MaxNameLengthIsNeverLowered) {
  // Stands for a longer name met earlier in the run: the maximum is global, not kept per list, so
  // a new list must not start it afresh.
  max_name_length = 10;
  add("ABC", 1);
  EXPECT_EQ(10, max_name_length);
  add("ABCDEFGHIJK", 1);
  EXPECT_EQ(11, max_name_length);
}

TEST_F(TallyTest, EmptyNameIsAName) {
  run_settings.debug_trace = true;
  add("", 3);
  add("A", 1);
  add("", 2);
  EXPECT_EQ((Entries{{"", 5}, {"A", 1}}), entries());
  EXPECT_EQ(1, max_name_length);
  EXPECT_EQ(
      "add_entry(,3)\nNew list\n"
      "add_entry(A,1)\nNew entry 1\n"
      "add_entry(,2)\nOld entry 3+2\n",
      trace());
}

TEST_F(TallyTest, EmptyNameAloneLeavesMaxNameLength) {
  add("", 3);
  EXPECT_EQ(0, max_name_length);
}

// The names differ by case, by one byte at either end, by length alone or by bytes above 127, on
// both sides of eight bytes. A false match would merge two sums, and a missed one would append a
// name twice; either breaks the expected 3 for each.
TEST_F(TallyTest, CaseAndPrefixMakeDifferentNames) {
  const std::vector<std::string> names{"abc",      "ABC",      "Abc",      "ab",
                                       "abcd",     "bc",       "abc\x80",  "abc\xff",
                                       "abcdefgh", "abcdefgi", "abcdefghi", "Abcdefgh"};
  for (const std::string& name : names) add(name, 1);
  for (const std::string& name : names) add(name, 2);
  Entries expected;
  for (const std::string& name : names) expected.emplace_back(name, 3);
  EXPECT_EQ(expected, entries());
}

TEST_F(TallyTest, CallerMayOverwriteItsBuffer) {
  char buffer[] = "ALPHA";
  add(buffer, 1);
  // Overwrites the five letters and keeps the terminator. Had the list kept a pointer to the
  // buffer, its first entry would now read ZZZZZ and take the next count.
  std::memset(buffer, 'Z', 5);
  add(buffer, 2);
  std::memcpy(buffer, "ALPHA", 5);
  add(buffer, 4);
  EXPECT_EQ((Entries{{"ALPHA", 5}, {"ZZZZZ", 2}}), entries());
}

TEST_F(TallyTest, NameIsStoredWithItsOwnTerminator) {
  // Only the view's bytes belong to the name, not what follows it in memory.
  const std::string line = "ALPHA BETA";
  add(std::string_view(line).substr(0, 5), 1);
  add("ALPHA", 1);
  EXPECT_EQ((Entries{{"ALPHA", 2}}), entries());
}

TEST_F(TallyTest, IsNamedComparesWholeNames) {
  add("ABC", 0);
  add("", 0);
  // is_named takes the stored name's length from its caller; here it is measured from the
  // terminated copy in the entry.
  const auto named = [](AreaNode* node, std::string_view name) {
    return is_named(record_of(node), std::strlen(node->entry.name), name);
  };
  AreaNode* abc = list_.head;
  AreaNode* empty = list_.head->next;
  EXPECT_TRUE(named(abc, "ABC"));
  EXPECT_FALSE(named(abc, "AB"));
  EXPECT_FALSE(named(abc, "ABCD"));
  EXPECT_FALSE(named(abc, "abc"));
  EXPECT_FALSE(named(abc, ""));
  EXPECT_TRUE(named(empty, ""));
  EXPECT_FALSE(named(empty, "A"));
}

TEST_F(TallyTest, DeltreeOnAnEmptyListReturnsZeroAndWritesNothing) {
  run_settings.debug_trace = true;
  EXPECT_EQ(0, deltree(list_, trace_.stream));
  EXPECT_EQ("", trace());
}

TEST_F(TallyTest, DeltreeEmptiesTheList) {
  add("A", 1);
  add("B", 1);
  EXPECT_EQ(2, deltree(list_, trace_.stream));
  EXPECT_EQ(nullptr, list_.head);
  // The index must forget the destroyed nodes too.
  EXPECT_EQ(0u, list_.index.size());
  // Only now, so that the first list leaves no trace lines. "New list" then shows that head was
  // reset, and "New entry" that the index no longer finds the old B.
  run_settings.debug_trace = true;
  add("A", 7);
  add("B", 1);
  add("A", 1);
  EXPECT_EQ(
      "add_entry(A,7)\nNew list\nadd_entry(B,1)\nNew entry 1\nadd_entry(A,1)\nOld entry 7+1\n",
      trace());
  EXPECT_EQ((Entries{{"A", 8}, {"B", 1}}), entries());
}

TEST_F(TallyTest, ListDestroyedWithoutDeltreeWritesNothing) {
  run_settings.debug_trace = true;
  {
    // A list of its own in an inner scope, since list_ outlives the body of the case: its
    // destructor has to run before the trace is read.
    TallyList list;
    ASSERT_TRUE(add_entry(list, "A", 1, trace_.stream));
    ASSERT_TRUE(add_entry(list, "B", 1, trace_.stream));
  }
  EXPECT_EQ("add_entry(A,1)\nNew list\nadd_entry(B,1)\nNew entry 1\n", trace());
}

TEST_F(TallyTest, ManyNamesKeepOrderAndAreAllFound) {
  constexpr int kNames = 100000;
  std::vector<std::string> names;
  names.reserve(kNames);
  // Lengths from 1 to 24 bytes, so that names share prefixes and word sizes.
  for (int i = 0; i < kNames; ++i) {
    // The number in front keeps the names distinct, whatever padding follows.
    std::string name = std::to_string(i);
    name.append(static_cast<std::size_t>(i % 17), 'x');
    names.push_back(std::move(name));
  }
  for (int i = 0; i < kNames; ++i) add(names[static_cast<std::size_t>(i)], i % 1000);
  // Looked up in the reverse of the order of insertion. A name the index missed would be appended
  // again and make the list longer than names.
  for (int i = kNames - 1; i >= 0; --i) add(names[static_cast<std::size_t>(i)], 1);

  std::size_t at = 0;
  for (const AreaNode* node = list_.head; node != nullptr; node = node->next, ++at) {
    // Stops before names is read past its end if the list is too long; a list that is too short
    // ends the loop quietly and is caught by the count after it.
    ASSERT_LT(at, names.size());
    ASSERT_EQ(names[at], node->entry.name);
    ASSERT_EQ(static_cast<std::int64_t>(at % 1000) + 1, node->entry.count);
  }
  EXPECT_EQ(names.size(), at);

  run_settings.area_filter = true;
  add("not there", 1);
  add(names.back(), 1);
  // Still kNames: the filter dropped the unknown name, and the last one was found, not appended.
  EXPECT_EQ(kNames, deltree(list_, trace_.stream));
}

}  // namespace
