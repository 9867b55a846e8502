/*
 * Checks how one matching line is parsed, and then what a whole scan leaves behind. The parsing
 * cases hand a text and the place of its phrase straight to parse_log_line. The scan cases write a
 * log to a memory file, run scan_log over it once for each search loop, and compare the list's
 * order and sums, the result and the trace. run_settings is shared by the whole program, so a test
 * sets its switches before it scans. The large logs cross the 4096 areas at which scan_log changes
 * from adding each line at once to gathering batches, so one scan takes both ways.
 */
#include "analysis/log_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "analysis/line_reader.h"
#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"
#include "test_support.h"
#include "base/platform.h"

namespace {

struct LineCase {
  const char* name;
  std::string text;  // a line's text, containing the phrase
  std::string area;
  std::int32_t count;
};

// GoogleTest finds this through the argument's namespace. The suite below has no name generator,
// so its tests are only numbered and this text tells which case failed.
void PrintTo(const LineCase& test_case, std::ostream* out) { *out << test_case.name; }

class ParseLogLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLogLineTest, TakesAreaAndCount) {
  const LineCase& c = GetParam();
  // parse_log_line expects the first occurrence of the phrase, which is what find returns. A case
  // without the phrase must stop here, since npos is no usable offset.
  const std::size_t at = c.text.find(kMessagesPhrase);
  ASSERT_NE(std::string::npos, at);
  const LogRecord record = parse_log_line(c.text, at);
  EXPECT_EQ(c.area, record.area);
  EXPECT_EQ(c.count, record.count);
}

// The count is read from index 6 and the name from 16 characters past the start of the phrase. So
// "123456789" gives 789, and "new messages in C" reads its count from "ssages in C", which has no
// digits and gives 0. Where the phrase ends the text, the name would start one past the end, and
// parse_log_line gives an empty name instead. 4294967298 is 2^32 + 2 and wraps to 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLogLineTest,
    ::testing::Values(
        LineCase{"Plain", "abcdef17 new messages in ALPHA rest", "ALPHA", 17},
        LineCase{"PrefixIsIgnored", "123456789 new messages in A", "A", 789},
        LineCase{"SpacesBeforeCount", "000001   -12 new messages in B", "B", -12},
        LineCase{"PhraseFirstGivesZero", "new messages in C", "C", 0},
        LineCase{"PhraseWithinPrefixGivesZero", "12 new messages in D", "D", 0},
        LineCase{"NoDigits", "000001 many new messages in E", "E", 0},
        LineCase{"PhraseAtEndGivesEmptyName", "000001 5 new messages in", "", 5},
        LineCase{"OnlySeparatorAfterPhrase", "000001 5 new messages in ", "", 5},
        LineCase{"TwoBlanksGiveEmptyName", "000001 5 new messages in  F", "", 5},
        LineCase{"TabSeparatorIsPassedOver", "000001 5 new messages in\tG", "G", 5},
        LineCase{"NameRightAfterPhraseLosesFirstCharacter", "000001 5 new messages inHAREA",
                 "AREA", 5},
        LineCase{"NameEndsAtTab", "000001 5 new messages in H\tx", "H", 5},
        LineCase{"NameEndsAtControlByte", "000001 5 new messages in I\x01x", "I", 5},
        LineCase{"NameEndsAtCarriageReturn", "000001 5 new messages in J\r", "J", 5},
        LineCase{"NameEndsAtUnitSeparator", "000001 5 new messages in J\x1fK", "J", 5},
        LineCase{"CarriageReturnEndsTheCount", "000001 1\r2 new messages in O", "O", 1},
        LineCase{"HighBytesAndDeleteBelongToName", "000001 5 new messages in K\x7f\x80\xff.L",
                 "K\x7f\x80\xff.L", 5},
        LineCase{"FirstOccurrenceCounts", "000001 5 new messages in new messages in M", "new", 5},
        LineCase{"WrappedCount", "000001 4294967298 new messages in N", "N", 2}));

