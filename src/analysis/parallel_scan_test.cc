#include "analysis/parallel_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "analysis/line_reader.h"
#include "analysis/log_scan.h"
#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"
#include "temp_dir.h"
#include "test_support.h"
#include "base/platform.h"

namespace {

// Each area's name and its exact sum in decimal.
using Entries = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  ScanStatus status;
  std::int64_t matched_lines;
  Entries entries;
  std::int32_t longest_name;

  bool operator==(const Outcome& other) const {
    return status == other.status && matched_lines == other.matched_lines &&
           entries == other.entries && longest_name == other.longest_name;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "status " << static_cast<int>(outcome.status) << ", " << outcome.matched_lines
      << " lines, longest " << outcome.longest_name << ":";
  for (const auto& entry : outcome.entries) out << " " << entry.first << "=" << entry.second;
  return out;
}

// How a test scans: in one pass, or in chunks of |chunk_size| bytes on
// |threads| threads, reading through |read|.
struct Scan {
  std::size_t threads;
  std::uint64_t chunk_size;
  std::size_t block_size = 64;
  ReadAtFunction read = read_at;
  std::int64_t extra_size = 0;  // the size the scan is told, beyond the file's
  std::uint64_t text_start = 0;  // where the text starts, after a mark
};

const Scan kOnePass{1, 64};

// Stretches of the list for the report: few nodes each, so that a small log
// has many.
constexpr std::size_t kStretchNodes = 3;

// The list's length is its nodes, and its stretches, where it has any,
// follow one another from its head over the whole of it.
void expect_length_and_stretches_hold(const TallyList& list) {
  std::int64_t length = 0;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) ++length;
  EXPECT_EQ(length, list.length);
  const ListStretches& stretches = list.stretches;
  if (stretches.count == 0) return;
  EXPECT_EQ(list.length, stretches.nodes);
  const AreaNode* node = list.head;
  for (std::size_t i = 0; i < stretches.count; ++i) {
    ASSERT_EQ(node, stretches.each[i].first) << "stretch " << i;
    ASSERT_GE(stretches.each[i].nodes, 1u);
    ASSERT_LE(stretches.each[i].nodes, kStretchNodes);
    for (std::size_t n = 0; n < stretches.each[i].nodes; ++n) {
      ASSERT_NE(nullptr, node) << "stretch " << i;
      node = node->next;
    }
  }
  EXPECT_EQ(nullptr, node);
}

class ParallelScanTest : public quarn_test::QuarnTest {
 protected:
  Outcome scan(const std::string& log, const std::vector<std::string>& listed, const Scan& how,
               std::int64_t first_count = 0) {
    quarn_test::TempFile file(log);
    const int fd = open_for_reading(file.c_str());
    EXPECT_GE(fd, 0);
    max_name_length = 0;
    TallyList list;
    for (const std::string& name : listed) EXPECT_TRUE(add_entry(list, name, 0, trace_.stream));
    if (list.head != nullptr) list.head->entry.count = first_count;
    const ScanResult result =
        scan_log_in_chunks(fd, log.size() + static_cast<std::uint64_t>(how.extra_size),
                           ChunkedScan{how.threads, how.chunk_size, how.block_size, how.read,
                                       kStretchNodes, how.text_start},
                           list, trace_.stream);
    close_descriptor(fd);
    expect_length_and_stretches_hold(list);
    last_stretches_ = list.stretches.count;
    if (last_stretches_ != 0) {
      EXPECT_GE(result.threads, 2u);
      EXPECT_LE(result.threads, how.threads);
    }
    Outcome outcome{result.status, result.matched_lines, {}, max_name_length};
    if (result.status == ScanStatus::kReadError) outcome.matched_lines = result.read_errno;
    for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
      char digits[kDecimalBufferSize];
      outcome.entries.emplace_back(node->entry.name,
                                   std::string(format_decimal(entry_sum(list, *node), digits)));
    }
    return outcome;
  }

  quarn_test::CapturedStream trace_;
  std::size_t last_stretches_ = 0;  // of the list of the last scan
};

