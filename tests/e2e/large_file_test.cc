// A log beyond 4 GiB: a sparse file (where the file system makes one) with
// a few real lines before, across and after the 32-bit offset boundary. Run
// under the CTest label "large" only.

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cstdint>

#include <gtest/gtest.h>

#include "byte_diff.h"
#include "child_process.h"
#include "platform_text.h"
#include "temp_dir.h"

namespace {

constexpr std::int64_t kFourGiB = std::int64_t{1} << 32;

#ifdef _WIN32
int create_file(const std::string& path) {
  return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool write_at(int fd, std::int64_t offset, const std::string& bytes) {
  return _lseeki64(fd, offset, SEEK_SET) == offset &&
         _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
             static_cast<int>(bytes.size());
}
int close_file(int fd) { return _close(fd); }
#else
int create_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}
bool write_at(int fd, std::int64_t offset, const std::string& bytes) {
  return pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
}
int close_file(int fd) { return ::close(fd); }
#endif

TEST(LargeFile, OffsetsPastFourGiB) {
  TempDir dir;
  const int fd = create_file(dir.file("huge.log"));
  ASSERT_GE(fd, 0);
  // The holes read as NUL bytes: lines with no text. Each group of real
  // lines starts with a line feed that ends the last of those.
  ASSERT_TRUE(write_at(fd, 0, "17:05 1 new messages in HEAD\n17:05 2 new messages in BOTH\n"));
  ASSERT_TRUE(write_at(fd, kFourGiB - 16, "\n17:05 4 new messages in EDGE\n"));
  ASSERT_TRUE(write_at(fd, kFourGiB + (1 << 20),
                       "\n17:05 8 new messages in TAIL\n17:05 16 new messages in BOTH\n"));
  ASSERT_EQ(0, close_file(fd));

  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = {"-D", "huge.log", "-t"};
  options.directory = dir.path();
  options.error = StreamSetup::kMerged;
  const ChildResult result = run_child(options);

  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("2>&1 output",
                         platform_text("Analyzing huge.log\n"
                         "starting scan\n"
                         "add_entry(HEAD,1)\nNew list\n"
                         "add_entry(BOTH,2)\nNew entry 2\n"
                         "add_entry(EDGE,4)\nNew entry 4\n"
                         "add_entry(TAIL,8)\nNew entry 8\n"
                         "add_entry(BOTH,16)\nOld entry 2+16\n"
                         "scan done, found 5 entries\n"
                         "HEAD.. 1\n"
                         "BOTH.. 18\n"
                         "EDGE.. 4\n"
                         "TAIL.. 8\n"
                         "\n"
                         "Total 31 messages in 4 areas\n"
                         "Deleting HEAD\nDeleting BOTH\nDeleting EDGE\nDeleting TAIL\n"),
                         result.output));
}

}  // namespace
