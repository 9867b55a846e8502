#include "base/cgroup_quota.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace {

TEST(CgroupQuota, CgroupV2CpuMax) {
  struct Case {
    const char* text;
    std::size_t cpus;
  };
  const Case cases[] = {
      {"max 100000\n", 0},        // no limit
      {"200000 100000\n", 2},
      {"150000 100000\n", 2},     // a part of a CPU is worth a thread
      {"50000 100000", 1},
      {"100000 100000", 1},
      {"1600000 100000\n", 16},
      {"", 0},
      {"garbage", 0},
      {"-1 100000", 0},
      {"100000 0", 0},
      {"100000", 0},              // no period
      {"12x 100000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cpus, cpus_from_cpu_max(c.text)) << c.text;
}

TEST(CgroupQuota, CgroupV1CfsQuota) {
  EXPECT_EQ(0u, cpus_from_cfs_quota("-1\n", "100000\n"));
  EXPECT_EQ(3u, cpus_from_cfs_quota("300000\n", "100000\n"));
  EXPECT_EQ(1u, cpus_from_cfs_quota("20000\n", "100000\n"));
  EXPECT_EQ(0u, cpus_from_cfs_quota("", ""));
  EXPECT_EQ(0u, cpus_from_cfs_quota("300000", "0"));
}

TEST(CgroupQuota, ParsesMountinfoLines) {
  struct Case {
    const char* line;
    CgroupKind kind;
    const char* root;
    const char* mount_point;
  };
  const Case cases[] = {
      {"42 23 0:39 / /sys/fs/cgroup/unified rw,relatime shared:6 - cgroup2 cgroup2 rw",
       CgroupKind::kV2, "/", "/sys/fs/cgroup/unified"},
      {"33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu", CgroupKind::kV1Cpu,
       "/", "/sys/fs/cgroup/cpu"},
      {"33 32 0:30 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro master:1 shared:2 - cgroup cgroup "
       "rw,cpu,cpuacct",
       CgroupKind::kV1Cpu, "/docker/abc", "/sys/fs/cgroup/cpu,cpuacct"},
      // Other controllers whose names begin like "cpu" hold no quota.
      {"34 32 0:31 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct", CgroupKind::kNone,
       "/", "/sys/fs/cgroup/cpuacct"},
      {"35 32 0:32 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset", CgroupKind::kNone, "/",
       "/sys/fs/cgroup/cpuset"},
      {"32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755", CgroupKind::kNone,
       "/", "/sys/fs/cgroup"},
      // The file system type counts, not the name of the source.
      {"50 23 0:40 / /mnt/x rw - tmpfs cgroup2 rw", CgroupKind::kNone, "/", "/mnt/x"},
      {"50 23 0:40 / /mnt/my\\040groups rw - cgroup2 none rw", CgroupKind::kV2, "/",
       "/mnt/my\\040groups"},
      {"", CgroupKind::kNone, "", ""},
      {"33 32 0:30 / /sys/fs/cgroup/cpu rw cgroup cgroup rw,cpu", CgroupKind::kNone, "/",
       "/sys/fs/cgroup/cpu"},  // no separator
  };
  for (const Case& c : cases) {
    const CgroupMount mount = parse_mountinfo_line(c.line);
    EXPECT_EQ(c.kind, mount.kind) << c.line;
    EXPECT_EQ(c.root, mount.root) << c.line;
    EXPECT_EQ(c.mount_point, mount.mount_point) << c.line;
  }
}

TEST(CgroupQuota, FindsTheGroupOfTheProcess) {
  const char* const hybrid =
      "9:name=systemd:/user.slice\n4:memory:/m\n2:cpuacct:/acct\n1:cpu,cpuacct:/a/b\n0::/v2/g\n";
  struct Case {
    const char* text;
    CgroupKind kind;
    const char* group;
  };
  const Case cases[] = {
      {hybrid, CgroupKind::kV2, "/v2/g"},
      {hybrid, CgroupKind::kV1Cpu, "/a/b"},
      {"0::/\n", CgroupKind::kV2, "/"},
      {"0::/\n", CgroupKind::kV1Cpu, ""},
      {"2:cpuacct:/x\n3:cpuset:/y\n", CgroupKind::kV1Cpu, ""},
      {"5:cpu:/with:colon", CgroupKind::kV1Cpu, "/with:colon"},  // no line feed at the end
      {"1:name=x:/n\n", CgroupKind::kV2, ""},
      {"", CgroupKind::kV2, ""},
      {"garbage\n0::/g\n", CgroupKind::kV2, "/g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.group, cgroup_of_process(c.text, c.kind)) << c.text;
  }
}

TEST(CgroupQuota, PlacesTheGroupBelowTheMountRoot) {
  struct Case {
    const char* group;
    const char* mount_root;
    bool shown;
    const char* below;
  };
  const Case cases[] = {
      {"/", "/", true, ""},
      {"/a/b", "/", true, "/a/b"},
      {"/docker/abc", "/docker/abc", true, ""},  // a container's own group as its root
      {"/docker/abc/sub", "/docker/abc", true, "/sub"},
      {"/docker/abcd", "/docker/abc", false, ""},  // a prefix of a name is no ancestor
      {"/other", "/docker/abc", false, ""},
      {"/", "/docker/abc", false, ""},
      {"/../sibling", "/", false, ""},  // outside the cgroup namespace
      {"/a/../../x", "/", false, ""},
  };
  for (const Case& c : cases) {
    std::string_view below = "unset";
    EXPECT_EQ(c.shown, group_below_mount_root(c.group, c.mount_root, &below)) << c.group;
    if (c.shown) {
      EXPECT_EQ(c.below, below) << c.group;
    }
  }
}

// A fake root with /proc/self and the cgroup mounts under it: the files of
// the tree, by path below the root, and the limit that they set.
struct TreeCase {
  const char* name;
  std::string cgroup;     // /proc/self/cgroup
  std::string mountinfo;  // /proc/self/mountinfo
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t cpus;
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.name; }

class CgroupTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CgroupTreeTest, SetsTheSmallestLimit) {
  const TempDir root;
  std::vector<std::pair<std::string, std::string>> files = GetParam().files;
  files.emplace_back("/proc/self/cgroup", GetParam().cgroup);
  files.emplace_back("/proc/self/mountinfo", GetParam().mountinfo);
  for (const auto& [path, text] : files) {
    const std::filesystem::path full = root.path() + path;
    std::filesystem::create_directories(full.parent_path());
    ASSERT_TRUE(write_file(full.string(), text)) << full;
  }
  EXPECT_EQ(GetParam().cpus, cgroup_cpu_limit(root.path()));
}

const std::string kHybridMounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime shared:1 - cgroup cgroup rw,cpu\n"
    "34 32 0:31 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "42 23 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string kV2Mount = "29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
const std::string kUnlimited = "-1\n";
const std::string kPeriod = "100000\n";

// A mountinfo of many mounts, far more than one read brings, with lines too
// long to follow among them, and the cgroup mount last, without a line feed.
std::string long_mountinfo() {
  std::string mounts;
  for (int i = 0; i < 400; ++i) {
    mounts += std::to_string(100 + i) + " 23 0:99 / /mnt/disk" + std::to_string(i) +
              " rw - ext4 /dev/vdb rw\n";
    if (i % 100 == 0) mounts += "1 2 0:1 / /" + std::string(9000, 'x') + " rw - cgroup2 c rw\n";
  }
  return mounts + "29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw";
}

// A /proc/self/cgroup of many hierarchies with long groups, longer than 4
// KiB, whose v2 line "0::/ab" starts 4091 bytes in: a read that stops at 4
// KiB has "0::/a" of it.
std::string long_proc_cgroup() {
  const std::size_t start = 4091;
  std::string lines;
  for (int hierarchy = 1; start - lines.size() > 400; ++hierarchy) {
    lines += std::to_string(hierarchy) + ":name=h" + std::to_string(hierarchy) + ":/" +
             std::string(300, 'p') + "\n";
  }
  const std::string head = "99:name=last:/";
  lines += head + std::string(start - lines.size() - head.size() - 1, 'q') + "\n";
  return lines + "0::/ab\n1:cpu:/\n";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CgroupTreeTest,
    ::testing::Values(
        TreeCase{"NoQuotaAnywhere",
                 "1:cpu:/a\n0::/a\n",
                 kHybridMounts,
                 {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", kUnlimited},
                  {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", kUnlimited},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/unified/a/cpu.max", "max 100000\n"}},
                 0},
        TreeCase{"OwnGroupOfV1HalfACpu",
                 "1:cpu:/a/b\n0::/\n",
                 kHybridMounts,
                 {{"/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "50000\n"},
                  {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", kPeriod}},
                 1},
        // A quota holds the groups below it, also where theirs is larger or unset.
        TreeCase{"SmallestOfTheAncestors",
                 "1:cpu:/a/b/c\n0::/\n",
                 kHybridMounts,
                 {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", kUnlimited},
                  {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "300000\n"},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "200000\n"},
                  {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu/a/b/c/cpu.cfs_quota_us", kUnlimited},
                  {"/sys/fs/cgroup/cpu/a/b/c/cpu.cfs_period_us", kPeriod}},
                 2},
        TreeCase{"QuotaAtTheMountPoint",
                 "1:cpu:/a\n0::/\n",
                 kHybridMounts,
                 {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
                  {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", kPeriod}},
                 4},
        TreeCase{"V2Ancestor",
                 "0::/user.slice/app\n",
                 kV2Mount,
                 {{"/sys/fs/cgroup/user.slice/cpu.max", "150000 100000\n"},
                  {"/sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}},
                 2},
        TreeCase{"SmallerOfV1AndV2",
                 "1:cpu:/a\n0::/b\n",
                 kHybridMounts,
                 {{"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "300000\n"},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/unified/b/cpu.max", "100000 100000\n"}},
                 1},
        // In a container the mount shows the container's group as its root:
        // the group is found below that root, and nothing above the mount
        // point is read.
        TreeCase{"MountRootIsTheContainersGroup",
                 "1:cpu,cpuacct:/docker/abc/job\n0::/\n",
                 "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup "
                 "rw,cpu,cpuacct\n",
                 {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", kUnlimited},
                  {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "200000\n"},
                  {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", kPeriod},
                  {"/sys/fs/cgroup/cpu.cfs_quota_us", "100000\n"},
                  {"/sys/fs/cgroup/cpu.cfs_period_us", kPeriod}},
                 2},
        TreeCase{"GroupOutsideTheMountRoot",
                 "1:cpu:/elsewhere\n0::/\n",
                 "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n",
                 {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
                  {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", kPeriod}},
                 0},
        // The first mount that shows the group counts, not a later one.
        TreeCase{"FirstMountThatShowsTheGroup",
                 "1:cpu:/a\n0::/\n",
                 "30 23 0:30 /other /mnt/x rw - cgroup cgroup rw,cpu\n"
                 "33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                 "34 32 0:30 / /mnt/y rw - cgroup cgroup rw,cpu\n",
                 {{"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "300000\n"},
                  {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", kPeriod},
                  {"/mnt/y/a/cpu.cfs_quota_us", "100000\n"},
                  {"/mnt/y/a/cpu.cfs_period_us", kPeriod}},
                 3},
        TreeCase{"EscapedMountPoint",
                 "0::/g\n",
                 "29 23 0:26 / /mnt/my\\040cgroups rw - cgroup2 cgroup2 rw\n",
                 {{"/mnt/my cgroups/g/cpu.max", "50000 100000\n"}},
                 1},
        TreeCase{"LongMountinfo", "0::/g\n", long_mountinfo(),
                 {{"/sys/fs/cgroup/g/cpu.max", "250000 100000\n"}}, 3},
        TreeCase{"GroupLineFarIntoALongFile", long_proc_cgroup(), kV2Mount,
                 {{"/sys/fs/cgroup/a/cpu.max", "100000 100000\n"},
                  {"/sys/fs/cgroup/ab/cpu.max", "300000 100000\n"}},
                 3},
        TreeCase{"NoMounts", "0::/g\n", "", {{"/sys/fs/cgroup/g/cpu.max", "50000 100000\n"}},
                 0},
        TreeCase{"NoGroups", "", kV2Mount, {{"/sys/fs/cgroup/cpu.max", "50000 100000\n"}}, 0}));

// A group below /sys/fs/cgroup of the fake root |root| whose cpu.max has a
// path of |length| bytes, in names of at most 200 bytes; empty when the
// root itself is too long for it.
std::string group_with_path_length(const std::string& root, std::size_t length) {
  const std::size_t fixed = root.size() + std::strlen("/sys/fs/cgroup") + std::strlen("/cpu.max");
  if (length < fixed + 300) return {};
  std::size_t left = length - fixed;
  std::string group;
  for (char name = 'a'; left > 250; ++name, left -= 201) group += "/" + std::string(200, name);
  return group + "/" + std::string(left - 1, 'z');
}

// Paths one byte either side of the buffer: one that leaves room for the
// NUL after it is read, one that fills the buffer or more is not (and
// nothing that may lie past the buffer is read for it), and its ancestors,
// whose paths are shorter, still are.
TEST(CgroupQuota, FollowsAPathThatLeavesRoomForItsEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "no cgroups on Windows, whose plain paths end far sooner";
#endif
  struct Case {
    int beyond_buffer;  // the path's length less the buffer's
    bool parent_quota;
    std::size_t cpus;
  };
  const Case cases[] = {
      {-2, false, 3}, {-1, false, 3}, {0, false, 0}, {1, false, 0},
      {-1, true, 1},  {0, true, 1},   {1, true, 1},
  };
  for (const Case& c : cases) {
    const TempDir root;
    const std::size_t length = static_cast<std::size_t>(
        static_cast<long>(kCgroupPathCapacity) + c.beyond_buffer);
    const std::string group = group_with_path_length(root.path(), length);
    if (group.empty()) {
      GTEST_SKIP() << "the temporary directory's path is too long: " << root.path();
    }
    const std::string directory = root.path() + "/sys/fs/cgroup" + group;
    ASSERT_EQ(length, directory.size() + std::strlen("/cpu.max"));
    std::filesystem::create_directories(directory);
    ASSERT_TRUE(write_file(directory + "/cpu.max", "300000 100000\n")) << directory;
    if (c.parent_quota) {
      const std::string parent = directory.substr(0, directory.rfind('/'));
      ASSERT_TRUE(write_file(parent + "/cpu.max", "100000 100000\n"));
    }
    std::filesystem::create_directories(root.path() + "/proc/self");
    ASSERT_TRUE(write_file(root.path() + "/proc/self/cgroup", "0::" + group + "\n"));
    ASSERT_TRUE(write_file(root.path() + "/proc/self/mountinfo", kV2Mount));
    EXPECT_EQ(c.cpus, cgroup_cpu_limit(root.path()))
        << c.beyond_buffer << " bytes beyond the buffer, parent quota " << c.parent_quota;
  }
}

TEST(CgroupQuota, MissingFilesSetNoLimit) {
  const TempDir root;
  EXPECT_EQ(0u, cgroup_cpu_limit(root.path()));
}

}  // namespace
