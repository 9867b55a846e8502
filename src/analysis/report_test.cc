/*
 * Checks the report writer byte for byte: a test builds a tally list through add_entry, sets the
 * layout in run_settings, runs traverse into a captured stream and compares the text.
 * Parameterized tables cover layouts, counts and names, and each case runs once directly and once
 * on threads over a list cut into stretches. max_name_length is shared state: filling the list
 * raises it and each traverse adds 2, so a test that reports twice on the same list has to put it
 * back or expect wider lines. The later tests cover that widening, a failing stream and large
 * lists.
 */
#include "analysis/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"
#include "test_support.h"
#include "base/platform.h"

namespace {

// An area and the counts added for it, one add_entry call each.
struct Area {
  std::string name;
  // Needs at least one count: with none, fill adds no area, while the layout test expects as many
  // areas back as the case lists.
  std::vector<std::int32_t> counts;
};

struct ReportCase {
  const char* name;
  std::vector<Area> areas;
  bool right_layout;
  bool show_totals;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class ReportTest : public quarn_test::QuarnTest {
 protected:
  // Counts for one name add up in one entry, so {"LONGNAME", {100, 20}} reports 120. A failed
  // assertion leaves only this function, not the test that called it.
  void fill(const std::vector<Area>& areas) {
    for (const Area& area : areas) {
      for (std::int32_t count : area.counts) {
        ASSERT_TRUE(add_entry(list_, area.name, count, ignored_.stream));
      }
    }
  }

  // Cuts the list into stretches, as the scan on threads does: of the
  // given sizes in turn, the last one cut short.
  void cut_into_stretches(const std::vector<std::size_t>& sizes) {
    // Sizes are reused in a cycle: five nodes with sizes {1, 2} give stretches of 1, 2, 1 and 1,
    // the last cut short. The sizes must not be empty, for the modulo, and each must be above
    // zero, since a zero would make the decrement of left wrap around.
    std::vector<ListStretch> cut;
    std::size_t at = 0;
    std::size_t left = 0;
    for (const AreaNode* node = list_.head; node != nullptr; node = node->next) {
      if (left == 0) {
        cut.push_back(ListStretch{node, 0});
        left = sizes[at++ % sizes.size()];
      }
      // Counted node by node rather than taken from sizes, so a last stretch that is cut short
      // still holds its true length.
      ++cut.back().nodes;
      --left;
    }
    list_.stretches.each.reset(new ListStretch[cut.size()]);
    std::copy(cut.begin(), cut.end(), list_.stretches.each.get());
    list_.stretches.count = cut.size();
    // The total is that of the list as it stands now. Nodes added afterwards belong to no stretch,
    // and the two lengths then differ.
    list_.stretches.nodes = list_.length;
  }

  // The report on |threads| threads, with max_name_length as it was.
  std::string report_on(std::size_t threads) {
    // traverse widens max_name_length by 2 for good. Without putting it back, a second dotted
    // report of the same list would have two more dots on each line and could not be compared with
    // the first.
    const std::int32_t longest = max_name_length;
    quarn_test::CapturedStream result;
    EXPECT_EQ(list_.length, traverse(list_, result.stream, threads));
    max_name_length = longest;
    return result.flushed_bytes();
  }

  // The report of the list, of |lines| areas, is the same on one thread
  // and on several, in every layout.
  void expect_threads_write_the_bytes_of_one(std::size_t lines) {
    for (const bool right : {false, true}) {
      run_settings.right_layout = right;
      run_settings.show_totals = true;
      const std::string one = report_on(1);
      // The totals block adds two line feeds to those of the areas, one for the empty line and one
      // for the total: 300 areas give 302.
      ASSERT_EQ(lines + 2, static_cast<std::size_t>(std::count(one.begin(), one.end(), '\n')));
      for (const std::size_t threads : {std::size_t{2}, std::size_t{7}, std::size_t{64}}) {
        const std::string many = report_on(threads);
        // Sizes go first, and the texts are compared inside EXPECT_TRUE, so that a mismatch does
        // not print two reports of thousands of lines.
        ASSERT_EQ(one.size(), many.size()) << threads << " threads";
        EXPECT_TRUE(one == many) << threads << " threads";
      }
    }
  }

  TallyList list_;
  // Takes whatever add_entry writes, which keeps it out of the bytes that are compared.
  quarn_test::CapturedStream ignored_;
  quarn_test::CapturedStream result_;
};

class ReportLayoutTest : public ReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportLayoutTest, WritesTheReport) {
  const ReportCase& c = GetParam();
  fill(c.areas);
  run_settings.right_layout = c.right_layout;
  run_settings.show_totals = c.show_totals;
  // With no thread count given, traverse runs on one thread and writes straight from the list. The
  // returned number matches the case's size only if its names are distinct, as a repeated name
  // would share an entry.
  EXPECT_EQ(static_cast<std::int64_t>(c.areas.size()), traverse(list_, result_.stream));
  EXPECT_EQ(c.expected, result_.flushed_bytes());
}

TEST_P(ReportLayoutTest, WritesTheSameReportOnThreads) {
  const ReportCase& c = GetParam();
  fill(c.areas);
  run_settings.right_layout = c.right_layout;
  run_settings.show_totals = c.show_totals;
  // One node a stretch makes even a two-area case pass through separate texts that must be joined
  // in list order.
  cut_into_stretches({1});
  EXPECT_EQ(c.expected, report_on(3));
}

constexpr bool kDotted = false;
constexpr bool kRight = true;
constexpr bool kNoTotals = false;
constexpr bool kTotals = true;

// The longest name has 8 bytes, so the width is 10: ABC gets seven dots and LONGNAME two.
const std::vector<Area> kExample{{"ABC", {5}}, {"LONGNAME", {100, 20}}};
constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReportLayoutTest,
    ::testing::Values(
        ReportCase{"Dotted", kExample, kDotted, kNoTotals, "ABC....... 5\nLONGNAME.. 120\n"},
        ReportCase{"Right", kExample, kRight, kNoTotals,
                   "        5 ABC\n      120 LONGNAME\n"},
        ReportCase{"DottedWithTotals", kExample, kDotted, kTotals,
                   "ABC....... 5\nLONGNAME.. 120\n\nTotal 125 messages in 2 areas\n"},
        ReportCase{"RightWithTotals", kExample, kRight, kTotals,
                   "        5 ABC\n      120 LONGNAME\n\nTotal 125 messages in 2 areas\n"},
        ReportCase{"EmptyList", {}, kDotted, kNoTotals, ""},
        ReportCase{"EmptyListRight", {}, kRight, kNoTotals, ""},
        ReportCase{"EmptyListWithTotals", {}, kDotted, kTotals, "\nTotal 0 messages in 0 areas\n"},
        ReportCase{"EmptyListRightWithTotals", {}, kRight, kTotals,
                   "\nTotal 0 messages in 0 areas\n"}));

