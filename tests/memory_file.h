#ifndef QUARN_TESTS_MEMORY_FILE_H_
#define QUARN_TESTS_MEMORY_FILE_H_

// An anonymous file in memory (memfd; on Windows a temporary file removed
// when it is closed), open for reading and writing and closed with its
// holder: the input a reader takes or the output a stream
// writes, without touching a disk. Shared by the unit tests and the fuzz
// targets. No test can run without it: when the system gives no such file,
// the process says why on standard error and aborts.

#include <string>
#include <string_view>

class MemoryFile {
 public:
  // Holds |bytes|, with the offset at the start.
  explicit MemoryFile(std::string_view bytes = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }
  // Every byte of the file from its start, whatever the offset.
  std::string bytes() const;
  // Replaces the file's bytes with |bytes| and moves the offset to the
  // start; false on any failure.
  bool replace(std::string_view bytes);
  // Moves the offset to the start; false on failure.
  bool rewind();

 private:
  int fd_;
};

#endif  // QUARN_TESTS_MEMORY_FILE_H_
