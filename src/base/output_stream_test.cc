/*
 * Tests the decimal formatting, a single stream, two tied streams and failed writes by comparing
 * the bytes that reach a descriptor with those expected. Many tests depend on when bytes arrive:
 * they read the capture without a flush, so that only what the stream passed on by itself shows.
 * Tests of order put both streams on one descriptor, and tests of failure write to /dev/full,
 * where each write fails with ENOSPC. On Windows, a last test reads the characters back from a
 * console screen.
 */
#include "base/output_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "test_support.h"
#include "base/platform.h"
#ifdef _WIN32
#include "console_screen.h"
#endif

namespace {

using quarn_test::CapturedStream;
using quarn_test::CapturedStreams;
using quarn_test::SharedStreams;

struct DecimalCase {
  ExactSum value;
  const char* text;
};

// The text names the case in test lists.
void PrintTo(const DecimalCase& c, std::ostream* out) { *out << c.text; }

// Each case of the two value lists below runs through both tests of this suite: format_decimal()
// alone, and write_number() with its bytes read from the capture.
class FormatDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(FormatDecimalTest, IsPlainSignedDecimal) {
  char buffer[kDecimalBufferSize];
  EXPECT_EQ(GetParam().text, format_decimal(GetParam().value, buffer));
}

TEST_P(FormatDecimalTest, WriteNumberWritesTheSameText) {
  CapturedStream out;
  out.stream.write_number(GetParam().value);
  EXPECT_EQ(GetParam().text, out.flushed_bytes());
}

// Includes 0, which must still give one digit, values ending in a zero digit, and both ends of the
// 32-bit and 64-bit ranges.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatDecimalTest,
    ::testing::Values(DecimalCase{0, "0"}, DecimalCase{7, "7"}, DecimalCase{-7, "-7"},
                      DecimalCase{10, "10"}, DecimalCase{-10, "-10"}, DecimalCase{-1, "-1"},
                      DecimalCase{1000000, "1000000"},
                      DecimalCase{INT32_MAX, "2147483647"},
                      DecimalCase{INT32_MIN, "-2147483648"},
                      DecimalCase{4294967296LL, "4294967296"},
                      DecimalCase{-4294967296LL, "-4294967296"},
                      DecimalCase{INT64_MAX, "9223372036854775807"},
                      DecimalCase{INT64_MIN, "-9223372036854775808"}));

// The smallest value that enters the 128-bit loop of format_decimal(): one division takes off the
// final 6, and the remaining 1844674407370955161 fits 64 bits.
constexpr ExactSum kTwoTo64 = static_cast<ExactSum>(1) << 64;
// The largest 128-bit value, 2^127 - 1, built without overflow.
constexpr ExactSum kWidest = (static_cast<ExactSum>(INT64_MAX) << 64) + (kTwoTo64 - 1);

// Sums past the 64-bit range: the digits above it go through the 128-bit
// division, those below through the 64-bit one, with the zeros between.
INSTANTIATE_TEST_SUITE_P(
    BeyondInt64, FormatDecimalTest,
    ::testing::Values(DecimalCase{static_cast<ExactSum>(INT64_MAX) + 1, "9223372036854775808"},
                      DecimalCase{static_cast<ExactSum>(INT64_MIN) - 1, "-9223372036854775809"},
                      DecimalCase{kTwoTo64 - 1, "18446744073709551615"},
                      DecimalCase{kTwoTo64, "18446744073709551616"},
                      DecimalCase{-kTwoTo64, "-18446744073709551616"},
                      DecimalCase{kTwoTo64 * 10, "184467440737095516160"},
                      DecimalCase{static_cast<ExactSum>(10000000000000000000ULL) * 10,
                                  "100000000000000000000"},
                      DecimalCase{kWidest, "170141183460469231731687303715884105727"},
                      DecimalCase{-kWidest - 1, "-170141183460469231731687303715884105728"}));

