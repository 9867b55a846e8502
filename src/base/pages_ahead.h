#ifndef QUARN_BASE_PAGES_AHEAD_H_
#define QUARN_BASE_PAGES_AHEAD_H_

// Pages made ready on a thread of their own: allocated (allocate_small_pages
// of base/platform.h) and written through with zeros, while the thread that
// asked for them goes on with its work. The first write to each fresh page
// takes a fault, and on a virtual machine those faults cost up to a few
// milliseconds per MiB, and far more on huge pages (bench/FIGURES.md): a
// thread that other threads wait on hands them here instead of taking them
// itself.
//
// One making at a time. The pages, once taken, are the taker's, to be
// released with release_pages; pages made and never taken are released
// with this. Where the thread cannot be started, start() says so and the
// caller makes its pages itself; where they cannot be allocated, take()
// says so.

#include <atomic>
#include <cstddef>

#include "base/platform.h"

class PagesAhead {
 public:
  explicit PagesAhead(StartThreadFunction starter = start_thread_apart,
                      AllocatePagesFunction allocate = allocate_small_pages)
      : start_(starter), allocate_(allocate) {}
  // Waits for a making under way, and releases pages not taken.
  ~PagesAhead() { discard(); }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // Starts making |size| bytes of pages; false when a making is under way
  // or its thread could not be started.
  bool start(std::size_t size);
  // Whether a making was started and its pages not yet taken.
  bool started() const { return started_; }
  // The size of that making's pages.
  std::size_t size() const { return size_; }
  // Whether its pages are ready, so that take() would not wait.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Waits for the pages of the making started and hands them over: null
  // where memory ran out. Only after start() gave true.
  void* take();
  // Waits for a making under way, and releases its pages.
  void discard();

 private:
  static void make(void* self);

  StartThreadFunction start_;
  AllocatePagesFunction allocate_;
  NativeThread thread_{};
  bool started_ = false;
  std::size_t size_ = 0;
  // Written by the thread before ready_, read by the taker after it.
  void* pages_ = nullptr;
  std::atomic<bool> ready_{false};
};

#endif  // QUARN_BASE_PAGES_AHEAD_H_
