/*
 * Pins the calling thread to one CPU and checks that both counts fall to 1, then restores the mask
 * and checks that the usable count lies between 1 and the size of that mask.
 */
#include "base/cpu_count.h"

#include "base/platform.h"

#include <gtest/gtest.h>

#if defined(__linux__) && !defined(QUARN_PORTABLE_POSIX)
#include <sched.h>
#endif

namespace {

// The count follows the affinity mask: pinned to one CPU, the thread has one.
TEST(CpuCount, FollowsTheAffinityMask) {
#if !defined(__linux__) || defined(QUARN_PORTABLE_POSIX)
  GTEST_SKIP() << "the mask is Linux's; elsewhere the count is of the CPUs online";
#else
  cpu_set_t saved;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof saved, &saved));
  const std::size_t all = cpus_in_affinity();
  EXPECT_EQ(static_cast<std::size_t>(CPU_COUNT(&saved)), all);

  std::size_t first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1u, cpus_in_affinity());
  EXPECT_EQ(1u, usable_cpu_count());
  // The mask belongs to the thread and would outlast this test, so it is put back before the last
  // checks.
  ASSERT_EQ(0, sched_setaffinity(0, sizeof saved, &saved));

  EXPECT_GE(usable_cpu_count(), 1u);
  EXPECT_LE(usable_cpu_count(), all);
#endif
}

}  // namespace
