/*
 * Collects output in a buffer and passes it to a descriptor or a console. Text enters through
 * write(), write_repeated() or the pair reserve() and commit(), and leaves through write_to_fd(),
 * which picks the console, text or byte route and latches the error. The bytes from 0 to used_ are
 * those still waiting, and a capacity_ of 0 sends everything straight through.
 */
#include "base/output_stream.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/platform.h"

// capacity_ is set from buffer_, so buffer_ has to stay declared before it. A failed allocation
// gives null and thus a capacity of 0.
OutputStream::OutputStream(int fd, OutputStream* tied_to, bool flush_at_line_end,
                           std::size_t buffer_size, LineEnds line_ends)
    : fd_(fd),
      tied_to_(tied_to),
      flush_at_line_end_(flush_at_line_end),
      line_ends_(line_ends),
      console_(line_ends == LineEnds::kPlatformText && is_console(fd)),
      buffer_(buffer_size == 0 ? nullptr : new (std::nothrow) char[buffer_size]),
      capacity_(buffer_ == nullptr ? 0 : buffer_size) {}

OutputStream::~OutputStream() {
  flush();
  // The flush comes first because its bytes may complete the character held back; only what is
  // still cut after it becomes a replacement character.
  if (console_ && !failed() && conversion_.holds_bytes()) {
    char16_t replacement[1];
    error_ = write_console(fd_, replacement, conversion_.finish(replacement));
  }
}

// flush() does not come back here, so two streams tied to each other cannot call one another
// without end.
void OutputStream::before_write() {
  if (tied_to_ != nullptr && tied_to_->used_ != 0) tied_to_->flush();
}

void OutputStream::write(std::string_view text) {
  before_write();
  // Checked after the tie is served: even an empty text, or one on a failed stream, passes the
  // other stream's bytes on.
  if (failed() || text.empty()) return;
  if (text.size() > capacity_ - used_) {
    flush();
    // The flush has emptied the buffer, so a shorter text now fits; one that would fill it gains
    // nothing from the copy.
    if (text.size() >= capacity_) {
      write_to_fd(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void OutputStream::write(const char* text) {
  if (text == nullptr) return;
  write(std::string_view(text));
}

void OutputStream::write_number(ExactSum value) {
  char digits[kDecimalBufferSize];
  write(format_decimal(value, digits));
}

void OutputStream::write_repeated(char c, std::size_t count) {
  before_write();
  if (capacity_ == 0) {
    char block[64];
    std::memset(block, c, sizeof block);
    while (count > 0 && !failed()) {
      // With blocks of 64, a count of 150 goes out as 64, 64 and 22.
      const std::size_t piece = count < sizeof block ? count : sizeof block;
      write_to_fd(block, piece);
      count -= piece;
    }
    return;
  }
  while (count > 0 && !failed()) {
    if (used_ == capacity_) flush();
    const std::size_t piece = count < capacity_ - used_ ? count : capacity_ - used_;
    std::memset(buffer_.get() + used_, c, piece);
    used_ += piece;
    count -= piece;
  }
}

void OutputStream::end_line() {
  write('\n');
  if (flush_at_line_end_) flush();
}

char* OutputStream::reserve(std::size_t size) {
  before_write();
  if (failed() || size > capacity_) return nullptr;
  if (size > capacity_ - used_) {
    flush();
    if (failed()) return nullptr;
  }
  return buffer_.get() + used_;
}

// |size| is at most what reserve() gave, with no other write to this stream in between, since that
// would take the same room.
void OutputStream::commit(std::size_t size) {
  used_ += size;
  if (flush_at_line_end_) flush();
}

void OutputStream::flush() {
  if (used_ == 0) return;
  std::size_t size = used_;
  // Cleared before the write, so bytes that fail are dropped and not tried again.
  used_ = 0;
  write_to_fd(buffer_.get(), size);
}

void OutputStream::write_to_fd(const char* data, std::size_t size) {
  if (failed() || size == 0) return;
  if (console_) {
    write_to_console(data, size);
    return;
  }
  error_ = line_ends_ == LineEnds::kPlatformText ? write_text(fd_, data, size)
                                                 : write_all(fd_, data, size);
}

void OutputStream::write_to_console(const char* data, std::size_t size) {
  // Converted by pieces that fit the stack; the conversion carries a
  // character cut between two of them.
  constexpr std::size_t kPiece = 1 << 10;
  char16_t units[Utf16Conversion::units_for(kPiece)];
  while (size > 0 && !failed()) {
    const std::size_t piece = size < kPiece ? size : kPiece;
    const std::size_t count = conversion_.convert(data, piece, units);
    if (count != 0) error_ = write_console(fd_, units, count);
    data += piece;
    size -= piece;
  }
}

std::string_view format_decimal(ExactSum value, char (&buffer)[kDecimalBufferSize]) {
  // Work on the magnitude in unsigned arithmetic so that the most negative
  // value needs no special case.
  __extension__ typedef unsigned __int128 Magnitude;
  Magnitude wide = static_cast<Magnitude>(value);
  if (value < 0) wide = 0 - wide;
  char* end = buffer + kDecimalBufferSize;
  char* p = end;
  // Each 128-bit division is a library call: only the digits beyond the 64-bit
  // range take them, and sums of ordinary logs never get there.
  while (wide > UINT64_MAX) {
    *--p = static_cast<char>('0' + static_cast<unsigned>(wide % 10));
    wide /= 10;
  }
  auto magnitude = static_cast<std::uint64_t>(wide);
  // Runs at least once, so that 0 gives one digit.
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return std::string_view(p, static_cast<std::size_t>(end - p));
}