// The right layout pads counts to nine characters, sign included: 123456789 and -12345678 fill the
// field exactly, and 1234567890 is written whole and pushes its name along. Sums and totals leave
// 32 bits separately: UP is 3 * 2147483647 = 6442450941, while TotalBeyond32Bits has small enough
// sums that total 4294967296.
INSTANTIATE_TEST_SUITE_P(
    Counts, ReportLayoutTest,
    ::testing::Values(
        ReportCase{"ZeroDotted", {{"A", {0}}}, kDotted, kTotals,
                   "A.. 0\n\nTotal 0 messages in 1 areas\n"},
        ReportCase{"ZeroRight", {{"A", {0}}}, kRight, kNoTotals, "        0 A\n"},
        ReportCase{"NegativeDotted", {{"A", {-5}}, {"BB", {3}}}, kDotted, kTotals,
                   "A... -5\nBB.. 3\n\nTotal -2 messages in 2 areas\n"},
        ReportCase{"NegativeRight", {{"A", {-5}}, {"BB", {3}}}, kRight, kTotals,
                   "       -5 A\n        3 BB\n\nTotal -2 messages in 2 areas\n"},
        ReportCase{"FieldWidthRight",
                   {{"A", {123456789}}, {"B", {-12345678}}, {"C", {1234567890}},
                    {"D", {-123456789}}, {"E", {kMin}}, {"F", {kMax}}},
                   kRight, kNoTotals,
                   "123456789 A\n-12345678 B\n1234567890 C\n-123456789 D\n-2147483648 E\n"
                   "2147483647 F\n"},
        ReportCase{"WideCountsDotted", {{"A", {1234567890}}, {"B", {kMin}}}, kDotted, kNoTotals,
                   "A.. 1234567890\nB.. -2147483648\n"},
        ReportCase{"SumsBeyond32BitsDotted", {{"UP", {kMax, kMax, kMax}}, {"DOWN", {kMin, kMin}}},
                   kDotted, kTotals,
                   "UP.... 6442450941\nDOWN.. -4294967296\n\n"
                   "Total 2147483645 messages in 2 areas\n"},
        ReportCase{"SumsBeyond32BitsRight", {{"UP", {kMax, kMax, kMax}}, {"DOWN", {kMin, kMin}}},
                   kRight, kTotals,
                   "6442450941 UP\n-4294967296 DOWN\n\nTotal 2147483645 messages in 2 areas\n"},
        ReportCase{"TotalBeyond32Bits", {{"A", {kMax}}, {"B", {kMax}}, {"C", {2}}}, kRight,
                   kTotals,
                   "2147483647 A\n2147483647 B\n        2 C\n\n"
                   "Total 4294967296 messages in 3 areas\n"},
        ReportCase{"NegativeTotalBeyond32Bits", {{"A", {kMin}}, {"B", {kMin}}, {"C", {-1}}},
                   kDotted, kTotals,
                   "A.. -2147483648\nB.. -2147483648\nC.. -1\n\n"
                   "Total -4294967297 messages in 3 areas\n"}));

