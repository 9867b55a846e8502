#include "run/scan_plan.h"

#include "analysis/line_reader.h"
#include "analysis/log_scan.h"
#include "base/cpu_count.h"
#include "base/platform.h"
#include "base/run_settings.h"

std::size_t plan_shares(std::uint64_t log_size, std::size_t cpus, const ShareSizing& sizing,
                        std::uint64_t* nominal_starts) {
  nominal_starts[0] = 0;
  if (log_size < sizing.smallest_threaded_log || sizing.smallest_share == 0) return 1;
  if (sizing.fixed_shares) {
    std::uint64_t shares = log_size / sizing.smallest_share + 1;
    if (shares > kMaxShares) shares = kMaxShares;
    for (std::uint64_t i = 1; i < shares; ++i) nominal_starts[i] = i * sizing.smallest_share;
    return static_cast<std::size_t>(shares);
  }
  std::uint64_t shares = log_size / sizing.smallest_share;
  if (shares > cpus) shares = cpus;
  if (shares > kMaxShares) shares = kMaxShares;
  if (shares < 2) return 1;
  // The shares split the log evenly; log_size / shares * i stays below
  // log_size without overflow.
  const std::uint64_t share_size = log_size / shares;
  for (std::uint64_t i = 1; i < shares; ++i) nominal_starts[i] = i * share_size;
  return static_cast<std::size_t>(shares);
}

ScanResult scan_log_file(int fd, TallyList& list, OutputStream& diagnostic,
                         const ShareSizing& sizing) {
  FileInfo file;
  // The CPUs are only counted for a log that may be worth threads: a small
  // log costs no more than one pass.
  if (!run_settings.debug_trace && describe_file(fd, &file) && file.regular && file.size > 0 &&
      file.size >= sizing.smallest_threaded_log) {
    std::uint64_t nominal_starts[kMaxShares];
    const std::size_t shares =
        plan_shares(file.size, usable_cpu_count(), sizing, nominal_starts);
    if (shares > 1) return scan_log_in_shares(fd, nominal_starts, shares, list, diagnostic);
  }
  LineReader reader(fd);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_log(reader, list, diagnostic);
}
