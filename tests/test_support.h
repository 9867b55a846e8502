#ifndef QUARN_TESTS_TEST_SUPPORT_H_
#define QUARN_TESTS_TEST_SUPPORT_H_

// Helpers shared by the unit tests:
//
//   TempFile        a file with given bytes in a private temporary directory,
//                   removed with the holder
//   TempDirectory   an empty directory, removed with the holder
//   Capture         an anonymous in-memory file (memfd) that a stream writes
//                   to; bytes() reads back what reached it
//   CapturedStream  an OutputStream on its own Capture
//   CapturedStreams the run's Streams on two Captures (result, diagnostic)
//   SharedStreams   the run's Streams on one shared Capture, as under 2>&1
//   QuarnTest       fixture base that resets the run flags and
//                   max_name_length before and after each test
//   open_descriptor_count()  descriptors open in this process right now
//
// Nothing here flushes a stream behind the test's back, except where a
// comment says so: the tests see exactly what reached the descriptor.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_stream.h"

// How a test failure shows an exit status.
enum class ExitStatus : int;
void PrintTo(ExitStatus status, std::ostream* out);

namespace quarn_test {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TempFile {
 public:
  explicit TempFile(std::string_view bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  TempDirectory directory_;
  std::string path_;
};

// An anonymous in-memory file, open for reading and writing.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  int fd() const { return fd_; }
  // Every byte written to the descriptor so far, from its start.
  std::string bytes() const;

 private:
  int fd_;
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

  Capture capture;
  OutputStream stream;
};

// Streams as main() builds them, on two captures. Heap-held: each stream
// carries its own large buffer.
struct CapturedStreams {
  CapturedStreams()
      : streams(std::make_unique<Streams>(result_capture.fd(), diagnostic_capture.fd())) {}
  std::string result() const { return result_capture.bytes(); }
  std::string diagnostic() const { return diagnostic_capture.bytes(); }

  Capture result_capture;
  Capture diagnostic_capture;
  std::unique_ptr<Streams> streams;
};

// Both streams on one descriptor, as the shell's 2>&1 gives.
struct SharedStreams {
  SharedStreams() : streams(std::make_unique<Streams>(capture.fd(), capture.fd())) {}
  std::string bytes() const { return capture.bytes(); }

  Capture capture;
  std::unique_ptr<Streams> streams;
};

class QuarnTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

std::size_t open_descriptor_count();

}  // namespace quarn_test

#endif  // QUARN_TESTS_TEST_SUPPORT_H_
