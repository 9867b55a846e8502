#ifndef QUARN_BASE_CGROUP_QUOTA_H_
#define QUARN_BASE_CGROUP_QUOTA_H_

// The CPUs that the cgroup CPU quotas of this process grant it (Linux).
//
// A quota holds a group and every group below it, so the process is held by
// the smallest quota of its own group and of each ancestor up to the root of
// the hierarchy: in cgroup v2 (cpu.max) and in the cpu controller of cgroup
// v1 (cpu.cfs_quota_us over cpu.cfs_period_us); where both are mounted, the
// smaller of the two holds. A part of a CPU counts as a whole one.
//
// The groups are found as the kernel names them: /proc/self/cgroup gives the
// process's group in each hierarchy, /proc/self/mountinfo where each
// hierarchy is mounted and which of its groups the mount shows as its
// directory (in a container that is often the container's own group, not
// the root). A hierarchy that cannot be read or located sets no limit.
//
// Nothing is allocated: paths and lines live in fixed buffers, and a line
// or path too long for those is skipped. Where a group's own path is too
// long, the quotas of its ancestors whose paths fit still count.

#include <cstddef>
#include <string_view>

// A path is followed when it is shorter than this: the buffer that holds it
// keeps a byte for the NUL that ends it.
inline constexpr std::size_t kCgroupPathCapacity = 2048;

// The CPUs that the quota in the text of a cgroup v2 cpu.max file ("max
// 100000", "150000 100000") grants, rounded up; 0 when it sets no limit or
// cannot be read.
std::size_t cpus_from_cpu_max(std::string_view text);

// The same from the texts of the cgroup v1 files cpu.cfs_quota_us ("-1" for
// no limit) and cpu.cfs_period_us.
std::size_t cpus_from_cfs_quota(std::string_view quota, std::string_view period);

enum class CgroupKind {
  kNone,   // not a hierarchy with a CPU quota
  kV1Cpu,  // cgroup v1 with the cpu controller, alone or with others
  kV2,     // the cgroup v2 hierarchy
};

// A cgroup mount from one line of /proc/self/mountinfo. The views point into
// the line and keep its octal escapes ("\040" for a blank).
struct CgroupMount {
  CgroupKind kind;
  std::string_view root;         // the group the mount shows at its mount point
  std::string_view mount_point;
};

// The mount that a mountinfo line describes; kind kNone for any other line.
CgroupMount parse_mountinfo_line(std::string_view line);

// The process's group in the hierarchy of |kind| from the text of
// /proc/self/cgroup ("0::/a/b" for v2, "4:cpu,cpuacct:/a/b" for v1); empty
// when the text names none.
std::string_view cgroup_of_process(std::string_view proc_cgroup, CgroupKind kind);

// The part of |group| below |mount_root|, the root of a mount of its
// hierarchy: "" for the root itself, "/c" for a child c. False when |group|
// does not lie in that root, so the mount does not show it.
bool group_below_mount_root(std::string_view group, std::string_view mount_root,
                            std::string_view* below);

// The CPUs that the smallest quota of the process's groups and their
// ancestors grants; 0 when none is set. The files are read below |root|
// ("/proc/self/cgroup" as |root| + "/proc/self/cgroup", and the mount points
// likewise); the program passes "", tests a directory with a fake tree.
std::size_t cgroup_cpu_limit(std::string_view root);

#endif  // QUARN_BASE_CGROUP_QUOTA_H_
