#ifndef QUARN_BASE_OUTPUT_STREAM_H_
#define QUARN_BASE_OUTPUT_STREAM_H_

// The program's two output streams: the result stream (standard output, the
// report) and the diagnostic stream (standard error: usage, errors, trace).
//
// Both write plain bytes and plain signed decimals. The result stream is
// fully buffered; the diagnostic stream passes each line on when the line
// ends. The two are tied to each other: before either buffers a write, the
// other passes on what it holds. So what reaches each descriptor, and the
// order of the two when they share one, is what unit buffering would give,
// at a fraction of its system calls.
//
// The run's own streams are the platform's text streams, whose line feeds
// reach the descriptor as the platform's line end (CR LF on Windows);
// streams made for other descriptors pass their bytes unchanged. A text
// stream on a console that takes wide characters (a Windows console) gets
// its UTF-8 as UTF-16, bytes that are no UTF-8 as U+FFFD; there a character
// whose bytes were cut between two writes is held back until it is whole,
// and one still incomplete when the stream ends shows as U+FFFD. Files and
// pipes get the bytes as written.
//
// A failed write is latched: the stream drops everything after it and the
// caller decides, from failed() and error(), whether the run still succeeded.
//
// The buffers are on the heap, so that a run fits a small stack. A stream
// that cannot obtain its buffer writes every piece straight through: slower,
// but the same bytes in the same order, and able to report the shortage of
// memory that the run will likely meet next.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/exact_sum.h"
#include "base/utf16_conversion.h"

enum class LineEnds {
  kBytes,         // every byte as written
  kPlatformText,  // each line feed as the platform's text line end
};

class OutputStream {
 public:
  static constexpr std::size_t kBufferSize = 64 << 10;

  // |tied_to|, when not null, is flushed before every write on this stream.
  // With |flush_at_line_end| every end_line() passes the bytes on at once.
  // A |buffer_size| of 0 writes through, as when the buffer cannot be had.
  OutputStream(int fd, OutputStream* tied_to, bool flush_at_line_end,
               std::size_t buffer_size = kBufferSize, LineEnds line_ends = LineEnds::kBytes);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  void write(std::string_view text);
  void write(char c) { write(std::string_view(&c, 1)); }
  // A null text writes nothing.
  void write(const char* text);
  // Every integer type converts to ExactSum, so one overload writes them all.
  void write_number(ExactSum value);
  // Writes |count| copies of |c|.
  void write_repeated(char c, std::size_t count);
  void end_line();

  // Room for |size| bytes in the buffer, to be filled by the caller and
  // taken by commit(): one place to format a whole line without a call per
  // piece. Null for a stream without a buffer, a |size| beyond it, or a
  // failed stream: the caller then writes its pieces.
  char* reserve(std::size_t size);
  // Takes the first |size| bytes of the room that reserve() gave, line
  // feeds included, as if they had been written.
  void commit(std::size_t size);

  // Passes the buffered bytes on to the descriptor.
  void flush();

  bool failed() const { return error_ != 0; }
  // The errno of the first failed write, 0 while none failed.
  int error() const { return error_; }

 private:
  void before_write();
  void write_to_fd(const char* data, std::size_t size);
  void write_to_console(const char* data, std::size_t size);

  int fd_;
  OutputStream* tied_to_;
  bool flush_at_line_end_;
  LineEnds line_ends_;
  bool console_;
  Utf16Conversion conversion_;  // a console's characters cut between writes
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;  // 0 without a buffer
  std::size_t used_ = 0;
};

// The two streams of a run, on two descriptors, tied to each other.
struct Streams {
  // Only the address of |diagnostic| is taken before it is constructed.
  Streams(int result_fd, int diagnostic_fd, LineEnds line_ends = LineEnds::kBytes)
      : result(result_fd, &diagnostic, false, OutputStream::kBufferSize, line_ends),
        diagnostic(diagnostic_fd, &result, true, OutputStream::kBufferSize, line_ends) {}

  OutputStream result;
  OutputStream diagnostic;
};

// Room for the widest signed 128-bit decimal: 39 digits and a sign.
constexpr std::size_t kDecimalBufferSize = 40;

// Formats |value| as plain signed decimal at the end of |buffer| and returns
// a view of the digits.
std::string_view format_decimal(ExactSum value, char (&buffer)[kDecimalBufferSize]);

#endif  // QUARN_BASE_OUTPUT_STREAM_H_
