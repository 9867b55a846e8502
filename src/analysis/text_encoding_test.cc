/*
 * Runs one table of file beginnings through three paths: the two functions on bytes in memory, a
 * source that is peeked at byte by byte, and a regular file read by its descriptor. The paths must
 * agree on encoding and mark size, so a new row is checked on all three.
 */
#include "analysis/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/log_format.h"
#include "base/platform.h"
#include "test_support.h"

namespace {

struct FirstBytes {
  const char* what;
  // A row with a zero byte inside gives std::string its length: without the 4, "\xFF\xFE" "A\0"
  // would end at the zero and hold three bytes.
  std::string bytes;  // the whole file
  bool undecided;     // whether these bytes may yet begin a mark
  TextEncoding encoding;
  std::size_t mark_size;
};

// GoogleTest finds this by its name and argument type, and prints the row's title instead of its
// bytes.
void PrintTo(const FirstBytes& c, std::ostream* out) { *out << c.what; }

class TextStartTest : public testing::TestWithParam<FirstBytes> {};

const unsigned char* unsigned_bytes(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

TEST_P(TextStartTest, TellsTheMarkFromTheFirstBytes) {
  const FirstBytes& c = GetParam();
  EXPECT_EQ(c.undecided, text_start_undecided(unsigned_bytes(c.bytes), c.bytes.size()));
  const TextStart start = text_start(unsigned_bytes(c.bytes), c.bytes.size());
  EXPECT_EQ(c.encoding, start.encoding);
  EXPECT_EQ(c.mark_size, start.mark_size);
}

// A pipe that gives a byte at a time is peeked at until the mark is told,
// and its bytes after the mark are served whole.
TEST_P(TextStartTest, APipeIsPeekedAtUntilTheMarkIsTold) {
  const FirstBytes& c = GetParam();
  quarn_test::StringSource pipe(c.bytes, 1);
  PeekedSource peeked(pipe);
  const LogFormat format = peeked_format(peeked);
  ASSERT_EQ(CompressedFormat::kPlain, format.format);
  EXPECT_EQ(c.encoding, format.text.encoding);
  EXPECT_EQ(c.mark_size, format.text.mark_size);
  // Peeking must not use up bytes. For the cut mark EF this skips 0 bytes, and the EF already
  // peeked at must still come back as text.
  peeked.skip(format.text.mark_size);
  std::string text;
  char buffer[64];
  std::int64_t got;
  while ((got = peeked.read(buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // The loop also ends on a negative result; this tells the end from a failed read.
  EXPECT_EQ(0, got);
  EXPECT_EQ(c.bytes.substr(c.mark_size), text);
}

TEST_P(TextStartTest, ARegularFileIsToldByTheFirstBytesOfItsFormat) {
  const FirstBytes& c = GetParam();
  quarn_test::TempFile file(c.bytes);
  const int fd = open_for_reading(file.c_str());
  ASSERT_GE(fd, 0);
  const LogFormat format = regular_file_format(fd);
  // Closed before the checks, since a failing ASSERT returns from the test at once.
  close_descriptor(fd);
  ASSERT_EQ(CompressedFormat::kPlain, format.format);
  EXPECT_EQ(c.encoding, format.text.encoding);
  EXPECT_EQ(c.mark_size, format.text.mark_size);
}

using E = TextEncoding;

// Literals are split after a mark where a hex digit follows: in "\xBF17" the escape would take in
// the 1 and the 7.
INSTANTIATE_TEST_SUITE_P(
    Files, TextStartTest,
    testing::Values(
        FirstBytes{"empty", "", true, E::kBytes, 0},
        FirstBytes{"a text", "17 new messages in A\n", false, E::kBytes, 0},
        FirstBytes{"UTF-8 mark alone", "\xEF\xBB\xBF", false, E::kUtf8, 3},
        FirstBytes{"UTF-8 mark and text", "\xEF\xBB\xBF" "17 new\n", false, E::kUtf8, 3},
        FirstBytes{"UTF-8 mark cut after one byte", "\xEF", true, E::kBytes, 0},
        FirstBytes{"UTF-8 mark cut after two bytes", "\xEF\xBB", true, E::kBytes, 0},
        FirstBytes{"UTF-8 mark, last byte wrong", "\xEF\xBBx", false, E::kBytes, 0},
        FirstBytes{"UTF-16 LE mark", std::string("\xFF\xFE" "A\0", 4), false, E::kUtf16Le, 2},
        FirstBytes{"UTF-16 BE mark", std::string("\xFE\xFF\0A", 4), false, E::kUtf16Be, 2},
        FirstBytes{"UTF-16 LE mark alone", "\xFF\xFE", false, E::kUtf16Le, 2},
        FirstBytes{"UTF-16 mark cut", "\xFE", true, E::kBytes, 0},
        FirstBytes{"no mark: FF FF", "\xFF\xFF", false, E::kBytes, 0},
        // UTF-32 is not read: its LE mark is UTF-16's and a U+0000.
        FirstBytes{"UTF-32 LE mark", std::string("\xFF\xFE\0\0", 4), false, E::kUtf16Le, 2},
        FirstBytes{"a mark after the first byte", "x\xEF\xBB\xBF", false, E::kBytes, 0},
        FirstBytes{"a UTF-16 mark after a UTF-8 one is text", "\xEF\xBB\xBF\xFF\xFE", false,
                   E::kUtf8, 3}));

}  // namespace
