#include "base/cgroup_quota.h"

#include <cstdint>
#include <cstring>

#include "base/platform.h"

namespace {

// Group paths are short, and the buffers stay small enough for a run on a
// stack of 64 KiB.
constexpr std::size_t kPathCapacity = kCgroupPathCapacity;
// A mountinfo line holds two paths and some options; longer ones are skipped.
constexpr std::size_t kLineCapacity = 2 * kPathCapacity + 512;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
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

// The smaller of two limits, where 0 is none.
std::size_t tighter(std::size_t a, std::size_t b) {
  if (a == 0) return b;
  return b != 0 && b < a ? b : a;
}

// The |index|-th field of |text| split at |separator|; empty past the last.
std::string_view field(std::string_view text, char separator, std::size_t index) {
  for (; index > 0; --index) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return {};
    text.remove_prefix(at + 1);
  }
  return text.substr(0, text.find(separator));
}

// True when the comma-separated |list| holds |word| itself.
bool has_word(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Some of a file's bytes into |buffer|, from where |fd| stands; 0 at its end
// or on an error.
std::size_t read_more(int fd, char* buffer, std::size_t capacity) {
  const std::int64_t got = read_some(fd, buffer, capacity);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The first bytes of a small file, as many as |buffer| holds; empty when it
// cannot be read. Files of /proc and /sys may come in several reads.
template <std::size_t kCapacity>
std::string_view read_small_file(const char* path, char (&buffer)[kCapacity]) {
  const int fd = open_for_reading(path);
  if (fd < 0) return {};
  std::size_t size = 0;
  while (size < kCapacity) {
    const std::size_t got = read_more(fd, buffer + size, kCapacity - size);
    if (got == 0) break;
    size += got;
  }
  close_descriptor(fd);
  return std::string_view(buffer, size);
}

// Calls |on_line| with each line of the file, without its line feed, until
// it returns false. A line that fills the buffer, line feed aside, is
// skipped.
template <typename OnLine>
void for_each_line(const char* path, OnLine&& on_line) {
  const int fd = open_for_reading(path);
  if (fd < 0) return;
  char buffer[kLineCapacity];
  std::size_t size = 0;
  bool skipping = false;  // inside a line too long for the buffer
  for (;;) {
    const std::size_t got = read_more(fd, buffer + size, sizeof buffer - size);
    const bool at_end = got == 0;
    size += got;
    std::size_t start = 0;
    for (;;) {
      const void* found = std::memchr(buffer + start, '\n', size - start);
      if (found == nullptr) break;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer);
      if (!skipping && !on_line(std::string_view(buffer + start, end - start))) {
        close_descriptor(fd);
        return;
      }
      skipping = false;
      start = end + 1;
    }
    if (at_end) {
      if (!skipping && start < size) on_line(std::string_view(buffer + start, size - start));
      break;
    }
    if (start == 0 && size == sizeof buffer) {
      skipping = true;
      size = 0;
      continue;
    }
    std::memmove(buffer, buffer + start, size - start);
    size -= start;
  }
  close_descriptor(fd);
}

// A path built in a fixed buffer; once a piece does not fit, it stays
// unusable until it is cut back.
class Path {
 public:
  void append(std::string_view piece) {
    // An empty view may hold no pointer at all, which memcpy must not get.
    if (piece.empty() || !fits(piece.size())) return;
    std::memcpy(text_ + size_, piece.data(), piece.size());
    size_ += piece.size();
    text_[size_] = '\0';
  }

  // Appends a piece of mountinfo, whose blanks, tabs, line feeds and
  // backslashes stand as octal escapes ("\040").
  void append_unescaped(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      char c = piece[i];
      if (c == '\\' && is_octal(piece, i + 1)) {
        c = static_cast<char>((piece[i + 1] - '0') * 64 + (piece[i + 2] - '0') * 8 +
                              (piece[i + 3] - '0'));
        i += 3;
      }
      append(std::string_view(&c, 1));
    }
  }

  bool usable() const { return usable_; }
  const char* c_str() const { return text_; }
  std::string_view view() const { return std::string_view(text_, size_); }
  std::size_t size() const { return size_; }
  // A piece that did not fit left the bytes before it as they were, so the
  // path cut back is whole again.
  void truncate(std::size_t size) {
    if (size < size_) size_ = size;
    text_[size_] = '\0';
    usable_ = true;
  }

 private:
  // Three octal digits from |at| that make a byte.
  static bool is_octal(std::string_view piece, std::size_t at) {
    if (at + 3 > piece.size()) return false;
    for (std::size_t k = at; k < at + 3; ++k) {
      if (piece[k] < '0' || piece[k] > '7') return false;
    }
    return piece[at] <= '3';
  }

  bool fits(std::size_t more) {
    if (usable_ && more < kPathCapacity - size_) return true;
    usable_ = false;
    return false;
  }

  char text_[kPathCapacity] = {};
  std::size_t size_ = 0;
  bool usable_ = true;
};

// The quota that the files of the group directory |directory| set.
std::size_t quota_in(Path& directory, CgroupKind kind) {
  const std::size_t size = directory.size();
  std::size_t cpus = 0;
  char text[64];
  if (kind == CgroupKind::kV2) {
    directory.append("/cpu.max");
    if (directory.usable()) cpus = cpus_from_cpu_max(read_small_file(directory.c_str(), text));
  } else {
    char period[64];
    directory.append("/cpu.cfs_quota_us");
    const std::string_view quota =
        directory.usable() ? read_small_file(directory.c_str(), text) : std::string_view();
    directory.truncate(size);
    directory.append("/cpu.cfs_period_us");
    if (directory.usable()) {
      cpus = cpus_from_cfs_quota(quota, read_small_file(directory.c_str(), period));
    }
  }
  directory.truncate(size);
  return cpus;
}

