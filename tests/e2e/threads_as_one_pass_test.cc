// A log of several MiB, scanned by quarn on all CPUs and on one: both runs
// must write the same bytes and end alike. The log is irregular where the
// chunks of the threads meet: at every MiB a line starts shortly before the
// boundary and goes on past it in pieces, and the log's first line with 0
// of an area that the area list does not name is such a piece.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_diff.h"
#include "child_process.h"
#include "temp_dir.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kLogSize = 6 * kMiB + 12345;

// A line that begins 40 bytes before |boundary| and ends past it in three
// pieces: a Ctrl-Z, then a line with 0 for the new area |name|, then a
// Ctrl-Z and 7 for it.
std::string line_across(std::size_t at, std::size_t boundary, const std::string& name) {
  std::string line = "17:05 1 new messages in L1 ";
  line.append(boundary + 40 > at + line.size() ? boundary + 40 - at - line.size() : 0, 'x');
  return line + "\x1A" "12345 0 new messages in " + name + " x\x1A" "12345 7 new messages in " +
         name + "\n";
}

std::string irregular_log() {
  std::mt19937 random(2212);
  std::string log;
  std::size_t boundary = kMiB;
  bool zeros_of_unlisted = false;  // only from the first boundary's piece on
  int crossings = 0;
  while (log.size() < kLogSize) {
    if (log.size() + 300 > boundary) {
      log += line_across(log.size(), boundary, std::string("NEW").append(std::to_string(crossings++)));
      boundary += kMiB;
      zeros_of_unlisted = true;
      continue;
    }
    const auto kind = random() % 40;
    const bool listed = random() % 3 == 0;
    const std::string area = std::string(listed ? "L" : "U").append(std::to_string(random() % 50));
    int count = static_cast<int>(random() % 100) - 10;
    if (!listed && count == 0 && !zeros_of_unlisted) count = 3;
    const std::string line =
        std::string("17:05 ").append(std::to_string(count)).append(" new messages in ").append(area);
    switch (kind) {
      case 0:
        // Its second piece, of the 510-character limit, holds the phrase.
        log += std::string(510, 'z') + line + "\r\n";
        break;
      case 1:
        log += line + "\x1A" + line + "\n";  // a Ctrl-Z inside the line
        break;
      case 2:
        log += line + "\r\r\n";
        break;
      case 3:
        log += "noise without the phrase\n";
        break;
      default:
        log += line + (kind % 2 == 0 ? " trailing\n" : "\n");
    }
  }
  return log;
}

std::string area_list() {
  std::string list;
  for (int i = 0; i < 50; ++i) list.append("L").append(std::to_string(i)).append("\n");
  return list;
}

struct Run {
  const char* name;
  std::vector<std::string> arguments;
};

// Printed by gtest when a run fails.
void PrintTo(const Run& run, std::ostream* os) { *os << run.name; }

class ThreadsAsOnePass : public testing::TestWithParam<Run> {
 protected:
  static void SetUpTestSuite() {
    directory_ = new TempDir;
    ASSERT_TRUE(write_file(directory_->file("x.log"), irregular_log()));
    ASSERT_TRUE(write_file(directory_->file("l.lst"), area_list()));
  }
  static void TearDownTestSuite() {
    delete directory_;
    directory_ = nullptr;
  }

  static TempDir* directory_;
};

TempDir* ThreadsAsOnePass::directory_ = nullptr;

TEST_P(ThreadsAsOnePass, SameBytes) {
#ifndef __linux__
  GTEST_SKIP() << "the child's CPUs are chosen on Linux only";
#elif defined(QUARN_E2E_PORTABLE_POSIX)
  GTEST_SKIP() << "the portable build counts the CPUs online, whatever the child may use";
#endif
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one CPU: no threads to compare";
  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = GetParam().arguments;
  options.directory = directory_->path();
  options.error = StreamSetup::kMerged;
  const ChildResult all_cpus = run_child(options);
  options.one_cpu = true;
  const ChildResult one_cpu = run_child(options);
  ASSERT_EQ("exit 0", one_cpu.describe_end());
  EXPECT_EQ(one_cpu.describe_end(), all_cpus.describe_end());
  EXPECT_TRUE(same_bytes("2>&1 output on all CPUs", one_cpu.output, all_cpus.output));
}

INSTANTIATE_TEST_SUITE_P(
    Quarn, ThreadsAsOnePass,
    testing::Values(Run{"totals", {"x.log", "-t"}}, Run{"right", {"x.log", "-r"}},
                    Run{"area_list_totals", {"-al.lst", "x.log", "-t"}},
                    Run{"area_list_right_totals", {"-al.lst", "x.log", "-r", "-t"}}),
    [](const testing::TestParamInfo<Run>& param) { return std::string(param.param.name); });

}  // namespace
