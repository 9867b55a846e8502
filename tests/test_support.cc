#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/run_settings.h"
#include "run/exit_status.h"
#include "tally/tally.h"

void PrintTo(ExitStatus status, std::ostream* out) { *out << "status " << exit_code(status); }

namespace quarn_test {

namespace {

std::string temp_root() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] != '\0' ? root : "/tmp";
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) {
      ADD_FAILURE() << "cannot write a test file: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

TempDirectory::TempDirectory() {
  std::string pattern = temp_root() + "/quarn_test_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = buffer.data();
}

TempDirectory::~TempDirectory() { ::rmdir(path_.c_str()); }

TempFile::TempFile(std::string_view bytes) : path_(directory_.path() + "/file") {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path_ << ": " << std::strerror(errno);
    return;
  }
  write_all(fd, bytes);
  ::close(fd);
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

Capture::Capture() : fd_(::memfd_create("quarn_test_capture", MFD_CLOEXEC)) {
  if (fd_ < 0) ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
}

Capture::~Capture() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Capture::bytes() const {
  std::string bytes;
  char chunk[1 << 16];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  return bytes;
}

void QuarnTest::SetUp() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

void QuarnTest::TearDown() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

std::size_t open_descriptor_count() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return 0;
  }
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count;
}

}  // namespace quarn_test
