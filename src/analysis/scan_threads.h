#ifndef QUARN_ANALYSIS_SCAN_THREADS_H_
#define QUARN_ANALYSIS_SCAN_THREADS_H_

// The threads of a scan: run(context, i) for every i below |count| (at most
// kMaxScanThreads), each on a thread of its own and 0 on the calling thread,
// and every thread started joined before run_on_threads returns. A thread
// that cannot be started leaves its work to the others, so run() must take
// its work from a counter that all of them share, and no run(context, i)
// may wait for another.

#include <cstddef>

inline constexpr std::size_t kMaxScanThreads = 64;

using ThreadRun = void (*)(void* context, std::size_t index);

void run_on_threads(std::size_t count, ThreadRun run, void* context);

#endif  // QUARN_ANALYSIS_SCAN_THREADS_H_
