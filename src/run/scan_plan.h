#ifndef QUARN_RUN_SCAN_PLAN_H_
#define QUARN_RUN_SCAN_PLAN_H_

// How the log is scanned: by several threads where that pays and keeps
// every output of one pass (a regular file, large enough, without
// debug_trace), else in one pass. The number of threads follows the CPUs the
// process may use and the size of the log.

#include <cstddef>
#include <cstdint>

#include "analysis/parallel_scan.h"

class OutputStream;
struct TallyList;

struct ShareSizing {
  // A smaller log is scanned in one pass: threads would cost more than they
  // save.
  std::uint64_t smallest_threaded_log;
  // No thread gets a smaller share.
  std::uint64_t smallest_share;
  // Shares of exactly smallest_share bytes, as many as the log needs (up to
  // kMaxShares), whatever the CPUs: for the test build that puts share
  // boundaries into small logs.
  bool fixed_shares;
};

// Measured on a 15-CPU machine: from 4 MiB on, two threads beat one pass;
// below 2 MiB a share costs a thread more than it saves.
inline constexpr ShareSizing kDefaultShareSizing{4 << 20, 2 << 20, false};

// The number of shares for a log of |log_size| bytes on |cpus| CPUs (1: one
// pass) and their nominal starts, in |nominal_starts| (kMaxShares of them).
std::size_t plan_shares(std::uint64_t log_size, std::size_t cpus, const ShareSizing& sizing,
                        std::uint64_t* nominal_starts);

// Scans the open log |fd| into |list| as the plan says.
ScanResult scan_log_file(int fd, TallyList& list, OutputStream& diagnostic,
                         const ShareSizing& sizing);

#endif  // QUARN_RUN_SCAN_PLAN_H_