TEST(OutputStreamTest, TextsAreWrittenUnchanged) {
  CapturedStream out;
  out.stream.write("a b\t");
  // The explicit length keeps the null byte, at which a plain C string would end.
  out.stream.write(std::string_view("\0\x01\xff", 3));
  out.stream.write('c');
  out.stream.write("");
  out.stream.end_line();
  // Nine bytes: four, then three, then c and the line feed. The literal is split before the c
  // because c is a hex digit and would be read as part of the escape.
  EXPECT_EQ(std::string("a b\t\0\x01\xff" "c\n", 9), out.flushed_bytes());
}

TEST(OutputStreamTest, NullTextWritesNothing) {
  CapturedStream out;
  out.stream.write("x");
  out.stream.write(static_cast<const char*>(nullptr));
  out.stream.write("y");
  EXPECT_EQ("xy", out.flushed_bytes());
}

TEST(OutputStreamTest, WriteRepeated) {
  CapturedStream out;
  out.stream.write_repeated('.', 0);
  out.stream.write("|");
  out.stream.write_repeated('.', 3);
  out.stream.write("|");
  out.stream.write_repeated('-', 1000);
  EXPECT_EQ("|...|" + std::string(1000, '-'), out.flushed_bytes());
}

TEST(OutputStreamTest, EndLinePassesTheLineOnWhenAsked) {
  CapturedStream out(true);
  out.stream.write("line");
  out.stream.end_line();
  // Read without a flush, so the line is there only if end_line() passed it on.
  EXPECT_EQ("line\n", out.capture.bytes());
}

TEST(OutputStreamTest, DestructionFlushes) {
  MemoryFile capture;
  {
    // The inner block ends the stream before the capture is read; nothing else flushes it.
    OutputStream stream(capture.fd(), nullptr, false);
    stream.write("kept");
  }
  EXPECT_EQ("kept", capture.bytes());
}

// A text of |size| bytes that differs from its neighbours, so that a lost or
// reordered piece shows.
std::string piece(std::size_t size, char seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The pattern repeats after 23 bytes, and a prime period does not line up with the
    // power-of-two buffer size. Seed A gives A to W and then A again.
    text[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  }
  return text;
}

TEST(OutputStreamTest, WritesBeyondTheBufferArriveWholeAndInOrder) {
  CapturedStream out;
  std::string expected;
  // With a buffer of 65536 bytes, 1 and 65535 fill it exactly, 2 forces a flush, 65536 and 100000
  // bypass the buffer, 3 is buffered and has to go out before 70000, and 65534 and 1 leave one
  // byte free before 300000 bypasses it again.
  const std::vector<std::size_t> sizes{1, 65535, 2, 65536, 100000, 3, 70000, 65534, 1, 300000};
  char seed = 'A';
  for (std::size_t size : sizes) {
    // The seed moves on by one for each text, so that two neighbouring texts start with different
    // bytes.
    const std::string text = piece(size, seed++);
    out.stream.write(text);
    expected += text;
  }
  out.stream.write_repeated('z', 200000);
  expected += std::string(200000, 'z');
  const std::string got = out.flushed_bytes();
  ASSERT_EQ(expected.size(), got.size());
  // Compared as a plain condition, so that a failure does not print two strings of several hundred
  // thousand bytes.
  EXPECT_TRUE(expected == got);
  EXPECT_FALSE(out.stream.failed());
}

// A stream that got no buffer writes through: the same bytes, each piece at
// once.
TEST(OutputStreamTest, WithoutABufferEveryPieceArrivesAtOnce) {
  MemoryFile capture;
  OutputStream stream(capture.fd(), nullptr, false, 0);
  stream.write("a");
  stream.write("");
  EXPECT_EQ("a", capture.bytes());
  stream.write_number(-42);
  stream.write_repeated('.', 0);
  // More than two of the 64-byte blocks that write_repeated() uses without a buffer, the last of
  // them partly filled.
  stream.write_repeated('.', 150);
  EXPECT_EQ("a-42" + std::string(150, '.'), capture.bytes());
  const std::string large = piece(100000, 'C');
  stream.write(large);
  stream.end_line();
  EXPECT_EQ("a-42" + std::string(150, '.') + large + "\n", capture.bytes());
  EXPECT_FALSE(stream.failed());
}

