#ifndef QUARN_BENCH_BUFFERED_WRITER_H_
#define QUARN_BENCH_BUFFERED_WRITER_H_

// Collects small writes in a large buffer and passes them to a descriptor in
// big blocks, so that a generated gigabyte costs a few hundred system calls.
// The first failed write is kept; later writes are dropped.

#include <cstddef>
#include <string_view>

class BufferedWriter {
 public:
  // |fd| is closed by the writer when |owns_fd| is set.
  BufferedWriter(int fd, bool owns_fd);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void write(std::string_view bytes);
  // Passes the buffered bytes on and closes an owned descriptor, whose close
  // can still report a write error. Nothing may be written afterwards.
  void finish();

  // The errno of the first failed write or close, 0 while none failed.
  int error() const { return error_; }

 private:
  void flush();
  void write_all(const char* data, std::size_t size);

  static constexpr std::size_t kBufferSize = 4 << 20;

  int fd_;
  bool owns_fd_;
  int error_ = 0;
  std::size_t used_ = 0;
  char* buffer_;
};

#endif  // QUARN_BENCH_BUFFERED_WRITER_H_
