#include "memory_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

MemoryFile::MemoryFile(std::string_view bytes) : fd_(memfd_create("quarn-test", MFD_CLOEXEC)) {
  if (fd_ < 0 || !replace(bytes)) {
    std::fprintf(stderr, "cannot make a file in memory: %s\n", std::strerror(errno));
    std::abort();
  }
}

MemoryFile::~MemoryFile() { ::close(fd_); }

std::string MemoryFile::bytes() const {
  std::string bytes;
  char chunk[1 << 16];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  return bytes;
}

bool MemoryFile::replace(std::string_view bytes) {
  if (::ftruncate(fd_, 0) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return rewind();
}

bool MemoryFile::rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0; }
