#include "analysis/block_buffer.h"

#include <cerrno>
#include <cstring>

#include "analysis/block_source.h"
#include "base/platform.h"

namespace {

constexpr std::size_t kBlockAlignment = 64;

std::size_t round_up(std::size_t size, std::size_t multiple) {
  return (size + multiple - 1) / multiple * multiple;
}

}  // namespace

BlockBuffer::BlockBuffer(std::size_t block_size)
    : block_size_(round_up(block_size == 0 ? 1 : block_size, kBlockAlignment)) {
  // The block starts on a page of its own, the carry room in the page
  // before it. The pages come zero-filled, so no byte in front of a line
  // that the searches may look at is uninitialised.
  pages_ = static_cast<char*>(allocate_pages(kPageSize + block_size_));
  if (pages_ != nullptr) storage_ = pages_ + kPageSize - kCarryRoom;
}

BlockBuffer::~BlockBuffer() { release_pages(pages_, kPageSize + block_size_); }

void BlockBuffer::start(BlockSource* source, const ChunkBounds& bounds) {
  source_ = source;
  exchanging_ = source->lends_blocks(block_size_);
  pos_ = end_ = kCarryRoom;
  at_end_ = false;
  read_errno_ = 0;
  read_offset_ = bounds.start;
  skipping_first_line_ = bounds.skip_first_line;
  end_search_from_ = bounds.end_search_from;
  end_found_ = false;
}

bool BlockBuffer::refill(std::size_t keep) {
  if (at_end_) return false;
  std::size_t carried = end_ - keep;
  const std::size_t carry_start = kCarryRoom - carried;
  if (!exchanging_) std::memmove(storage_ + carry_start, storage_ + keep, carried);
  pos_ = carry_start + (pos_ - keep);
  end_ = kCarryRoom;
  for (;;) {
    std::int64_t got;
    if (exchanging_) {
      got = exchange_block(keep, carried);
      carried = 0;
    } else {
      got = source_->read(storage_ + kCarryRoom, block_size_);
    }
    if (got <= 0) {
      at_end_ = true;
      if (got < 0) read_errno_ = errno != 0 ? errno : EIO;
      return false;
    }
    end_ = kCarryRoom + static_cast<std::size_t>(got);
    read_offset_ += static_cast<std::uint64_t>(got);
    if (trim_to_chunk()) return pos_ < end_ || !at_end_;
  }
}

std::int64_t BlockBuffer::exchange_block(std::size_t from, std::size_t carried) {
  // The pages given back may be written as soon as they are given: the
  // carried bytes wait here meanwhile.
  char carry[kCarryRoom];
  std::memcpy(carry, storage_ + from, carried);
  std::int64_t got;
  pages_ = source_->exchange_block(pages_, &got);
  storage_ = pages_ + kPageSize - kCarryRoom;
  std::memcpy(storage_ + kCarryRoom - carried, carry, carried);
  return got;
}

void BlockBuffer::end_chunk(std::size_t end) {
  read_offset_ = offset_of(end);
  end_ = end;
  end_found_ = true;
  at_end_ = true;
}

bool BlockBuffer::trim_to_chunk() {
  if (skipping_first_line_) {
    // The line before the chunk's first belongs to the chunk before.
    const void* line_feed = std::memchr(storage_ + pos_, '\n', end_ - pos_);
    if (line_feed == nullptr) {
      // No line feed up to the chunk's end: the line that goes on past it
      // started in a chunk before, which reads it whole, and this chunk
      // holds no line of its own.
      if (read_offset_ >= end_search_from_) {
        pos_ = kCarryRoom;
        end_chunk(kCarryRoom);
        return true;
      }
      pos_ = end_ = kCarryRoom;
      return false;
    }
    skipping_first_line_ = false;
    pos_ = static_cast<std::size_t>(static_cast<const char*>(line_feed) - storage_) + 1;
    if (offset_of(pos_ - 1) >= end_search_from_) {
      // That line feed is past the chunk's end as well: the chunk is empty.
      end_chunk(pos_);
      return true;
    }
  }
  if (end_search_from_ != kToEndOfFile && end_search_from_ < read_offset_) {
    const std::uint64_t block_start = offset_of(kCarryRoom);
    std::size_t from = kCarryRoom;
    if (end_search_from_ > block_start) from += static_cast<std::size_t>(end_search_from_ - block_start);
    if (from < pos_) from = pos_;
    if (const void* line_feed = std::memchr(storage_ + from, '\n', end_ - from)) {
      // Nothing after the chunk is read.
      end_chunk(static_cast<std::size_t>(static_cast<const char*>(line_feed) - storage_) + 1);
    }
  }
  return true;
}