// Each case through each loop of the line reader: the bit walk takes the
// lines that it found in a loop of the scan's own.
class ScanLogTest : public quarn_test::QuarnTest,
                    public ::testing::WithParamInterface<SearchLoop> {
 protected:
  // Follows the list's own links, so the result shows the order in which areas entered as well as
  // their sums.
  std::vector<std::pair<std::string, std::int64_t>> entries() const {
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const AreaNode* node = list_.head; node != nullptr; node = node->next) {
      result.emplace_back(node->entry.name, node->entry.count);
    }
    return result;
  }

  // Adds to list_, which lives as long as the test, so entries made beforehand take part in the
  // scan. The log and its reader are gone on return, so the names that entries() reads afterwards
  // cannot lie in the log's buffers.
  ScanResult scan(const std::string& bytes, std::size_t block = LineReader::kDefaultBlockSize) {
    MemoryFile log(bytes);
    LineReader reader(log.fd(), block, GetParam());
    OutputStream diagnostic(trace_.fd(), nullptr, true);
    return scan_log(reader, list_, diagnostic);
  }

  std::string trace() const { return trace_.bytes(); }

  MemoryFile trace_;
  TallyList list_;
};

// Three lines match: B gets 5 - 2 = 3 and A gets 7, its name ending before the carriage return.
// The last two lines differ from the phrase by a capital letter and by a missing "s", so neither
// counts.
TEST_P(ScanLogTest, SumsPerAreaInFirstSeenOrder) {
  const ScanResult result = scan(
      "000001 5 new messages in B x\n"
      "noise line\n"
      "000002 7 new messages in A\r\n"
      "000003 -2 new messages in B\n"
      "000004 1 New messages in A\n"
      "000005 1 new message in A\n");
  EXPECT_EQ(ScanStatus::kDone, result.status);
  EXPECT_EQ(3, result.matched_lines);
  EXPECT_EQ((std::vector<std::pair<std::string, std::int64_t>>{{"B", 3}, {"A", 7}}), entries());
  EXPECT_EQ("", trace());
}

// Each count is cut to 32 bits, but the sum is kept in 64: three times 2147483647 gives
// 6442450941, while a single 2147483648 has already become INT32_MIN when it is added.
TEST_P(ScanLogTest, SumsBeyond32BitsWhileEachLineWraps) {
  std::string log;
  for (int i = 0; i < 3; ++i) log += "000001 2147483647 new messages in A\n";
  log += "000001 2147483648 new messages in B\n";
  scan(log);
  EXPECT_EQ((std::vector<std::pair<std::string, std::int64_t>>{{"A", 3 * 2147483647LL},
                                                               {"B", INT32_MIN}}),
            entries());
}

TEST_P(ScanLogTest, TraceFramesTheAddEntryLines) {
  run_settings.debug_trace = true;
  // The second matching line has no number before the phrase, so it counts as 0 and still reaches
  // add_entry. The noise line appears neither in the trace nor in the closing count.
  const ScanResult result = scan("000001 5 new messages in A\nnoise\n000002 new messages in A\n");
  EXPECT_EQ(2, result.matched_lines);
  EXPECT_EQ(
      "starting scan\n"
      "add_entry(A,5)\nNew list\n"
      "add_entry(A,0)\nOld entry 5+0\n"
      "scan done, found 2 entries\n",
      trace());
}

TEST_P(ScanLogTest, MatchedLinesCountDroppedAreasToo) {
  run_settings.area_filter = true;
  OutputStream diagnostic(trace_.fd(), nullptr, true);
  // The filter works against areas already listed, so A goes in first. Z is then dropped for its
  // count of 4, while Y enters because its count is 0.
  ASSERT_TRUE(add_entry(list_, "A", 0, diagnostic));
  const ScanResult result = scan(
      "000001 5 new messages in A\n"
      "000002 4 new messages in Z\n"
      "000003 0 new messages in Y\n");
  EXPECT_EQ(3, result.matched_lines);
  EXPECT_EQ((std::vector<std::pair<std::string, std::int64_t>>{{"A", 5}, {"Y", 0}}), entries());
}

TEST_P(ScanLogTest, ReadErrorEndsTheScanWithItsClosingLine) {
  run_settings.debug_trace = true;
  SKIP_ON_WINDOWS("Windows refuses to open a directory as a file");
  TempDir directory;
  // Reading a directory opens well but fails at the first read with EISDIR, so the scan meets its
  // error before any line.
  const int fd = quarn_test::open_directory(directory.path());
  ASSERT_GE(fd, 0);
  {
    // The inner scope ends the reader before its descriptor is closed, and the stream before the
    // trace is read.
    LineReader reader(fd);
    OutputStream diagnostic(trace_.fd(), nullptr, true);
    const ScanResult result = scan_log(reader, list_, diagnostic);
    EXPECT_EQ(ScanStatus::kReadError, result.status);
    EXPECT_EQ(EISDIR, result.read_errno);
  }
  close_descriptor(fd);
  EXPECT_EQ("starting scan\nscan done, found 0 entries\n", trace());
}

