/*
 * Bytes gather in the buffer until a write does not fit; finish() or the destructor sends the
 * rest.
 */
#include "buffered_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

BufferedWriter::BufferedWriter(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new char[kBufferSize]) {}

BufferedWriter::~BufferedWriter() {
  finish();
  delete[] buffer_;
}

void BufferedWriter::write(std::string_view bytes) {
  // Flushing first keeps the byte order when an oversized block bypasses the buffer.
  if (bytes.size() > kBufferSize - used_) flush();
  if (bytes.size() > kBufferSize) {
    write_all(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void BufferedWriter::flush() {
  write_all(buffer_, used_);
  used_ = 0;
}

void BufferedWriter::write_all(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      // An interrupted call is retried; any other errno ends the loop.
      if (errno != EINTR) error_ = errno;
      continue;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void BufferedWriter::finish() {
  if (fd_ < 0) return;
  flush();
  if (owns_fd_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  // Turns the destructor's later finish() into a no-op.
  fd_ = -1;
}
