#include "run/scan_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/report.h"
#include "compress.h"
#include "memory_file.h"
#include "tally/tally.h"
#include "test_support.h"

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr ScanSizing kSizing{4 * kMiB, kMiB, 32 * kMiB, 256 << 10, 0};
constexpr ScanSizing kFixed{1, 64, 64, 64, 8};

struct PlanCase {
  const char* name;
  std::uint64_t log_size;
  std::size_t cpus;
  ScanSizing sizing;
  ScanPlan expected;
};

class PlanScanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanScanTest, GivesThePlan) {
  const PlanCase& c = GetParam();
  EXPECT_EQ(c.expected, plan_scan(c.log_size, c.cpus, c.sizing));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanScanTest,
    testing::Values(
        PlanCase{"below_the_threshold", 4 * kMiB - 1, 15, kSizing, {1, 0}},
        PlanCase{"empty", 0, 15, kSizing, {1, 0}},
        PlanCase{"one_cpu", 1 << 30, 1, kSizing, {1, 0}},
        PlanCase{"at_the_threshold_smallest_chunks", 4 * kMiB, 15, kSizing, {4, kMiB}},
        PlanCase{"eight_chunks_per_thread", 64 * kMiB, 2, kSizing, {2, 4 * kMiB}},
        PlanCase{"chunks_round_up_to_whole_blocks", 100 * kMiB, 4, kSizing, {4, 3407872}},
        PlanCase{"one_gib_on_7_cpus", 1 << 30, 7, kSizing, {7, 19398656}},
        PlanCase{"one_gib_on_15_cpus", 1 << 30, 15, kSizing, {15, 9175040}},
        PlanCase{"largest_chunks_at_most_the_thread_limit", std::uint64_t{1} << 40, 1000, kSizing,
                 {kMaxScanThreads, 32 * kMiB}},
        PlanCase{"fixed_threads_whatever_the_cpus", 1000, 1, kFixed, {8, 64}},
        PlanCase{"fixed_threads_at_most_one_per_chunk", 130, 1, kFixed, {3, 64}},
        PlanCase{"fixed_threads_one_chunk", 64, 1, kFixed, {1, 0}}),
    [](const testing::TestParamInfo<PlanCase>& param) { return std::string(param.param.name); });

// A log of |areas| areas, each on two lines.
std::string log_of_areas(int areas) {
  std::string log;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < areas; ++i) {
      log += "000000 " + std::to_string(i + round) + " new messages in AREA." + std::to_string(i) +
             " from hub\n";
    }
  }
  return log;
}

struct OnePassCase {
  const char* what;
  int areas;
  // The log compressed in the first format that the build compresses.
  bool compressed;
  std::size_t threads;  // of the report
};

class OnePassReportTest : public quarn_test::QuarnTest {};

// A long list made in one pass (here a log too small for threads, or a
// compressed one) is cut into stretches for the report's threads, and its
// report on them is the one thread's, byte for byte; a short one is
// reported on one thread.
TEST_F(OnePassReportTest, LongListIsReportedOnThreads) {
  // One pass for any plain log; eight report threads, an area a stretch.
  constexpr ScanSizing kOnePass{UINT64_MAX, 64, 64, 64, 8, 1};
  const OnePassCase cases[] = {
      {"plain, 7 areas", 7, false, 1},
      {"plain, 8 areas", 8, false, 8},
      {"plain, 100 areas", 100, false, 8},
      {"compressed, 7 areas", 7, true, 1},
      {"compressed, 100 areas", 100, true, 8},
  };
  const std::vector<TestFormat> formats = available_test_formats();
  for (const OnePassCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.compressed && formats.empty()) continue;
    const std::string log = log_of_areas(c.areas);
    MemoryFile file(c.compressed ? compress(formats.front(), log) : log);
    TallyList list;
    ASSERT_TRUE(list.allocated());
    quarn_test::CapturedStream diagnostic;
    const ScanResult result = scan_log_file(file.fd(), list, diagnostic.stream, kOnePass);
    ASSERT_EQ(ScanStatus::kDone, result.status);
    ASSERT_EQ(c.areas, list.length);
    EXPECT_EQ(c.threads, result.threads);
    EXPECT_EQ(c.threads > 1, covers_in_parts(list.stretches, list.length));
    for (const bool right : {false, true}) {
      run_settings.right_layout = right;
      run_settings.show_totals = true;
      const std::int32_t longest = max_name_length;
      quarn_test::CapturedStream one;
      EXPECT_EQ(list.length, traverse(list, one.stream, 1));
      max_name_length = longest;
      quarn_test::CapturedStream many;
      EXPECT_EQ(list.length, traverse(list, many.stream, result.threads));
      max_name_length = longest;
      EXPECT_EQ(one.flushed_bytes(), many.flushed_bytes());
    }
  }
}

}  // namespace
