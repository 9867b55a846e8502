#include "analysis/read_ahead_source.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The thread's stack holds little: the decoders keep their state on the heap.
constexpr std::size_t kThreadStackSize = 256 << 10;

}  // namespace

ReadAheadSource::ReadAheadSource(BlockSource& inner, StartThreadFunction start) : inner_(inner) {
  for (Block& block : blocks_) {
    block.data.reset(new (std::nothrow) char[kBlockSize]);
    if (block.data == nullptr) break;
  }
  started_ = blocks_[kBlocks - 1].data != nullptr &&
             start(&thread_, kThreadStackSize, run_thread, this);
  if (!started_) {
    // Read directly: the blocks would only hold memory.
    for (Block& block : blocks_) block.data.reset();
  }
}

ReadAheadSource::~ReadAheadSource() {
  if (!started_) return;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  emptied_signal_.notify_one();
  join_thread(thread_);
}

void ReadAheadSource::run_thread(void* self) { static_cast<ReadAheadSource*>(self)->fill_blocks(); }

void ReadAheadSource::fill_blocks() {
  for (std::size_t next = 0;; next = (next + 1) % kBlocks) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      emptied_signal_.wait(guard, [this] { return stopping_ || filled_ < kBlocks; });
      if (stopping_) return;
    }
    // A block that is neither filled nor taken is this thread's alone.
    Block& block = blocks_[next];
    block.size = 0;
    while (block.size < kBlockSize) {
      const std::int64_t got = inner_.read(block.data.get() + block.size, kBlockSize - block.size);
      if (got <= 0) {
        block.last = true;
        block.result = got;
        block.error = errno;
        block.failure = got < 0 ? inner_.failure() : nullptr;
        break;
      }
      block.size += static_cast<std::size_t>(got);
    }
    {
      const std::lock_guard<std::mutex> guard(lock_);
      ++filled_;
    }
    filled_signal_.notify_one();
    if (block.last) return;
  }
}

std::int64_t ReadAheadSource::read(char* buffer, std::size_t size) {
  if (!started_) {
    const std::int64_t got = inner_.read(buffer, size);
    if (got < 0) failure_ = inner_.failure();
    return got;
  }
  if (!holding_) {
    std::unique_lock<std::mutex> guard(lock_);
    filled_signal_.wait(guard, [this] { return filled_ > 0; });
    holding_ = true;
    position_ = 0;
  }
  Block& block = blocks_[taken_];
  if (position_ == block.size) {
    // Only the last block stays held once read: its end is given again.
    failure_ = block.failure;
    errno = block.error;
    return block.result;
  }
  std::size_t n = block.size - position_;
  if (n > size) n = size;
  std::memcpy(buffer, block.data.get() + position_, n);
  position_ += n;
  if (position_ == block.size && !block.last) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      --filled_;
      holding_ = false;
    }
    taken_ = (taken_ + 1) % kBlocks;
    emptied_signal_.notify_one();
  }
  return static_cast<std::int64_t>(n);
}

const char* ReadAheadSource::failure() const { return failure_; }
