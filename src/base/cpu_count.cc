#include "base/cpu_count.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Beyond this the mask is not worth asking for; a CPU count this large only
// lifts the limit of threads, which the scan caps far lower anyway.
constexpr int kMostCpus = 1 << 16;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// A decimal number of at most 18 digits, the whole text; -1 otherwise.
std::int64_t parse_count(std::string_view text) {
  if (text.empty() || text.size() > 18) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::size_t cpus_of_quota(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<std::size_t>((quota + period - 1) / period);
}

// The first bytes of a small file; empty when it cannot be read.
std::string_view read_small_file(const char* path, char (&buffer)[64]) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {};
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got > 0 ? std::string_view(buffer, static_cast<std::size_t>(got)) : std::string_view();
}

struct CfsQuotaFiles {
  const char* quota;
  const char* period;
};

// Where cgroup v1 mounts the cpu controller, alone or with cpuacct.
constexpr CfsQuotaFiles kCfsQuotaFiles[] = {
    {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "/sys/fs/cgroup/cpu/cpu.cfs_period_us"},
    {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us"},
};

std::size_t cpus_of_cgroup_quota() {
  char text[64];
  char period[64];
  if (const std::size_t cpus = cpus_from_cpu_max(read_small_file("/sys/fs/cgroup/cpu.max", text))) {
    return cpus;
  }
  for (const CfsQuotaFiles& files : kCfsQuotaFiles) {
    const std::size_t cpus = cpus_from_cfs_quota(read_small_file(files.quota, text),
                                                 read_small_file(files.period, period));
    if (cpus != 0) return cpus;
  }
  return 0;
}

}  // namespace

std::size_t cpus_from_cpu_max(std::string_view text) {
  text = trim(text);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::string_view quota = text.substr(0, blank);
  if (quota == "max") return 0;
  return cpus_of_quota(parse_count(quota), parse_count(trim(text.substr(blank + 1))));
}

std::size_t cpus_from_cfs_quota(std::string_view quota, std::string_view period) {
  return cpus_of_quota(parse_count(trim(quota)), parse_count(trim(period)));
}

std::size_t cpus_in_affinity() {
  for (int cpus = 1024; cpus <= kMostCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<std::size_t>(count) : 1;
    }
    CPU_FREE(set);
    // A mask too small for the kernel's CPUs gives EINVAL: try a larger one.
    if (errno != EINVAL) return 1;
  }
  return 1;
}

std::size_t usable_cpu_count() {
  std::size_t cpus = cpus_in_affinity();
  const std::size_t quota = cpus_of_cgroup_quota();
  if (quota != 0 && quota < cpus) cpus = quota;
  return cpus > 0 ? cpus : 1;
}
