#include "base/output_stream.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

OutputStream::OutputStream(int fd, OutputStream* tied_to, bool flush_at_line_end)
    : fd_(fd), tied_to_(tied_to), flush_at_line_end_(flush_at_line_end) {}

OutputStream::~OutputStream() { flush(); }

void OutputStream::before_write() {
  if (tied_to_ != nullptr && tied_to_->used_ != 0) tied_to_->flush();
}

void OutputStream::write(std::string_view text) {
  before_write();
  if (failed()) return;
  if (text.size() > kBufferSize - used_) {
    flush();
    if (text.size() >= kBufferSize) {
      write_to_fd(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void OutputStream::write(const char* text) {
  if (text == nullptr) return;
  write(std::string_view(text));
}

void OutputStream::write_number(std::int64_t value) {
  char digits[kDecimalBufferSize];
  write(format_decimal(value, digits));
}

void OutputStream::write_repeated(char c, std::size_t count) {
  before_write();
  while (count > 0 && !failed()) {
    if (used_ == kBufferSize) flush();
    const std::size_t piece = count < kBufferSize - used_ ? count : kBufferSize - used_;
    std::memset(buffer_ + used_, c, piece);
    used_ += piece;
    count -= piece;
  }
}

void OutputStream::end_line() {
  write('\n');
  if (flush_at_line_end_) flush();
}

void OutputStream::flush() {
  if (used_ == 0) return;
  std::size_t size = used_;
  used_ = 0;
  write_to_fd(buffer_, size);
}

void OutputStream::write_to_fd(const char* data, std::size_t size) {
  while (size > 0 && !failed()) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
    } else if (written == 0) {
      error_ = EIO;
    } else {
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }
}

std::string_view format_decimal(std::int64_t value, char (&buffer)[kDecimalBufferSize]) {
  // Work on the magnitude in unsigned arithmetic so that the most negative
  // value needs no special case.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) magnitude = 0 - magnitude;
  char* end = buffer + kDecimalBufferSize;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}
