#include "analysis/count_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct CountCase {
  const char* field;
  std::int32_t expected;
};

class ReadCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ReadCountTest, ReadsTheCount) {
  EXPECT_EQ(GetParam().expected, read_count(GetParam().field)) << '"' << GetParam().field << '"';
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

}  // namespace
