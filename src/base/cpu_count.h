#ifndef QUARN_BASE_CPU_COUNT_H_
#define QUARN_BASE_CPU_COUNT_H_

// How many CPUs this process can keep busy: the CPUs its affinity mask lets
// it run on, fewer where a cgroup CPU quota of its group or of an ancestor
// grants less time than that (on Linux only; cgroup_quota.h).

#include <cstddef>

// cpus_in_affinity() (base/platform.h), lowered to the smallest cgroup quota
// where one is set; at least 1.
std::size_t usable_cpu_count();

#endif  // QUARN_BASE_CPU_COUNT_H_
