#include "analysis/parallel_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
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

using Entries = std::vector<std::pair<std::string, std::int64_t>>;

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

class ParallelScanTest : public quarn_test::QuarnTest {
 protected:
  Outcome scan(const std::string& log, const std::vector<std::string>& listed,
               const std::vector<std::uint64_t>* nominal_starts) {
    quarn_test::TempFile file(log);
    const int fd = open_for_reading(file.c_str());
    EXPECT_GE(fd, 0);
    max_name_length = 0;
    TallyList list;
    for (const std::string& name : listed) EXPECT_TRUE(add_entry(list, name, 0, trace_.stream));
    ScanResult result;
    if (nominal_starts == nullptr) {
      LineReader reader(fd);
      result = scan_log(reader, list, trace_.stream);
    } else {
      result = scan_log_in_shares(fd, nominal_starts->data(), nominal_starts->size(), list,
                                  trace_.stream);
    }
    close_descriptor(fd);
    Outcome outcome{result.status, result.matched_lines, {}, max_name_length};
    for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
      outcome.entries.emplace_back(node->entry.name, node->entry.count);
    }
    return outcome;
  }

  quarn_test::CapturedStream trace_;
};

// Pieces of log text that change how lines are read, also where they stand
// at a share boundary.
const char* const kPieces[] = {
    "17:05 5 new messages in ALPHA\n", "17:05 -3 new messages in BETA x\n",
    "17:05 0 new messages in GAMMA\n", "17:05 12 new messages in DELTA\r\n",
    "noise line\n", "\n", "\r", "\r\r\n", "\x1A", "\0", "17:05 7 new messages in EPS",
    "17:05 2147483647 new messages in ALPHA\n", "17:05 0 new messages in BETA\n",
};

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

TEST_F(ParallelScanTest, SharesGiveTheResultOfOnePass) {
  std::mt19937 random(1220);
  for (int round = 0; round < 300; ++round) {
    run_settings.area_filter = round % 3 == 0;
    const std::vector<std::string> listed =
        run_settings.area_filter ? std::vector<std::string>{"BETA"} : std::vector<std::string>{};
    const std::string log = random_log(random);
    std::vector<std::uint64_t> starts = {0};
    const std::size_t shares = 2 + random() % 12;
    for (std::size_t i = 1; i < shares; ++i) {
      starts.push_back(starts.back() + 1 + random() % 97);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(scan(log, listed, nullptr), scan(log, listed, &starts));
  }
}

// Areas by the ten thousand, spread over all shares, with and without an
// area list.
TEST_F(ParallelScanTest, ManyAreasMergeAsOnePass) {
  std::string log;
  for (int i = 0; i < 90000; ++i) {
    const int area = (i * 7919) % 70000;
    log += "17:05 " + std::to_string(i % 5) + " new messages in A" + std::to_string(area) + "\n";
  }
  std::vector<std::uint64_t> starts;
  for (std::uint64_t i = 0; i < 6; ++i) starts.push_back(i * (log.size() / 6));
  for (const bool filter : {false, true}) {
    run_settings.area_filter = filter;
    const std::vector<std::string> listed = {"A5", "A69999", "NOT.IN.LOG"};
    const Outcome outcome = scan(log, listed, &starts);
    EXPECT_EQ(scan(log, listed, nullptr), outcome);
    EXPECT_LT(filter ? 1000u : 70000u, outcome.entries.size());
  }
}

// Two shares whose lines name new areas nearly every time give up for one
// pass, which must still give the result of one pass.
TEST_F(ParallelScanTest, FewSharesOfNewAreasGiveWayToOnePass) {
  std::string log;
  for (int i = 0; i < 150000; ++i) {
    log += "17:05 " + std::to_string(i % 3) + " new messages in N" + std::to_string(i) + "\n";
  }
  const std::vector<std::uint64_t> starts = {0, log.size() / 2};
  EXPECT_EQ(scan(log, {}, nullptr), scan(log, {}, &starts));
}

TEST_F(ParallelScanTest, ACtrlZAtTheStartOfAShareEndsTheFile) {
  const std::string log =
      "17:05 1 new messages in A\n"
      "\x1A" "17:05 2 new messages in B\n"
      "17:05 4 new messages in C\n";
  const std::vector<std::uint64_t> starts = {0, 20, 40};
  const Outcome outcome = scan(log, {}, &starts);
  EXPECT_EQ(scan(log, {}, nullptr), outcome);
  EXPECT_EQ(1, outcome.matched_lines);
}

TEST_F(ParallelScanTest, AReadErrorEndsTheScan) {
  SKIP_ON_WINDOWS("Windows refuses to open a directory as a file");
  TempDir directory;
  const int fd = quarn_test::open_directory(directory.path());
  ASSERT_GE(fd, 0);
  TallyList list;
  const std::uint64_t starts[] = {0, 100, 200};
  const ScanResult result = scan_log_in_shares(fd, starts, 3, list, trace_.stream);
  close_descriptor(fd);
  EXPECT_EQ(ScanStatus::kReadError, result.status);
  EXPECT_EQ(EISDIR, result.read_errno);
}

}  // namespace
