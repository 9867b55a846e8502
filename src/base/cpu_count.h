#ifndef QUARN_BASE_CPU_COUNT_H_
#define QUARN_BASE_CPU_COUNT_H_

// How many CPUs this process can keep busy: the CPUs its affinity mask lets
// it run on, fewer where a cgroup CPU quota grants less time than that
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us and cpu.cfs_period_us; on
// Linux only).

#include <cstddef>
#include <string_view>

// The CPUs that the quota in the text of a cgroup v2 cpu.max file ("max
// 100000", "150000 100000") grants, rounded up; 0 when it sets no limit or
// cannot be read.
std::size_t cpus_from_cpu_max(std::string_view text);

// The same from the texts of the cgroup v1 files cpu.cfs_quota_us ("-1" for
// no limit) and cpu.cfs_period_us.
std::size_t cpus_from_cfs_quota(std::string_view quota, std::string_view period);

// cpus_in_affinity() (base/platform.h), lowered to a cgroup quota where one
// is set; at least 1.
std::size_t usable_cpu_count();

#endif  // QUARN_BASE_CPU_COUNT_H_
