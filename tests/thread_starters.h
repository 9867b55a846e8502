#ifndef QUARN_TESTS_THREAD_STARTERS_H_
#define QUARN_TESTS_THREAD_STARTERS_H_

// Starters of a thread (StartThreadFunction, base/platform.h) for the
// parts that hand work to a thread of their own, so that a test can make
// that thread fail to start or come late.

#include <cstddef>

#include "base/platform.h"

// Starts nothing: false, as where no thread can be had.
bool cannot_start(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                  void* argument);

// As start_thread, but the thread sleeps |milliseconds| before its body.
bool start_later_by(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                    void* argument, int milliseconds);

// start_later_by as a StartThreadFunction.
template <int kMilliseconds>
bool start_late(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                void* argument) {
  return start_later_by(thread, stack_size, body, argument, kMilliseconds);
}

#endif  // QUARN_TESTS_THREAD_STARTERS_H_
