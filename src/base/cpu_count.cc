#include "base/cpu_count.h"

#include <cstdint>

#include "base/platform.h"

// The cgroup quota is Linux's; elsewhere the affinity mask alone counts.
#if defined(__linux__) && !defined(QUARN_PORTABLE_POSIX)
#define QUARN_CGROUP_QUOTA 1
#endif

namespace {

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

#ifdef QUARN_CGROUP_QUOTA

// The first bytes of a small file; empty when it cannot be read.
std::string_view read_small_file(const char* path, char (&buffer)[64]) {
  const int fd = open_for_reading(path);
  if (fd < 0) return {};
  const std::int64_t got = read_some(fd, buffer, sizeof buffer);
  close_descriptor(fd);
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

#else

std::size_t cpus_of_cgroup_quota() { return 0; }

#endif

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

std::size_t usable_cpu_count() {
  std::size_t cpus = cpus_in_affinity();
  const std::size_t quota = cpus_of_cgroup_quota();
  if (quota != 0 && quota < cpus) cpus = quota;
  return cpus > 0 ? cpus : 1;
}