// Width is counted in bytes, not characters: the two-byte name \xc3\xa9 sets it to 4, so Z gets
// three dots. An empty name is an area like the others and becomes dots alone.
INSTANTIATE_TEST_SUITE_P(
    Names, ReportLayoutTest,
    ::testing::Values(
        ReportCase{"LongestNameGetsTwoDots", {{"ABCDE", {1}}, {"ABCD", {2}}, {"A", {3}}}, kDotted,
                   kNoTotals, "ABCDE.. 1\nABCD... 2\nA...... 3\n"},
        ReportCase{"EmptyNameGetsOnlyDots", {{"", {1}}, {"AB", {2}}}, kDotted, kNoTotals,
                   ".... 1\nAB.. 2\n"},
        ReportCase{"OnlyTheEmptyName", {{"", {4}}}, kDotted, kNoTotals, ".. 4\n"},
        ReportCase{"EmptyNameRight", {{"", {4}}}, kRight, kNoTotals, "        4 \n"},
        ReportCase{"NamesAreBytes", {{"\xc3\xa9", {1}}, {"\x7f\xff", {2}}, {"Z", {3}}}, kDotted,
                   kNoTotals, "\xc3\xa9.. 1\n\x7f\xff.. 2\nZ... 3\n"},
        ReportCase{"RightLayoutDoesNotAlignNames", {{"LONGNAME", {1}}, {"A", {22}}}, kRight,
                   kNoTotals, "        1 LONGNAME\n       22 A\n"}));

// An area and sums added to it in one step each: a large one stands for the
// billions of log lines it would take.
struct WideArea {
  std::string name;
  std::vector<std::int64_t> sums;
};

struct WideReportCase {
  const char* name;
  std::vector<WideArea> areas;
  bool right_layout;
  std::string expected;
};

void PrintTo(const WideReportCase& c, std::ostream* out) { *out << c.name; }

class WideReportTest : public ReportTest, public ::testing::WithParamInterface<WideReportCase> {};

TEST_P(WideReportTest, WritesEverySumInFull) {
  const WideReportCase& c = GetParam();
  for (const WideArea& area : c.areas) {
    // The zero count creates the entry and raises max_name_length without changing the sum. The
    // 64-bit sums then go in through add_to_entry, since the counts given to add_entry here are
    // 32-bit.
    ASSERT_TRUE(add_entry(list_, area.name, 0, ignored_.stream));
    AreaRecord* record = list_.index.find(area.name, list_.index.hash(area.name));
    ASSERT_NE(nullptr, record);
    for (const std::int64_t sum : area.sums) ASSERT_TRUE(add_to_entry(list_, record->node, sum));
  }
  run_settings.right_layout = c.right_layout;
  run_settings.show_totals = true;
  EXPECT_EQ(static_cast<std::int64_t>(c.areas.size()), traverse(list_, result_.stream));
  EXPECT_EQ(c.expected, result_.flushed_bytes());
  // Undoes the widening by the traverse above. report_on only restores the value it finds, so
  // without this the dotted cases would come out two dots wider on threads.
  max_name_length -= 2;
  cut_into_stretches({1});
  EXPECT_EQ(c.expected, report_on(2));
}

