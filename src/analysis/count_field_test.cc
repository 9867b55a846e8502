#include "analysis/count_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct CountCase {
  const char* field;
  std::int32_t expected;
};

// The field names the case in test lists.
void PrintTo(const CountCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.field));
}

class ReadCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReadCountTest, ReadsTheCount) {
  EXPECT_EQ(GetParam().expected, read_count(GetParam().field)) << '"' << GetParam().field << '"';
  // The rest of a log line after it: a field of 16 bytes and more is read
  // another way when its count is short.
  const std::string in_a_line = std::string(GetParam().field) + " new messages in AREA.NAME";
  EXPECT_EQ(GetParam().expected, read_count(in_a_line)) << '"' << in_a_line << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReadCountTest,
    ::testing::Values(CountCase{"17 new messages in A", 17}, CountCase{"0", 0},
                      CountCase{"  \t\v\f\r\n42x", 42}, CountCase{"+8", 8}, CountCase{"-5 new", -5},
                      CountCase{"- 5", 0}, CountCase{"+ 5", 0}, CountCase{"--5", 0},
                      CountCase{"", 0}, CountCase{"abc", 0}, CountCase{"0012", 12},
                      CountCase{"ssages in A", 0},
                      // Beyond 32 bits the value wraps around in two's complement.
                      CountCase{"2147483647", INT32_MAX}, CountCase{"2147483648", INT32_MIN},
                      CountCase{"-2147483648", INT32_MIN}, CountCase{"-2147483649", INT32_MAX},
                      CountCase{"4294967296", 0}, CountCase{"4294967297", 1},
                      CountCase{"99999999999", 1215752191},
                      CountCase{"-99999999999", -1215752191}));

// The wrap is the one of 32-bit arithmetic on every digit string, also long
// ones, where a wider intermediate value would differ.
TEST(ReadCountWrapTest, MatchesModularArithmeticForLongDigitStrings) {
  std::string digits;
  std::uint64_t modular = 0;
  for (int i = 0; i < 40; ++i) {
    const int digit = (i * 7 + 3) % 10;
    digits += static_cast<char>('0' + digit);
    modular = (modular * 10 + static_cast<std::uint64_t>(digit)) & 0xFFFFFFFFu;
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(modular));
    EXPECT_EQ(expected, read_count(digits)) << digits;
  }
}

// Every length of digits, ended by the end of the text, a blank or letters,
// and with either sign: short counts take another path than long ones.
TEST(ReadCountWrapTest, EveryDigitLengthAndEnding) {
  for (int length = 0; length <= 12; ++length) {
    std::string digits;
    std::uint32_t modular = 0;
    for (int i = 0; i < length; ++i) {
      const int digit = (i * 3 + 7) % 10;
      digits += static_cast<char>('0' + digit);
      modular = modular * 10u + static_cast<std::uint32_t>(digit);
    }
    for (const char* ending : {"", " new messages in A", "x", "abcdefgh", "9"}) {
      for (const char* sign : {"", "-", "+"}) {
        const std::string field = std::string(sign) + digits + ending;
        std::uint32_t expected = modular;
        if (ending[0] == '9') expected = expected * 10u + 9u;
        if (sign[0] == '-') expected = 0u - expected;
        EXPECT_EQ(static_cast<std::int32_t>(expected), read_count(field)) << '"' << field << '"';
      }
    }
  }
}

// A byte just outside '0'..'9', or one that differs from a digit only in its
// high half, ends the digits wherever it stands in the eight bytes read at
// once: "12:34" counts 12, never 1234. A letter, more digits or nothing
// follow it, so that a byte taken for a digit changes the count on every
// path through the word.
TEST(ReadCountDigitTest, EndsAtEveryByteNextToTheDigits) {
  const unsigned char enders[] = {
      0x2F, 0x3A,              // '/' and ':', on either side of the digits
      0x2E, 0x3F, 0x40,        // '.', '?' and '@', further out
      0x00, 0x10, 0x19, 0x7F,  // control bytes, two with a digit's low half
      0x70, 0x79,              // 'p' and 'y': a digit's low half under 0x70
      0x80, 0xB0, 0xB9, 0xFF,  // high-bit bytes; 0xB0 to 0xB9 are digits plus 0x80
  };
  for (const unsigned char ender : enders) {
    for (std::size_t digits = 0; digits <= 10; ++digits) {
      const std::string leading = std::string("9876543210").substr(0, digits);
      std::uint32_t expected = 0;
      for (const char digit : leading) {
        expected = expected * 10u + static_cast<std::uint32_t>(digit - '0');
      }
      for (const char* after : {"", "x", "3 new messages in A", "34567890"}) {
        const std::string field = leading + static_cast<char>(ender) + after;
        EXPECT_EQ(static_cast<std::int32_t>(expected), read_count(field))
            << "ender 0x" << std::hex << static_cast<int>(ender) << std::dec << " after "
            << digits << " digits in \"" << field << '"';
        EXPECT_EQ(static_cast<std::int32_t>(0u - expected), read_count("-" + field)) << field;
      }
    }
  }
}

// White space before the count, of each kind and at each distance from the
// count, also 16 bytes and more, which are skipped 16 at a time; a byte just
// outside the white space ends the skip there, and the count is then 0.
TEST(ReadCountWhiteSpaceTest, SkipsEveryKindAtEveryDistance) {
  const char spaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
  const char not_spaces[] = {'\x08', '\x0e', '\x1f', '!', '\x89', '\xa0', '\0'};
  for (std::size_t before = 0; before <= 40; ++before) {
    for (const char space : spaces) {
      std::string field(before, ' ');
      if (before > 0) field[before / 2] = space;
      for (const char* after : {"", " new messages in A", "x"}) {
        EXPECT_EQ(37, read_count(field + "37" + after))
            << ::testing::PrintToString(field + "37" + after);
      }
      for (const char not_space : not_spaces) {
        const std::string stopped = field + not_space + "37 new messages in A";
        EXPECT_EQ(0, read_count(stopped)) << ::testing::PrintToString(stopped);
      }
      // Counts of every length after it: where the count ends past the
      // first 16 bytes of the field, all its digits still count.
      std::uint32_t expected = 0;
      std::string digits;
      for (int length = 1; length <= 10; ++length) {
        digits += static_cast<char>('0' + length % 10);
        expected = expected * 10u + static_cast<std::uint32_t>(length % 10);
        const std::string line = field + digits + " new messages in A";
        EXPECT_EQ(static_cast<std::int32_t>(expected), read_count(line))
            << ::testing::PrintToString(line);
      }
    }
  }
}

}  // namespace
