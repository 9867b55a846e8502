/*
 * Keeps test bytes behind a real file descriptor that code under test can read or write. The
 * constructor opens the file and fills it through replace(), which ends in rewind(), so a reader
 * starts at the first byte. bytes() reads by position and leaves the descriptor's offset where it
 * was, so it can be called between other uses.
 */
#include "memory_file.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#else
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Windows has no file in memory: a temporary file that is removed when it
// is closed, which the system keeps in its cache.
int open_memory_file() {
  // Shared by the threads of the process; with the process id it keeps the names apart.
  static std::atomic<unsigned> made{0};
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  if (error) return -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"quarn-memory-" + std::to_wstring(process_id()) + L"-" +
                              std::to_wstring(made.fetch_add(1));
    const int fd = _wopen((directory / name).c_str(),
                          _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    // _O_EXCL makes an existing name fail with EEXIST, and only that is worth another number;
    // other errors go to the caller.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
#else
int open_memory_file() { return memfd_create("quarn-test", MFD_CLOEXEC); }
#endif

}  // namespace

MemoryFile::MemoryFile(std::string_view bytes) : fd_(open_memory_file()) {
  if (fd_ < 0 || !replace(bytes)) {
    std::fprintf(stderr, "cannot make a file in memory: %s\n", std::strerror(errno));
    std::abort();
  }
}

MemoryFile::~MemoryFile() { close_descriptor(fd_); }

std::string MemoryFile::bytes() const {
#ifdef _WIN32
  // A positioned read moves the offset there.
  const long long offset_before = _lseeki64(fd_, 0, SEEK_CUR);
#endif
  std::string bytes;
  char chunk[1 << 16];
  std::uint64_t offset = 0;
  for (;;) {
    // Reads at explicit offsets until a read gives no bytes; an error ends the loop as the end of
    // the file does.
    const std::int64_t got = read_at(fd_, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
  }
#ifdef _WIN32
  _lseeki64(fd_, offset_before, SEEK_SET);
#endif
  return bytes;
}

// Truncates first, so that shorter new contents leave no tail of the old ones.
bool MemoryFile::replace(std::string_view bytes) {
#ifdef _WIN32
  if (_chsize_s(fd_, 0) != 0 || _lseeki64(fd_, 0, SEEK_SET) != 0) return false;
  if (write_all(fd_, bytes.data(), bytes.size()) != 0) return false;
#else
  if (::ftruncate(fd_, 0) != 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may write less than asked, so the loop goes on from what is done, and repeats a call
    // that a signal interrupted.
    const ssize_t written =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
#endif
  // Neither ftruncate nor pwrite moves the offset, which may still stand where a reader left it.
  return rewind();
}

bool MemoryFile::rewind() {
#ifdef _WIN32
  return _lseeki64(fd_, 0, SEEK_SET) == 0;
#else
  return ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
}
