#include "run/scan_plan.h"

#include "analysis/line_reader.h"
#include "analysis/log_scan.h"
#include "base/cpu_count.h"
#include "base/platform.h"
#include "base/run_settings.h"

namespace {

// Enough chunks that the threads end close together: the last chunks run
// while the other threads have none left.
constexpr std::uint64_t kChunksPerThread = 8;

}  // namespace

ScanPlan plan_scan(std::uint64_t log_size, std::size_t cpus, const ScanSizing& sizing) {
  constexpr ScanPlan kOnePass{1, 0};
  if (log_size < sizing.smallest_threaded_log || log_size == 0 || sizing.thread_block_size == 0) {
    return kOnePass;
  }
  std::uint64_t threads = sizing.fixed_threads != 0 ? sizing.fixed_threads : cpus;
  if (threads > kMaxScanThreads) threads = kMaxScanThreads;
  if (threads < 2) return kOnePass;
  // Rounded up to whole blocks, so that the chunks come to about the same
  // number per thread.
  const std::uint64_t block = sizing.thread_block_size;
  std::uint64_t chunk = (log_size - 1) / (threads * kChunksPerThread) + 1;
  chunk = (chunk - 1) / block * block + block;
  if (chunk < sizing.smallest_chunk) chunk = sizing.smallest_chunk;
  if (chunk > sizing.largest_chunk) chunk = sizing.largest_chunk;
  const std::uint64_t chunks = (log_size - 1) / chunk + 1;
  if (threads > chunks) threads = chunks;
  if (threads < 2) return kOnePass;
  return ScanPlan{static_cast<std::size_t>(threads), chunk};
}

ScanResult scan_log_file(int fd, TallyList& list, OutputStream& diagnostic,
                         const ScanSizing& sizing) {
  FileInfo file;
  // The CPUs are only counted for a log that may be worth threads: a small
  // log costs no more than one pass.
  if (!run_settings.debug_trace && describe_file(fd, &file) && file.regular && file.size > 0 &&
      file.size >= sizing.smallest_threaded_log) {
    const ScanPlan plan = plan_scan(file.size, usable_cpu_count(), sizing);
    if (plan.threads > 1) {
      const ChunkedScan chunked{plan.threads, plan.chunk_size, sizing.thread_block_size, read_at,
                                sizing.report_stretch_nodes};
      return scan_log_in_chunks(fd, file.size, chunked, list, diagnostic);
    }
  }
  LineReader reader(fd);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_log(reader, list, diagnostic);
}
