#include "base/cpu_count.h"

#include "base/cgroup_quota.h"
#include "base/platform.h"

// The cgroup quota is Linux's; elsewhere the affinity mask alone counts.
#if defined(__linux__) && !defined(QUARN_PORTABLE_POSIX)
#define QUARN_CGROUP_QUOTA 1
#endif

std::size_t usable_cpu_count() {
  std::size_t cpus = cpus_in_affinity();
#ifdef QUARN_CGROUP_QUOTA
  const std::size_t quota = cgroup_cpu_limit("");
  if (quota != 0 && quota < cpus) cpus = quota;
#endif
  return cpus > 0 ? cpus : 1;
}
