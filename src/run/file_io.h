#ifndef QUARN_RUN_FILE_IO_H_
#define QUARN_RUN_FILE_IO_H_

// The input files of a run: the log file and the area list file, each opened
// by name for reading and owned by a File until it is closed.

class OutputStream;

// Owns a descriptor opened for reading; closes it when destroyed.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

// Opens |name| for reading. When that fails, writes "Unable to open " and the
// name as one line on |diagnostic| and returns a File that is not open.
File open_file(const char* name, OutputStream& diagnostic);

// Closes |file| early; a failure to close changes nothing.
void close_file(File& file);

#endif  // QUARN_RUN_FILE_IO_H_
