#include "fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/run_settings.h"
#include "tally/tally.h"

void fuzz_check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

int create_memory_file(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  return fd;
}

void set_contents(int fd, std::string_view bytes) {
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(done));
    FUZZ_CHECK(written > 0 || (written < 0 && errno == EINTR));
    if (written > 0) done += static_cast<std::size_t>(written);
  }
  rewind_file(fd);
}

void clear_contents(int fd) { set_contents(fd, std::string_view()); }

void rewind_file(int fd) { FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0); }

std::string contents_of(int fd) {
  struct stat status;
  FUZZ_CHECK(fstat(fd, &status) == 0);
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
    FUZZ_CHECK(got > 0 || (got < 0 && errno == EINTR));
    if (got > 0) done += static_cast<std::size_t>(got);
  }
  return bytes;
}

void reset_process_state() {
  run_settings = RunSettings{};
  max_name_length = 0;
}
