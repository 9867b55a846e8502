/*
 * Reads bytes from a descriptor, plainly or at a running offset, and lets the first few bytes of
 * another source be looked at and then served again. Held bytes go out first, then a remembered
 * error or end, and only then fresh reads.
 */
#include "analysis/block_source.h"

#include <cerrno>
#include <cstring>

#include "base/platform.h"

std::int64_t FileSource::read(char* buffer, std::size_t size) {
  if (read_at_ == nullptr) return read_some(fd_, buffer, size, read_stop_);
  const std::int64_t got = read_at_(fd_, buffer, size, offset_);
  if (got > 0) offset_ += static_cast<std::uint64_t>(got);
  return got;
}

bool PeekedSource::peek(std::size_t size) {
  if (size > kMaxPeek) size = kMaxPeek;
  if (size_ < size && !ended_ && error_ == 0) {
    const std::int64_t got = inner_.read(reinterpret_cast<char*>(peeked_) + size_, size - size_);
    if (got < 0) {
      error_ = errno;
    } else if (got == 0) {
      ended_ = true;
    } else {
      size_ += static_cast<std::size_t>(got);
    }
  }
  return error_ == 0;
}

std::int64_t PeekedSource::read(char* buffer, std::size_t size) {
  if (served_ < size_) {
    std::size_t n = size_ - served_;
    if (n > size) n = size;
    std::memcpy(buffer, peeked_ + served_, n);
    served_ += n;
    return static_cast<std::int64_t>(n);
  }
  if (error_ != 0) {
    // Calls made since the failed peek may have changed errno, so the saved value is put back.
    errno = error_;
    return -1;
  }
  if (ended_) return 0;
  return inner_.read(buffer, size);
}
