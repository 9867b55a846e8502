#include "run/scan_plan.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