constexpr std::int64_t kMax64 = INT64_MAX;
constexpr std::int64_t kMin64 = INT64_MIN;
// 4,294,967,296 lines of +2147483647, 4 more, then 4 of -2147483648.
const std::vector<WideArea> kPastTheLimitAndBack{
    {"A", {9223372032559808512LL, kMax, kMax, kMax, kMax, kMin, kMin, kMin, kMin}}};
// A is 2^64 - 2 and B is -2^63 - 1, both outside 64 signed bits, yet their total, 2^63 - 3, fits
// again. A total built from clipped or wrapped sums would show.
const std::vector<WideArea> kBeyondInt64{{"A", {kMax64, kMax64}}, {"B", {kMin64, -1}}};

// The first two cases end within 64 bits but pass 9223372041149743100 on the way, above INT64_MAX.
// In the last two each sum fits and only the total, 2^64 or -2^64, does not.
INSTANTIATE_TEST_SUITE_P(
    BeyondInt64, WideReportTest,
    ::testing::Values(
        WideReportCase{"PastTheLimitAndBackDotted", kPastTheLimitAndBack, kDotted,
                       "A.. 9223372032559808508\n\nTotal 9223372032559808508 messages in 1 areas\n"},
        WideReportCase{"PastTheLimitAndBackRight", kPastTheLimitAndBack, kRight,
                       "9223372032559808508 A\n\nTotal 9223372032559808508 messages in 1 areas\n"},
        WideReportCase{"SumsDotted", kBeyondInt64, kDotted,
                       "A.. 18446744073709551614\nB.. -9223372036854775809\n\n"
                       "Total 9223372036854775805 messages in 2 areas\n"},
        WideReportCase{"SumsRight", kBeyondInt64, kRight,
                       "18446744073709551614 A\n-9223372036854775809 B\n\n"
                       "Total 9223372036854775805 messages in 2 areas\n"},
        WideReportCase{"TotalOnly", {{"A", {kMax64}}, {"B", {kMax64}}, {"C", {2}}}, kRight,
                       "9223372036854775807 A\n9223372036854775807 B\n        2 C\n\n"
                       "Total 18446744073709551616 messages in 3 areas\n"},
        WideReportCase{"NegativeTotalOnly", {{"A", {kMin64}}, {"B", {kMin64}}}, kDotted,
                       "A.. -9223372036854775808\nB.. -9223372036854775808\n\n"
                       "Total -18446744073709551616 messages in 2 areas\n"}));

TEST_F(ReportTest, WidthComesFromMaxNameLength) {
  fill({{"A", {1}}});
  // Overrides the 1 that the name gave: 5 + 2 makes a width of 7, so A gets six dots although no
  // name is that long.
  max_name_length = 5;
  traverse(list_, result_.stream);
  EXPECT_EQ("A...... 1\n", result_.flushed_bytes());
}

// Both reports land in one stream: the width is 5 for the first and 7 for the second, hence two
// dots and then four.
TEST_F(ReportTest, WidensMaxNameLengthByTwoForGood) {
  fill({{"ABC", {1}}});
  ASSERT_EQ(3, max_name_length);
  traverse(list_, result_.stream);
  EXPECT_EQ(5, max_name_length);
  traverse(list_, result_.stream);
  EXPECT_EQ(7, max_name_length);
  EXPECT_EQ("ABC.. 1\nABC.... 1\n", result_.flushed_bytes());
}

// The right layout does not use the width, but traverse widens it before any line is written.
TEST_F(ReportTest, RightLayoutWidensMaxNameLengthToo) {
  run_settings.right_layout = true;
  fill({{"ABC", {1}}});
  traverse(list_, result_.stream);
  EXPECT_EQ(5, max_name_length);
}

TEST_F(ReportTest, EmptyListWidensMaxNameLength) {
  traverse(list_, result_.stream);
  EXPECT_EQ(2, max_name_length);
}

