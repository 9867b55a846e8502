#include "analysis/scan_threads.h"

#include "base/platform.h"

namespace {

// A scan thread needs little stack: its blocks and its records are in pages
// of their own. Set explicitly, since the default follows the stack limit
// of the process, which may be far smaller or far larger.
constexpr std::size_t kThreadStackSize = 256 << 10;

struct Task {
  ThreadRun run;
  void* context;
  std::size_t index;
};

void run_task(void* task) {
  const Task& t = *static_cast<Task*>(task);
  t.run(t.context, t.index);
}

// Joins every thread it started when it goes.
class Threads {
 public:
  Threads() = default;
  ~Threads() {
    for (; count_ > 0; --count_) join_thread(threads_[count_ - 1]);
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  void start(Task* task) {
    if (start_thread_spread(&threads_[count_], kThreadStackSize, run_task, task, task->index)) {
      ++count_;
    }
  }

 private:
  NativeThread threads_[kMaxScanThreads];
  std::size_t count_ = 0;
};

}  // namespace

void run_on_threads(std::size_t count, ThreadRun run, void* context) {
  if (count > kMaxScanThreads) count = kMaxScanThreads;
  // The tasks outlive the threads, which are joined first.
  Task tasks[kMaxScanThreads];
  Threads threads;
  for (std::size_t i = 0; i < count; ++i) tasks[i] = Task{run, context, i};
  for (std::size_t i = 1; i < count; ++i) threads.start(&tasks[i]);
  run(context, 0);
}
