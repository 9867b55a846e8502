#include "analysis/read_ahead_source.h"

#include <cerrno>
#include <cstring>

namespace {

// The thread's stack holds little: the decoders keep their state on the heap.
constexpr std::size_t kThreadStackSize = 256 << 10;

// A block's pages: one page of room in front, as a BlockBuffer's.
constexpr std::size_t kBlockPagesSize = kPageSize + ReadAheadSource::kBlockSize;

}  // namespace

ReadAheadSource::ReadAheadSource(BlockSource& inner, StartThreadFunction start)
    : inner_(inner), reads_wait_(inner.reads_may_wait()) {
  bool allocated = true;
  for (Block& block : blocks_) {
    block.pages = static_cast<char*>(allocate_pages(kBlockPagesSize));
    if (block.pages == nullptr) {
      allocated = false;
      break;
    }
  }
  // A thread that may wait in a read of a pipe is started only with a
  // stop to end that wait; a regular file's reads need none.
  bool stoppable = true;
  if (allocated && reads_wait_) {
    read_stop_.emplace();
    stoppable = read_stop_->ready();
    if (stoppable) inner_.set_read_stop(&*read_stop_);
  }
  if (allocated && stoppable) started_ = start(&thread_, kThreadStackSize, run_thread, this);
  if (!started_) {
    // Read directly: the blocks and the stop would only hold resources.
    if (read_stop_) inner_.set_read_stop(nullptr);
    read_stop_.reset();
    release_blocks();
  }
}

ReadAheadSource::~ReadAheadSource() {
  if (started_) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    emptied_signal_.notify_one();
    // Without a stop the thread's reads never wait: it ends once the
    // block it fills is full.
    if (read_stop_) read_stop_->stop(thread_);
    join_thread(thread_);
    if (read_stop_) inner_.set_read_stop(nullptr);
  }
  release_blocks();
}

void ReadAheadSource::release_blocks() {
  for (Block& block : blocks_) {
    if (block.pages != nullptr) release_pages(block.pages, kBlockPagesSize);
    block.pages = nullptr;
  }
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
    char* const data = block.pages + kPageSize;
    block.size = 0;
    while (block.size < kBlockSize) {
      const std::int64_t got = inner_.read(data + block.size, kBlockSize - block.size);
      if (got <= 0) {
        block.last = true;
        block.result = got;
        block.error = errno;
        block.failure = got < 0 ? inner_.failure() : nullptr;
        break;
      }
      block.size += static_cast<std::size_t>(got);
      // A pipe's bytes go to the scan as they come: the lines may end
      // in them (a Ctrl-Z), long before a block of them is full.
      if (reads_wait_) break;
    }
    {
      const std::lock_guard<std::mutex> guard(lock_);
      ++filled_;
    }
    filled_signal_.notify_one();
    if (block.last) return;
  }
}

ReadAheadSource::Block& ReadAheadSource::wait_for_block() {
  if (!holding_) {
    std::unique_lock<std::mutex> guard(lock_);
    filled_signal_.wait(guard, [this] { return filled_ > 0; });
    holding_ = true;
    position_ = 0;
  }
  return blocks_[taken_];
}

void ReadAheadSource::pass_block() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    --filled_;
    holding_ = false;
  }
  taken_ = (taken_ + 1) % kBlocks;
  emptied_signal_.notify_one();
}

std::int64_t ReadAheadSource::end_of(const Block& block) {
  failure_ = block.failure;
  errno = block.error;
  return block.result;
}

std::int64_t ReadAheadSource::read(char* buffer, std::size_t size) {
  if (!started_) {
    const std::int64_t got = inner_.read(buffer, size);
    if (got < 0) failure_ = inner_.failure();
    return got;
  }
  Block& block = wait_for_block();
  // Only the last block stays held once read: its end is given again.
  if (position_ == block.size) return end_of(block);
  std::size_t n = block.size - position_;
  if (n > size) n = size;
  std::memcpy(buffer, block.pages + kPageSize + position_, n);
  position_ += n;
  if (position_ == block.size && !block.last) pass_block();
  return static_cast<std::int64_t>(n);
}

bool ReadAheadSource::lends_blocks(std::size_t block_size) const {
  return started_ && block_size == kBlockSize;
}

char* ReadAheadSource::exchange_block(char* spent, std::int64_t* got) {
  Block& block = wait_for_block();
  if (position_ == block.size) {
    *got = end_of(block);
    return spent;
  }
  if (position_ != 0) {
    // A block read in part is not lent: its rest is copied, as read gives it.
    *got = read(spent + kPageSize, kBlockSize);
    return spent;
  }
  char* const pages = block.pages;
  block.pages = spent;
  *got = static_cast<std::int64_t>(block.size);
  if (block.last) {
    // The end stays held, to be given by the next call.
    block.size = 0;
  } else {
    pass_block();
  }
  return pages;
}

const char* ReadAheadSource::failure() const { return failure_; }