TEST_F(ReportTest, LeavesTheListAsItWas) {
  // B before A, so a report that sorted the list in place would be noticed.
  fill({{"B", {2}}, {"A", {-1}}});
  traverse(list_, result_.stream);
  ASSERT_NE(nullptr, list_.head);
  EXPECT_STREQ("B", list_.head->entry.name);
  EXPECT_EQ(2, list_.head->entry.count);
  EXPECT_STREQ("A", list_.head->next->entry.name);
  EXPECT_EQ(-1, list_.head->next->entry.count);
}

TEST_F(ReportTest, FailedStreamStillVisitsEveryEntry) {
  run_settings.show_totals = true;
  fill({{"A", {1}}, {"B", {2}}, {"C", {3}}});
  SKIP_ON_WINDOWS("no /dev/full");
  const int full = quarn_test::open_device_full();
  ASSERT_GE(full, 0);
  {
    // Writes to /dev/full fail for lack of space. traverse does not stop for that and still
    // returns 3. The inner block destroys the stream before its descriptor is closed.
    OutputStream result(full, nullptr, true);
    EXPECT_EQ(3, traverse(list_, result));
    EXPECT_TRUE(result.failed());
  }
  close_descriptor(full);
  EXPECT_EQ(3, max_name_length);
}

TEST_F(ReportTest, ManyAreasAreAllWritten) {
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    // Starting at 100000 keeps the number at six digits, so the names are equally long and each
    // line has exactly two dots.
    const std::string name = "AREA" + std::to_string(100000 + i);
    fill({{name, {i}}});
    expected += name + ".. " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(20000, traverse(list_, result_.stream));
  const std::string got = result_.flushed_bytes();
  ASSERT_EQ(expected.size(), got.size());
  EXPECT_TRUE(expected == got);
}

// Thousands of areas in stretches of uneven sizes, with a sum beyond 64
// bits among them.
TEST_F(ReportTest, ThreadsWriteTheBytesOfOneThread) {
  for (int i = 0; i < 9000; ++i) {
    std::string name = "A";
    // 100003 is prime, so the 9000 products leave distinct remainders and no two areas merge. The
    // names come unsorted and in different lengths, and i = 0 gives the A0 looked up below.
    name += std::to_string(i * 7919 % 100003);
    fill({{name, {i % 5 == 0 ? -i : i}}});
  }
  AreaRecord* record = list_.index.find("A0", list_.index.hash("A0"));
  ASSERT_NE(nullptr, record);
  ASSERT_TRUE(add_to_entry(list_, record->node, INT64_MAX));
  ASSERT_TRUE(add_to_entry(list_, record->node, INT64_MAX));
  // One cycle of sizes takes 4812 nodes. The second reaches 4096 with 3484 left, so the list ends
  // in a stretch cut short, the ninth.
  cut_into_stretches({1, 700, 3, 4096, 12});
  expect_threads_write_the_bytes_of_one(9000);
}

// Many more stretches than a round of 64 threads has texts for: every
// round keeps to its texts (under AddressSanitizer, one more overflows
// them), and the report is that of one thread.
TEST_F(ReportTest, RoundsOfManyThreadsKeepToTheirTexts) {
  for (int i = 0; i < 300; ++i) fill({{std::string("R").append(std::to_string(i)), {i}}});
  cut_into_stretches({1, 2});
  // Two stretches take three nodes, so 300 areas make 200 stretches.
  ASSERT_EQ(200u, list_.stretches.count);
  expect_threads_write_the_bytes_of_one(300);
}

// A line longer than the result stream's buffer, which one thread writes
// in pieces.
TEST_F(ReportTest, ThreadsWriteALongerLineThanTheBufferAsOneThread) {
  // The long name also sets the width, so in the dotted layout the lines of A and C are padded
  // beyond the buffer size too.
  fill({{"A", {1}}, {std::string(OutputStream::kBufferSize + 100, 'L'), {2}}, {"C", {3}}});
  cut_into_stretches({1});
  expect_threads_write_the_bytes_of_one(3);
}

// Stretches that no longer cover the whole list are left alone.
TEST_F(ReportTest, StretchesShortOfTheListAreNotUsed) {
  fill({{"A", {1}}, {"B", {2}}, {"C", {3}}});
  cut_into_stretches({1});
  // The list now has 4 nodes and the stretches still count 3. Formatting by stretches would lose
  // the line of D.
  fill({{"D", {4}}});
  EXPECT_EQ("A.. 1\nB.. 2\nC.. 3\nD.. 4\n", report_on(4));
}

}  // namespace
