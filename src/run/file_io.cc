#include "run/file_io.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_stream.h"

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ < 0) return;
  // Nothing was written through this descriptor, so a failed close loses nothing.
  ::close(fd_);
  fd_ = -1;
}

File open_file(const char* name, OutputStream& diagnostic) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    diagnostic.write("Unable to open ");
    diagnostic.write(name);
    diagnostic.end_line();
    return File();
  }
  // A hint only: the log is read once from start to end.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(fd);
}

void close_file(File& file) { file.close(); }