TEST(OutputStreamTest, WithoutABufferAFailureIsLatchedAsWith) {
  SKIP_ON_WINDOWS("no /dev/full");
  const int full = quarn_test::open_device_full();
  ASSERT_GE(full, 0) << "no /dev/full";
  {
    OutputStream stream(full, nullptr, false, 0);
    stream.write_repeated('.', 10);
    // No flush is needed to see the error here: without a buffer the first block already meets the
    // full device.
    EXPECT_EQ(ENOSPC, stream.error());
    stream.write("x");
    EXPECT_EQ(ENOSPC, stream.error());
  }
  close_descriptor(full);
}

// Room taken with reserve() lands in order with the writes around it, also
// where it first passes a full buffer on; what cannot have room is refused.
TEST(OutputStreamTest, ReservedRoomArrivesInOrder) {
  CapturedStream out;
  std::string expected;
  // Leaves 3 bytes free in a buffer of kBufferSize. The first line asks for 14, so reserve() has
  // to flush before it can give the room.
  const std::string near_full = piece(OutputStream::kBufferSize - 3, 'a');
  out.stream.write(near_full);
  expected += near_full;
  for (const std::string line : {"one\n", "\n", "three\n"}) {
    // Asks for 10 bytes more than the line fills; commit() takes just the line, and the next piece
    // must follow it without a gap.
    char* room = out.stream.reserve(line.size() + 10);
    ASSERT_NE(nullptr, room);
    std::memcpy(room, line.data(), line.size());
    out.stream.commit(line.size());
    expected += line;
  }
  // A refusal for size is no failure: the stream is not latched, and the write after it still
  // arrives.
  EXPECT_EQ(nullptr, out.stream.reserve(OutputStream::kBufferSize + 1));
  out.stream.write("end");
  EXPECT_EQ(expected + "end", out.flushed_bytes());

  MemoryFile capture;
  OutputStream unbuffered(capture.fd(), nullptr, false, 0);
  EXPECT_EQ(nullptr, unbuffered.reserve(1));
}

TEST(StreamsTest, ReservingRoomPassesTheTiedStreamOnFirst) {
  SharedStreams io;
  // Stays in the diagnostic buffer, as its line has not ended; the reserve() on the other stream
  // has to push it out.
  io.streams->diagnostic.write("D");
  char* room = io.streams->result.reserve(2);
  ASSERT_NE(nullptr, room);
  std::memcpy(room, "R\n", 2);
  io.streams->result.commit(2);
  io.streams->result.flush();
  EXPECT_EQ("DR\n", io.bytes());
}

// The tie holds between a stream without a buffer and one with, either way.
TEST(StreamsTest, TieHoldsForAStreamWithoutABuffer) {
  MemoryFile capture;
  OutputStream buffered(capture.fd(), nullptr, false);
  // The tie runs one way here. D1 first pushes out R1, and the line end first pushes out R2, while
  // writes on the buffered stream have nothing to flush because the unbuffered one holds no bytes.
  OutputStream unbuffered(capture.fd(), &buffered, true, 0);
  buffered.write("R1");
  unbuffered.write("D1");
  buffered.write("R2");
  unbuffered.end_line();
  EXPECT_EQ("R1D1R2\n", capture.bytes());

  MemoryFile other;
  // Now the result is the stream without a buffer: R goes straight to the descriptor, so D must
  // have left its buffer before it.
  OutputStream diagnostic(other.fd(), nullptr, false);
  OutputStream result(other.fd(), &diagnostic, false, 0);
  diagnostic.write("D");
  result.write("R");
  EXPECT_EQ("DR", other.bytes());
}

TEST(StreamsTest, ResultReachesItsDescriptorBeforeEachDiagnosticWrite) {
  CapturedStreams io;
  io.streams->result.write("report");
  EXPECT_EQ("", io.diagnostic());
  io.streams->diagnostic.write("trace");
  // The trace itself is still buffered at this point; only the tie has acted, and it passed on the
  // report.
  EXPECT_EQ("report", io.result());
  io.streams->result.write(" more");
  // The line feed is a write too, so it flushes " more" through the tie before the diagnostic line
  // goes out.
  io.streams->diagnostic.end_line();
  EXPECT_EQ("report more", io.result());
  EXPECT_EQ("trace\n", io.diagnostic());
}