// Pieces of log text that change how lines are read, also where they stand
// at a share boundary.
const char* const kPieces[] = {
    "17:05 5 new messages in ALPHA\n", "17:05 -3 new messages in BETA x\n",
    "17:05 0 new messages in GAMMA\n", "17:05 12 new messages in DELTA\r\n",
    "noise line\n", "\n", "\r", "\r\r\n", "\x1A", "\0", "17:05 7 new messages in EPS",
    "17:05 2147483647 new messages in ALPHA\n", "17:05 0 new messages in BETA\n",
};

// |lines| lines of 64 areas in turn.
std::string random_log_of_areas(int lines) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    log += "17:05 " + std::to_string(i % 7) + " new messages in A" + std::to_string(i % 64) + "\n";
  }
  return log;
}

std::string random_log(std::mt19937& random) {
  std::string log;
  const std::size_t pieces = random() % 80;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t kind = random() % (sizeof kPieces / sizeof kPieces[0] + 1);
    if (kind == sizeof kPieces / sizeof kPieces[0]) {
      log.append(400 + random() % 300, 'x');  // a line beyond 510 characters
    } else if (kPieces[kind][0] == '\0') {
      log.push_back('\0');
    } else {
      log += kPieces[kind];
    }
  }
  return log;
}

TEST_F(ParallelScanTest, ChunksGiveTheResultOfOnePass) {
  std::mt19937 random(1220);
  for (int round = 0; round < 300; ++round) {
    run_settings.area_filter = round % 3 == 0;
    const std::vector<std::string> listed =
        run_settings.area_filter ? std::vector<std::string>{"BETA"} : std::vector<std::string>{};
    const std::string log = random_log(random);
    const Scan chunks{2 + random() % 6, 1 + random() % 97};
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(scan(log, listed, kOnePass), scan(log, listed, chunks));
  }
}

// A text after a UTF-8 mark, in chunks, gives what one pass of the text
// alone gives: the first chunk starts after the mark, and the first line
// with it.
TEST_F(ParallelScanTest, ATextAfterItsMarkAsOnePassOfTheTextAlone) {
  std::mt19937 random(2512);
  for (int round = 0; round < 60; ++round) {
    run_settings.area_filter = round % 3 == 0;
    const std::vector<std::string> listed =
        run_settings.area_filter ? std::vector<std::string>{"BETA"} : std::vector<std::string>{};
    const std::string text = "17:05 9 new messages in ALPHA\n" + random_log(random);
    Scan chunks{2 + random() % 6, 4 + random() % 97};
    chunks.text_start = 3;
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(scan(text, listed, kOnePass), scan("\xEF\xBB\xBF" + text, listed, chunks));
  }
}

// Areas by the ten thousand, spread over all chunks, with and without an
// area list.
TEST_F(ParallelScanTest, ManyAreasAsOnePass) {
  std::string log;
  for (int i = 0; i < 90000; ++i) {
    const int area = (i * 7919) % 70000;
    log += "17:05 " + std::to_string(i % 5) + " new messages in A" + std::to_string(area) + "\n";
  }
  for (const bool filter : {false, true}) {
    run_settings.area_filter = filter;
    const std::vector<std::string> listed = {"A5", "A69999", "NOT.IN.LOG"};
    const Outcome outcome = scan(log, listed, Scan{6, 4096, 4096});
    // The report of the threads' list can be made on threads too.
    EXPECT_LT(1u, last_stretches_);
    EXPECT_EQ(scan(log, listed, kOnePass), outcome);
    EXPECT_LT(filter ? 1000u : 70000u, outcome.entries.size());
  }
}

// A list gets stretches for its report from eight stretches' worth of
// areas on; a shorter one is reported on one thread.
TEST_F(ParallelScanTest, StretchesFromEightStretchesOfAreasOn) {
  for (const std::size_t areas : {8 * kStretchNodes - 1, 8 * kStretchNodes}) {
    std::string log;
    for (std::size_t i = 0; i < 40 * areas; ++i) {
      log += "17:05 1 new messages in A" + std::to_string(i % areas) + "\n";
    }
    const Outcome outcome = scan(log, {}, Scan{4, 256});
    EXPECT_EQ(areas == 8 * kStretchNodes, last_stretches_ != 0) << areas << " areas";
    EXPECT_EQ(scan(log, {}, kOnePass), outcome);
  }
}