// The smallest quota from the group |below| the mount point of |mount| up
// to the mount point itself; the groups above it are not visible there.
std::size_t limit_in_hierarchy(std::string_view root, const CgroupMount& mount,
                               std::string_view below) {
  Path directory;
  directory.append(root);
  directory.append_unescaped(mount.mount_point);
  if (!directory.usable()) return 0;
  // The mount point "/" adds nothing before the group's own slash.
  if (directory.view().size() > root.size() && directory.view().back() == '/') {
    directory.truncate(directory.size() - 1);
  }
  const std::size_t top = directory.size();
  directory.append(below);
  if (!directory.usable()) return 0;
  std::size_t limit = 0;
  for (;;) {
    limit = tighter(limit, quota_in(directory, mount.kind));
    if (directory.size() <= top) break;
    const std::size_t slash = directory.view().rfind('/');
    directory.truncate(slash == std::string_view::npos || slash < top ? top : slash);
  }
  return limit;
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

CgroupMount parse_mountinfo_line(std::string_view line) {
  // "36 25 0:30 /root /mount/point rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct":
  // optional fields after the mount options, up to a lone "-".
  CgroupMount mount{CgroupKind::kNone, field(line, ' ', 3), field(line, ' ', 4)};
  std::size_t at = 0;
  for (std::size_t index = 6;; ++index) {
    const std::string_view token = field(line, ' ', index);
    if (token.empty() && field(line, ' ', index + 1).empty()) return mount;
    if (token == "-") {
      at = index + 1;
      break;
    }
  }
  const std::string_view type = field(line, ' ', at);
  if (type == "cgroup2") {
    mount.kind = CgroupKind::kV2;
  } else if (type == "cgroup" && has_word(field(line, ' ', at + 2), "cpu")) {
    mount.kind = CgroupKind::kV1Cpu;
  }
  if (mount.root.empty() || mount.mount_point.empty()) mount.kind = CgroupKind::kNone;
  return mount;
}

std::string_view cgroup_of_process(std::string_view proc_cgroup, CgroupKind kind) {
  while (!proc_cgroup.empty()) {
    const std::string_view line = proc_cgroup.substr(0, proc_cgroup.find('\n'));
    proc_cgroup.remove_prefix(line.size() < proc_cgroup.size() ? line.size() + 1 : line.size());
    // "hierarchy:controllers:group"; the group may itself hold colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    const bool wanted = kind == CgroupKind::kV2
                            ? hierarchy == "0" && controllers.empty()
                            : kind == CgroupKind::kV1Cpu && has_word(controllers, "cpu");
    if (wanted && !group.empty() && group.front() == '/') return group;
  }
  return {};
}

bool group_below_mount_root(std::string_view group, std::string_view mount_root,
                            std::string_view* below) {
  // A group outside the process's cgroup namespace shows as "/../x"; it is
  // nowhere below the mount, and ".." must not lead out of it.
  for (std::string_view rest = group; !rest.empty();) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (mount_root == "/") {
    *below = group == "/" ? std::string_view() : group;
    return true;
  }
  if (group == mount_root) {
    *below = {};
    return true;
  }
  if (group.size() > mount_root.size() && group.compare(0, mount_root.size(), mount_root) == 0 &&
      group[mount_root.size()] == '/') {
    *below = group.substr(mount_root.size());
    return true;
  }
  return false;
}

std::size_t cgroup_cpu_limit(std::string_view root) {
  Path cgroup_file;
  cgroup_file.append(root);
  cgroup_file.append("/proc/self/cgroup");
  Path mountinfo_file;
  mountinfo_file.append(root);
  mountinfo_file.append("/proc/self/mountinfo");
  if (!cgroup_file.usable() || !mountinfo_file.usable()) return 0;

  // Line by line: with many hierarchies and long groups the file is longer
  // than any one buffer, and a line cut at a buffer's end would name
  // another group.
  struct Hierarchy {
    CgroupKind kind;
    Path group;
    bool done;
  };
  Hierarchy hierarchies[] = {{CgroupKind::kV2, {}, false}, {CgroupKind::kV1Cpu, {}, false}};
  for_each_line(cgroup_file.c_str(), [&](std::string_view line) {
    for (Hierarchy& hierarchy : hierarchies) {
      // The first line that names a group holds; one too long for the path
      // leaves the hierarchy unusable.
      if (hierarchy.group.size() == 0) {
        hierarchy.group.append(cgroup_of_process(line, hierarchy.kind));
      }
    }
    return true;
  });
  std::size_t limit = 0;
  for_each_line(mountinfo_file.c_str(), [&](std::string_view line) {
    const CgroupMount mount = parse_mountinfo_line(line);
    for (Hierarchy& hierarchy : hierarchies) {
      if (hierarchy.done || hierarchy.kind != mount.kind || hierarchy.group.size() == 0 ||
          !hierarchy.group.usable()) {
        continue;
      }
      Path mount_root;
      mount_root.append_unescaped(mount.root);
      std::string_view below;
      if (!mount_root.usable() ||
          !group_below_mount_root(hierarchy.group.view(), mount_root.view(), &below)) {
        continue;
      }
      // The first mount that shows the group stands for the hierarchy.
      limit = tighter(limit, limit_in_hierarchy(root, mount, below));
      hierarchy.done = true;
    }
    return !(hierarchies[0].done && hierarchies[1].done);
  });
  return limit;
}
