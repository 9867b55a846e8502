/*
 * Supplies the tests with input files, scripted reads and descriptors, and puts global settings
 * back to their defaults around each fixture test. Setup trouble is recorded as a non-fatal
 * failure, so the test body still runs on. The descriptor helpers have separate Windows and POSIX
 * forms.
 */
#include "test_support.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "base/run_settings.h"
#include "run/exit_status.h"
#include "tally/tally.h"

void PrintTo(ExitStatus status, std::ostream* out) { *out << "status " << exit_code(status); }

namespace quarn_test {

// directory_ is declared before path_, so it already exists when file() is called here.
TempFile::TempFile(std::string_view bytes) : path_(directory_.file("file")) {
  if (!write_file(path_, bytes)) ADD_FAILURE() << "cannot write the test file " << path_;
}

std::int64_t StringSource::read(char* buffer, std::size_t size) {
  std::size_t n = bytes_.size() - at_;
  if (n == 0 && error_at_end_ != 0) {
    errno = error_at_end_;
    return -1;
  }
  // Five bytes with piece 2 and size 4 come as 2, 2, 1, then 0 or the error on every later call.
  if (n > size) n = size;
  if (n > piece_) n = piece_;
  bytes_.copy(buffer, n, at_);
  at_ += n;
  return static_cast<std::int64_t>(n);
}

void QuarnTest::SetUp() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

void QuarnTest::TearDown() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

#ifdef _WIN32

std::size_t open_descriptor_count() {
  ADD_FAILURE() << "no /proc/self/fd on Windows";
  return 0;
}

int open_device_full() { return -1; }
int open_directory(const std::string&) { return -1; }
bool is_open_descriptor(int fd) { return _get_osfhandle(fd) != -1; }

#else

int open_device_full() { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }
int open_directory(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::size_t open_descriptor_count() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return 0;
  }
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // Skips "." and "..", but counts the descriptor opendir holds.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count;
}

#endif

}  // namespace quarn_test
