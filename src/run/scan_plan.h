#ifndef QUARN_RUN_SCAN_PLAN_H_
#define QUARN_RUN_SCAN_PLAN_H_

// How the log is scanned: by several threads where that pays and keeps
// every output of one pass (a regular file, large enough, without
// debug_trace), else in one pass. The number of threads follows the CPUs the
// process may use and the size of the log.
//
// A compressed log (told by its first bytes: analysis/log_format.h) is
// decompressed on a thread of its own a few blocks ahead of the scan, and
// scanned in one pass; damage in it anywhere, also after the last line
// read, is a read error with the decoder's own reason.
//
// The text of a log, decompressed or not, is read without the byte order
// mark it begins with (analysis/text_encoding.h): a UTF-8 log as it stands
// after the mark, by threads too; a UTF-16 log converted to UTF-8 in one
// pass, on a thread a few blocks ahead of the scan.
//
// A long list that one pass made is cut into stretches afterwards, so that
// its report is made on the threads of the CPUs as a scan on threads has
// its made (analysis/report.h): the result's threads then say how many.

#include <cstddef>
#include <cstdint>

#include "analysis/parallel_scan.h"

class OutputStream;
struct TallyList;

struct ScanSizing {
  // A smaller log is scanned in one pass: threads would cost more than they
  // save.
  std::uint64_t smallest_threaded_log;
  // Chunks are whole blocks, from the smallest to the largest size, about
  // eight per thread.
  std::uint64_t smallest_chunk;
  std::uint64_t largest_chunk;
  // The block of each thread's reader, a divisor of the smallest chunk.
  std::size_t thread_block_size;
  // This many threads whatever the CPUs, or 0: for the test build that puts
  // chunk boundaries into small logs.
  std::size_t fixed_threads;
  // Nodes in a stretch of the list, for the report on the scan's threads.
  std::size_t report_stretch_nodes = ChunkedScan{}.stretch_nodes;
};

// From 4 MiB on, two threads beat one pass. A block of 256 KiB stays in a
// core's own cache while it is searched, where blocks of 1 MiB on all CPUs
// are slower (bench/FIGURES.md).
inline constexpr ScanSizing kDefaultScanSizing{4 << 20, 1 << 20, 32 << 20, 256 << 10, 0};

struct ScanPlan {
  std::size_t threads;       // 1: one pass
  std::uint64_t chunk_size;  // for more than one thread
  bool operator==(const ScanPlan& other) const {
    return threads == other.threads && chunk_size == other.chunk_size;
  }
};

// The plan for a regular log of |log_size| bytes on |cpus| CPUs.
ScanPlan plan_scan(std::uint64_t log_size, std::size_t cpus, const ScanSizing& sizing);

// Scans the open log |fd| into |list| as the plan says.
ScanResult scan_log_file(int fd, TallyList& list, OutputStream& diagnostic,
                         const ScanSizing& sizing);

#endif  // QUARN_RUN_SCAN_PLAN_H_
