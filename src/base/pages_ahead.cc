/*
 * One making runs from start() through make() on the new thread to take(), which joins it;
 * discard() is a take() whose pages are released.
 */
#include "base/pages_ahead.h"

#include <cstring>

namespace {

// The thread only writes pages: a small stack is plenty.
constexpr std::size_t kStackSize = 64 << 10;

}  // namespace

void PagesAhead::discard() {
  if (started_) release_pages(take(), size_);
}

bool PagesAhead::start(std::size_t size) {
  if (started_) return false;
  // Set before the thread starts, since make() may finish before start_ returns.
  size_ = size;
  pages_ = nullptr;
  ready_.store(false, std::memory_order_relaxed);
  started_ = start_(&thread_, kStackSize, make, this);
  return started_;
}

void PagesAhead::make(void* self) {
  PagesAhead& ahead = *static_cast<PagesAhead*>(self);
  void* const pages = ahead.allocate_(ahead.size_);
  if (pages != nullptr) std::memset(pages, 0, ahead.size_);
  ahead.pages_ = pages;
  ahead.ready_.store(true, std::memory_order_release);
}

void* PagesAhead::take() {
  // The join makes pages_ readable here even if ready() was never asked.
  join_thread(thread_);
  started_ = false;
  void* const pages = pages_;
  pages_ = nullptr;
  return pages;
}