TEST_P(ScanLogTest, ManyDistinctAreasKeepTheirOrder) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += "000001 1 new messages in AREA" + std::to_string(i) + "\n";
  for (int i = 0; i < 20000; i += 2) log += "000001 2 new messages in AREA" + std::to_string(i) + "\n";
  // Lines of 31 to 35 bytes do not fit evenly into blocks of 4096, so many of them straddle two
  // blocks. Of the 30000 lines, the first 4096 are added directly and the rest fill 809 batches of
  // 32, leaving 16 lines for the drain after the loop. Without that drain the last even areas
  // would stay at 1.
  scan(log, 4096);
  const auto found = entries();
  ASSERT_EQ(20000u, found.size());
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ("AREA" + std::to_string(i), found[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(i % 2 == 0 ? 3 : 1, found[static_cast<std::size_t>(i)].second);
  }
}

// Past some thousands of areas the lookups go in batches; order,
// sums and repeats within one batch must come out as without them.
TEST_P(ScanLogTest, BatchedLookupsOfALargeListKeepOrderAndSums) {
  constexpr int kAreas = 100000;
  std::string log;
  for (int i = 0; i < kAreas; ++i) log += "000001 1 new messages in A" + std::to_string(i) + "\n";
  // Then each area again, some twice in a row, and a few new ones among them.
  for (int i = 0; i < kAreas; ++i) {
    log += "000001 2 new messages in A" + std::to_string(i) + "\n";
    // The repeat follows its area directly, so both lines mostly fall into one batch. Every third
    // area ends at 1 + 2 + 4 = 7, the others at 1 + 2 = 3.
    if (i % 3 == 0) log += "000001 4 new messages in A" + std::to_string(i) + "\n";
    if (i % 10000 == 0) log += "000001 7 new messages in NEW" + std::to_string(i) + "\n";
  }
  const ScanResult result = scan(log);
  EXPECT_EQ(ScanStatus::kDone, result.status);
  const auto found = entries();
  ASSERT_EQ(static_cast<std::size_t>(kAreas + 10), found.size());
  for (int i = 0; i < kAreas; ++i) {
    ASSERT_EQ("A" + std::to_string(i), found[static_cast<std::size_t>(i)].first);
    ASSERT_EQ(i % 3 == 0 ? 7 : 3, found[static_cast<std::size_t>(i)].second) << i;
  }
  // The new names came up at i = 0, 10000 and so on to 90000, after all A areas were listed, so
  // they follow those in that order.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ("NEW" + std::to_string(k * 10000), found[static_cast<std::size_t>(kAreas + k)].first);
  }
}

TEST_P(ScanLogTest, BatchedLookupsKeepTheTraceInLogOrder) {
  run_settings.debug_trace = true;
  constexpr int kAreas = 70000;
  std::string log;
  std::string expected = "starting scan\n";
  for (int i = 0; i < kAreas; ++i) {
    // Not "A" + std::to_string(i): g++ 12 at -O3 warns of an overlap there
    // that cannot happen (-Wrestrict).
    const std::string name = std::string("A").append(std::to_string(i));
    log += "000001 1 new messages in " + name + "\n";
    expected += "add_entry(" + name + ",1)\n" + (i == 0 ? "New list\n" : "New entry 1\n");
  }
  for (int i = 0; i < 100; ++i) {
    // Steps of 7 name 100 different areas, A0 to A693, so each still stands at 1 when its second
    // line comes.
    const std::string name = std::string("A").append(std::to_string(i * 7));
    log += "000001 2 new messages in " + name + "\n";
    expected += "add_entry(" + name + ",2)\nOld entry 1+2\n";
  }
  // The last batch is only partly full when the log ends, and its lines must be traced before this
  // closing line.
  expected += "scan done, found " + std::to_string(kAreas + 100) + " entries\n";
  scan(log);
  EXPECT_EQ(expected, trace());
}

INSTANTIATE_TEST_SUITE_P(Loops, ScanLogTest,
                         ::testing::Values(SearchLoop::kByDensity, SearchLoop::kSkipSearch,
                                           SearchLoop::kBitWalk),
                         [](const auto& loop) {
                           switch (loop.param) {
                             case SearchLoop::kSkipSearch:
                               return "SkipSearch";
                             case SearchLoop::kBitWalk:
                               return "BitWalk";
                             // Test names within a suite must differ, so another loop added to the
                             // values needs a case of its own.
                             default:
                               return "ByDensity";
                           }
                         });

}  // namespace