TEST(StreamsTest, DiagnosticLineReachesItsDescriptorWhenItEnds) {
  CapturedStreams io;
  io.streams->diagnostic.write("Deleting ");
  io.streams->diagnostic.write("A");
  io.streams->diagnostic.end_line();
  EXPECT_EQ("Deleting A\n", io.diagnostic());
}

// Follows the streams through several changes of side. D1 pushes out R1, and its line end sends D1
// at once. The R2 and R3 lines then gather in the result buffer until D2 pushes them out together.
// R4 has no later diagnostic write to push it, so it needs the explicit flush.
TEST(StreamsTest, SharedDescriptorOrderIsThatOfUnitBuffering) {
  SharedStreams io;
  OutputStream& result = io.streams->result;
  OutputStream& diagnostic = io.streams->diagnostic;
  result.write("R1");
  diagnostic.write("D1");
  diagnostic.end_line();
  result.write("R2");
  result.end_line();
  result.write("R3 ");
  result.write_number(-5);
  result.end_line();
  diagnostic.write("D2 ");
  diagnostic.write_number(7);
  diagnostic.end_line();
  result.write("R4");
  result.flush();
  EXPECT_EQ("R1D1\nR2\nR3 -5\nD2 7\nR4", io.bytes());
}

// Under unit buffering every piece is out before the next begins, whichever
// stream it is on.
TEST(StreamsTest, SharedDescriptorOrderWithinADiagnosticLine) {
  SharedStreams io;
  io.streams->diagnostic.write("D");
  io.streams->result.write("R");
  // R was buffered after it had pushed out D, so the line feed has to push out R first. The
  // diagnostic line is therefore split around it.
  io.streams->diagnostic.end_line();
  io.streams->result.flush();
  EXPECT_EQ("DR\n", io.bytes());
}

// Gives each test a descriptor on /dev/full. A stream made in a test body is destroyed before
// TearDown() closes that descriptor, so the flush in its destructor still has a valid one.
class FailedWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_ON_WINDOWS("no /dev/full");
    full_ = quarn_test::open_device_full();
    ASSERT_GE(full_, 0) << "no /dev/full";
  }
  void TearDown() override {
    // TearDown() also runs after a skipped or failed SetUp(), when full_ is still -1 and there is
    // nothing to close.
    if (full_ >= 0) close_descriptor(full_);
  }

  int full_ = -1;
};

TEST_F(FailedWriteTest, DevFullLatchesNoSpace) {
  OutputStream stream(full_, nullptr, true);
  EXPECT_FALSE(stream.failed());
  EXPECT_EQ(0, stream.error());
  stream.write("x");
  // The x only went into the buffer, so the failure comes with the flush at the line end and not
  // with write().
  stream.end_line();
  EXPECT_TRUE(stream.failed());
  EXPECT_EQ(ENOSPC, stream.error());
}

TEST_F(FailedWriteTest, ReadOnlyDescriptorLatchesBadDescriptor) {
  // Opened for reading only, so the write is refused for the descriptor's mode and gives an errno
  // other than that of the full device.
  const int read_only = open_for_reading("/dev/null");
  ASSERT_GE(read_only, 0);
  {
    OutputStream stream(read_only, nullptr, false);
    stream.write("x");
    stream.flush();
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(EBADF, stream.error());
  }
  close_descriptor(read_only);
}

TEST_F(FailedWriteTest, LargeWriteFailsToo) {
  OutputStream stream(full_, nullptr, false);
  // Longer than the buffer, so write() sends it directly and the error is latched there; the flush
  // after it finds nothing to send.
  stream.write(std::string(200000, 'x'));
  stream.flush();
  EXPECT_EQ(ENOSPC, stream.error());
}

