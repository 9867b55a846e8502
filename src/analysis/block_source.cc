#include "analysis/block_source.h"

#include "base/platform.h"

std::int64_t FileSource::read(char* buffer, std::size_t size) {
  if (read_at_ == nullptr) return read_some(fd_, buffer, size);
  const std::int64_t got = read_at_(fd_, buffer, size, offset_);
  if (got > 0) offset_ += static_cast<std::uint64_t>(got);
  return got;
}