// Two threads whose lines name a new area nearly every time.
TEST_F(ParallelScanTest, TwoThreadsOfNewAreasAsOnePass) {
  std::string log;
  for (int i = 0; i < 150000; ++i) {
    log += "17:05 " + std::to_string(i % 3) + " new messages in N" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(scan(log, {}, kOnePass), scan(log, {}, Scan{2, 1 << 16, 4096}));
}

TEST_F(ParallelScanTest, ACtrlZAtTheStartOfAChunkEndsTheFile) {
  const std::string log =
      "17:05 1 new messages in A\n"
      "\x1A" "17:05 2 new messages in B\n"
      "17:05 4 new messages in C\n";
  const Outcome outcome = scan(log, {}, Scan{3, 20});
  EXPECT_EQ(scan(log, {}, kOnePass), outcome);
  EXPECT_EQ(1, outcome.matched_lines);
}

TEST_F(ParallelScanTest, AReadErrorEndsTheScan) {
  SKIP_ON_WINDOWS("Windows refuses to open a directory as a file");
  TempDir directory;
  const int fd = quarn_test::open_directory(directory.path());
  ASSERT_GE(fd, 0);
  TallyList list;
  const ScanResult result =
      scan_log_in_chunks(fd, 300, ChunkedScan{3, 100, 64, read_at}, list, trace_.stream);
  close_descriptor(fd);
  EXPECT_EQ(ScanStatus::kReadError, result.status);
  EXPECT_EQ(EISDIR, result.read_errno);
}

// Reads that cover this offset fail with EIO, as on a bad sector.
std::uint64_t failing_offset = 0;

std::int64_t read_failing_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  if (offset <= failing_offset && failing_offset - offset < size) {
    errno = EIO;
    return -1;
  }
  return read_at(fd, buffer, size, offset);
}

// Lines of 64 bytes, in chunks of four blocks of 256 bytes: |ctrl_z_line|
// (-1 for none) begins with a Ctrl-Z, and reads of |failing_line| fail.
struct ReadErrorCase {
  const char* name;
  int failing_line;
  int ctrl_z_line;
  ScanStatus expected;
};

class ReadErrorTest : public ParallelScanTest,
                      public testing::WithParamInterface<ReadErrorCase> {};

TEST_P(ReadErrorTest, AsOnePass) {
  const ReadErrorCase& c = GetParam();
  std::string log;
  for (int i = 0; i < 64; ++i) {
    std::string line = "17:05 " + std::to_string(i) + " new messages in A" + std::to_string(i % 5);
    line.resize(63, ' ');
    if (i == c.ctrl_z_line) line[0] = '\x1A';
    log += line;
    log += '\n';
  }
  failing_offset = static_cast<std::uint64_t>(c.failing_line) * 64 + 10;
  const Outcome chunks = scan(log, {}, Scan{4, 1024, 256, read_failing_at});
  const Outcome one_pass = scan(log, {}, Scan{1, 1024, 256, read_failing_at});
  EXPECT_EQ(c.expected, chunks.status);
  EXPECT_EQ(one_pass.status, chunks.status);
  // A failed read ends the run before the report, which the list is for.
  if (chunks.status == ScanStatus::kReadError) {
    EXPECT_EQ(EIO, chunks.matched_lines);
  } else {
    EXPECT_EQ(one_pass, chunks);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadErrorTest,
    testing::Values(
        // Line 37 lies in the second block of chunk 2, not at its start.
        ReadErrorCase{"inside_a_middle_chunk", 37, -1, ScanStatus::kReadError},
        ReadErrorCase{"inside_the_last_chunk", 62, -1, ScanStatus::kReadError},
        ReadErrorCase{"inside_the_first_chunk", 9, -1, ScanStatus::kReadError},
        // A Ctrl-Z at the start of a line ends the file before the error.
        ReadErrorCase{"after_a_ctrl_z_in_an_earlier_chunk", 37, 20, ScanStatus::kDone},
        ReadErrorCase{"after_a_ctrl_z_earlier_in_its_chunk", 45, 33, ScanStatus::kDone},
        // ... but not after it.
        ReadErrorCase{"before_a_ctrl_z_in_a_later_chunk", 37, 50, ScanStatus::kReadError}),
    [](const testing::TestParamInfo<ReadErrorCase>& param) { return std::string(param.param.name); });

// A file that ends before the size the scan began with: chunks past its end
// find nothing, and the last line is read as one pass reads it.
TEST_F(ParallelScanTest, AFileShorterThanItsSizeAsOnePass) {
  const std::string log = random_log_of_areas(2000) + "17:05 3 new messages in LAST";
  Scan shorter{4, 1024, 256};
  shorter.extra_size = 10000;
  const Outcome outcome = scan(log, {}, shorter);
  EXPECT_EQ(ScanStatus::kDone, outcome.status);
  EXPECT_EQ(scan(log, {}, kOnePass), outcome);
}

// Where a running sum could reach the int64 limits, one pass decides, and
// keeps the sum exact past them.
TEST_F(ParallelScanTest, ASumNearTheLimitAsOnePass) {
  run_settings.area_filter = true;
  std::string log;
  for (int i = 0; i < 200; ++i) log += "17:05 2147483647 new messages in BIG\n";
  const std::int64_t near_limit = INT64_MAX - 100;
  const Outcome outcome = scan(log, {"BIG"}, Scan{4, 1024, 256}, near_limit);
  EXPECT_EQ(scan(log, {"BIG"}, kOnePass, near_limit), outcome);
  ASSERT_EQ(1u, outcome.entries.size());
  // INT64_MAX - 100 + 200 * 2147483647
  EXPECT_EQ("9223372466351505107", outcome.entries[0].second);
}

}  // namespace

