#include "thread_starters.h"

#include <chrono>
#include <new>
#include <thread>

namespace {

struct LateBody {
  void (*body)(void*);
  void* argument;
  int milliseconds;
};

void run_late(void* late) {
  const LateBody call = *static_cast<LateBody*>(late);
  // Copied and freed before the sleep, so body may never return.
  delete static_cast<LateBody*>(late);
  std::this_thread::sleep_for(std::chrono::milliseconds(call.milliseconds));
  call.body(call.argument);
}

}  // namespace

bool cannot_start(NativeThread*, std::size_t, void (*)(void*), void*) { return false; }

bool start_later_by(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                    void* argument, int milliseconds) {
  auto* late = new LateBody{body, argument, milliseconds};
  if (start_thread(thread, stack_size, run_late, late)) return true;
  // run_late never ran, so the block is still owned here.
  delete late;
  return false;
}