// The descriptor is pointed at a working file after the failure: a stream
// that still wrote would show there.
TEST_F(FailedWriteTest, NothingIsWrittenAfterTheFailure) {
  MemoryFile later;
  // A duplicate, so that the later dup2() redirects this number alone and leaves full_ as it is
  // for TearDown().
  const int fd = ::dup(full_);
  ASSERT_GE(fd, 0);
  {
    OutputStream stream(fd, nullptr, true);
    stream.write("lost");
    stream.end_line();
    ASSERT_TRUE(stream.failed());
    // The stream knows its descriptor only by number, so it now points at the working file without
    // being told.
    ASSERT_EQ(fd, ::dup2(later.fd(), fd));
    stream.write("after");
    stream.write_number(12);
    // More than a buffer full, which would reach the file even without a flush if the latch did
    // not hold.
    stream.write_repeated('.', 100000);
    stream.end_line();
    stream.flush();
    // Still the errno of the first failure, although the descriptor now works.
    EXPECT_EQ(ENOSPC, stream.error());
  }
  close_descriptor(fd);
  // Read after the stream has ended, so that a flush by its destructor would show as well.
  EXPECT_EQ("", later.bytes());
}

TEST_F(FailedWriteTest, FailedResultLeavesDiagnosticWorking) {
  MemoryFile diagnostic_capture;
  Streams streams(full_, diagnostic_capture.fd());
  streams.result.write("report");
  // The result stream does not flush at a line end, so nothing has failed up to here.
  streams.result.end_line();
  streams.diagnostic.write("trace");  // flushes the result through the tie, which fails
  streams.diagnostic.end_line();
  EXPECT_TRUE(streams.result.failed());
  // Each stream latches its own error: the failed flush through the tie leaves the diagnostic
  // stream's error_ at 0.
  EXPECT_FALSE(streams.diagnostic.failed());
  streams.diagnostic.write("second");
  streams.diagnostic.end_line();
  EXPECT_EQ("trace\nsecond\n", diagnostic_capture.bytes());
}

TEST_F(FailedWriteTest, FailedDiagnosticLeavesResultWorking) {
  MemoryFile result_capture;
  Streams streams(result_capture.fd(), full_);
  streams.result.write("one ");
  streams.diagnostic.write("trace");
  streams.diagnostic.end_line();
  streams.result.write("two");
  streams.result.end_line();
  // The diagnostic stream has already failed and drops this text, but the write still serves the
  // tie first and passes "two" on.
  streams.diagnostic.write("again");
  streams.diagnostic.end_line();
  streams.result.flush();
  EXPECT_TRUE(streams.diagnostic.failed());
  EXPECT_FALSE(streams.result.failed());
  EXPECT_EQ("one two\n", result_capture.bytes());
}

#ifdef _WIN32
// On a console the stream shows characters, whether it has a buffer or
// writes each piece through: a character cut between two writes shows once
// whole, a byte that is no UTF-8 as U+FFFD, and so does a character that
// the stream ends before its last byte.
TEST(ConsoleTest, TextStreamShowsItsUtf8AsCharacters) {
  // A size of 0 makes each write reach the console conversion at once; with the full buffer, the
  // calls to flush() make the same cuts.
  for (const std::size_t buffer_size : {OutputStream::kBufferSize, std::size_t{0}}) {
    ConsoleScreen screen;
    SKIP_WITHOUT_CONSOLE(screen);
    {
      OutputStream out(screen.fd(), nullptr, false, buffer_size, LineEnds::kPlatformText);
      out.write("CAF\xC3");
      out.flush();
      // The first byte completes the C3 held back from the write before, giving U+00C9. FF can
      // start no character and shows as U+FFFD by itself, while F0 9F is half of U+1F600 and waits
      // for 98 80.
      out.write("\x89.TALK \xFF|\xF0\x9F");
      out.flush();
      out.write("\x98\x80|");
      out.end_line();
      // Two bytes of a three-byte character, with no write after them to bring the third.
      out.write("ok \xE6\x97");
    }
    EXPECT_EQ((std::vector<std::u16string>{u"CAF\u00C9.TALK \uFFFD|\U0001F600|", u"ok \uFFFD"}),
              screen.rows())
        << "buffer of " << buffer_size;
  }
}
#endif

}  // namespace