namespace {

// Reads of the first chunk, of 1,024 bytes, wait until the later chunks
// have been read, so that the areas of the first chunk are met last.
std::int64_t read_first_chunk_late(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  if (offset < 1024) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return read_at(fd, buffer, size, offset);
}

// Every chunk of 1,024 bytes names the same areas, a few of them with 0:
// only the first chunk's lines decide their order.
std::string log_of_areas_in_every_chunk() {
  std::string log;
  for (int i = 0; i < 400; ++i) {
    const int area = (i * 37) % 23;
    std::string line = "17:05 " + std::to_string(area % 4 == 0 ? 0 : 1 + i % 9) +
                       " new messages in Z" + std::to_string(area) + "\n";
    log += line;
  }
  return log;
}

TEST_F(ParallelScanTest, AreasOfAFirstChunkReadLastComeFirst) {
  const std::string log = log_of_areas_in_every_chunk();
  for (const bool filter : {false, true}) {
    run_settings.area_filter = filter;
    const std::vector<std::string> listed = {"Z5"};
    SCOPED_TRACE(filter ? "with the area list" : "without");
    const Outcome late = scan(log, listed, Scan{4, 1024, 256, read_first_chunk_late});
    EXPECT_EQ(scan(log, listed, kOnePass), late);
    EXPECT_LT(filter ? 2u : 20u, late.entries.size());
  }
}

// The records of the area list are the caller's, where they lie, when the
// threads' list is taken and when one pass decides instead; a list of a
// million names is then never copied.
TEST_F(ParallelScanTest, TheAreaListsRecordsStayWhereTheyAre) {
  run_settings.area_filter = true;
  std::string log;
  for (int i = 0; i < 300; ++i) {
    log += "17:05 " + std::to_string(i % 3) + " new messages in L" + std::to_string(i % 7) + "\n";
  }
  for (const std::int64_t first_count : {std::int64_t{0}, INT64_MAX - 10}) {
    SCOPED_TRACE(first_count == 0 ? "the threads decide" : "one pass decides");
    quarn_test::TempFile file(log);
    const int fd = open_for_reading(file.c_str());
    ASSERT_GE(fd, 0);
    TallyList list;
    std::vector<const AreaNode*> listed;
    for (const std::string name : {"L1", "L4", "NONE"}) {
      ASSERT_TRUE(add_entry(list, name, 0, trace_.stream));
      listed.push_back(list.tail);
    }
    list.head->entry.count = first_count;
    const ScanResult result = scan_log_in_chunks(
        fd, log.size(), ChunkedScan{4, 1024, 256, read_at, kStretchNodes}, list, trace_.stream);
    close_descriptor(fd);
    ASSERT_EQ(ScanStatus::kDone, result.status);
    EXPECT_EQ(first_count == 0 ? 4u : 1u, result.threads);
    const AreaNode* node = list.head;
    for (const AreaNode* before : listed) {
      ASSERT_EQ(before, node);
      EXPECT_EQ(node, &list.index.find(node->entry.name, list.index.hash(node->entry.name))->node);
      node = node->next;
    }
  }
}

}  // namespace
