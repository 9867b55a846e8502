/*
 * Keeps each descriptor with one owner: a File that holds none has fd_ at -1, which makes a
 * repeated close() do nothing.
 */
#include "run/file_io.h"

#include "base/output_stream.h"
#include "base/platform.h"

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
  // Moving a File onto itself would otherwise close and lose its descriptor.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void File::close() {
  if (fd_ < 0) return;
  close_descriptor(fd_);
  fd_ = -1;
}

File open_file(const char* name, OutputStream& diagnostic) {
  const int fd = open_for_reading(name);
  if (fd < 0) {
    diagnostic.write("Unable to open ");
    diagnostic.write(name);
    diagnostic.end_line();
    return File();
  }
  return File(fd);
}

void close_file(File& file) { file.close(); }
