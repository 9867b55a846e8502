#ifndef QUARN_TESTS_TEST_SUPPORT_H_
#define QUARN_TESTS_TEST_SUPPORT_H_

// Helpers shared by the unit tests, on top of the temporary directory
// (temp_dir.h) and the in-memory file (memory_file.h) that every test uses:
//
//   TempFile        a file with given bytes in a private temporary directory,
//                   removed with the holder
//   CapturedStream  an OutputStream on its own MemoryFile
//   CapturedStreams the run's Streams on two MemoryFiles (result, diagnostic)
//   SharedStreams   the run's Streams on one shared MemoryFile, as under 2>&1
//   StringSource    a BlockSource that serves a string a few bytes at a
//                   time, as a pipe might, and may fail at its end
//   QuarnTest       fixture base that resets the run flags and
//                   max_name_length before and after each test
//   open_descriptor_count()  descriptors open in this process right now
//   open_device_full(), open_directory(), is_open_descriptor()
//                   descriptors the tests of failures need
//   SKIP_ON_WINDOWS(reason)  skips a case that cannot exist on Windows
//                   (platform_skip.h)
//
// Nothing here flushes a stream behind the test's back, except where a
// comment says so: the tests see exactly what reached the descriptor.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/block_source.h"
#include "base/output_stream.h"
#include "memory_file.h"
#include "platform_skip.h"
#include "temp_dir.h"

// How a test failure shows an exit status.
enum class ExitStatus : int;
void PrintTo(ExitStatus status, std::ostream* out);

namespace quarn_test {

class TempFile {
 public:
  explicit TempFile(std::string_view bytes);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  TempDir directory_;
  std::string path_;
};

struct CapturedStream {
  // |flush_at_line_end| as for OutputStream; untied.
  explicit CapturedStream(bool flush_at_line_end = false)
      : stream(capture.fd(), nullptr, flush_at_line_end) {}
  // Flushes the stream, then reads back what reached the descriptor.
  std::string flushed_bytes() {
    stream.flush();
    return capture.bytes();
  }

  MemoryFile capture;
  OutputStream stream;
};

// Streams as main() builds them, on two captures. Heap-held: each stream
// carries its own large buffer.
struct CapturedStreams {
  CapturedStreams()
      : streams(std::make_unique<Streams>(result_capture.fd(), diagnostic_capture.fd())) {}
  std::string result() const { return result_capture.bytes(); }
  std::string diagnostic() const { return diagnostic_capture.bytes(); }

  MemoryFile result_capture;
  MemoryFile diagnostic_capture;
  std::unique_ptr<Streams> streams;
};

// Both streams on one descriptor, as the shell's 2>&1 gives.
struct SharedStreams {
  SharedStreams() : streams(std::make_unique<Streams>(capture.fd(), capture.fd())) {}
  std::string bytes() const { return capture.bytes(); }

  MemoryFile capture;
  std::unique_ptr<Streams> streams;
};

// Serves |bytes| in pieces of at most |piece| bytes. At their end it gives
// 0, or -1 with |error_at_end| as errno when that is not 0.
class StringSource final : public BlockSource {
 public:
  StringSource(std::string bytes, std::size_t piece, int error_at_end = 0)
      : bytes_(std::move(bytes)), piece_(piece), error_at_end_(error_at_end) {}
  std::int64_t read(char* buffer, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t piece_;
  int error_at_end_;
  std::size_t at_ = 0;
};

class QuarnTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// From /proc/self/fd, which Windows lacks.
std::size_t open_descriptor_count();

// /dev/full for writing, or -1 (always on Windows, which has none).
int open_device_full();
// A directory opened as a file for reading, or -1 (always on Windows,
// which refuses to open a directory so).
int open_directory(const std::string& path);
bool is_open_descriptor(int fd);

}  // namespace quarn_test

#endif  // QUARN_TESTS_TEST_SUPPORT_H_
