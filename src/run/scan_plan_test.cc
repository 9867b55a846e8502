#include "run/scan_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint64_t> plan(std::uint64_t size, std::size_t cpus, const ShareSizing& sizing) {
  std::uint64_t starts[kMaxShares];
  const std::size_t shares = plan_shares(size, cpus, sizing, starts);
  return std::vector<std::uint64_t>(starts, starts + shares);
}

constexpr ShareSizing kSizing{4 << 20, 2 << 20, false};
constexpr std::uint64_t kMiB = 1 << 20;

TEST(PlanShares, OnePassBelowTheThresholdOrOnOneCpu) {
  EXPECT_EQ(std::vector<std::uint64_t>{0}, plan(4 * kMiB - 1, 15, kSizing));
  EXPECT_EQ(std::vector<std::uint64_t>{0}, plan(1 << 30, 1, kSizing));
  EXPECT_EQ(std::vector<std::uint64_t>{0}, plan(0, 15, kSizing));
}

TEST(PlanShares, OneSharePerCpuWithinTheSmallestShare) {
  EXPECT_EQ((std::vector<std::uint64_t>{0, 2 * kMiB}), plan(4 * kMiB, 15, kSizing));
  EXPECT_EQ((std::vector<std::uint64_t>{0, 3 * kMiB}), plan(6 * kMiB, 2, kSizing));
  const std::vector<std::uint64_t> starts = plan(1 << 30, 15, kSizing);
  ASSERT_EQ(15u, starts.size());
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(i * ((1u << 30) / 15), starts[i]);
  EXPECT_EQ(kMaxShares, plan(std::uint64_t{1} << 40, 1000, kSizing).size());
}

TEST(PlanShares, FixedSharesWhateverTheCpus) {
  constexpr ShareSizing kFixed{1, 64, true};
  EXPECT_EQ((std::vector<std::uint64_t>{0, 64, 128}), plan(130, 1, kFixed));
  EXPECT_EQ(std::vector<std::uint64_t>{0}, plan(0, 1, kFixed));
  EXPECT_EQ(kMaxShares, plan(1 << 20, 2, kFixed).size());
}

}  // namespace
