/*
 * Checks the conversions between code points, UTF-8 bytes and surrogate pairs in three ways:
 * against literals encoded by the compiler at the edges of each encoding length, at the limits of
 * the two surrogate ranges, and as a round trip over the whole range that needs a pair. The first
 * two run over tables of cases, and a failure reports the code point or unit it came from.
 */
#include "base/code_point.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// The compiler's own encodings of each code point are the reference. A u8
// literal is of char before C++20 and of char8_t from it on: either is
// taken as its bytes.
struct Encoded {
  // The sizes are deduced from the literals and count the terminating null, which is no part of
  // the text: the UTF-8 literal of U+0080 is an array of 3, of which 2 bytes are kept.
  template <typename Utf8Char, std::size_t kUtf8Size, std::size_t kUtf16Size>
  Encoded(char32_t point, const Utf8Char (&in_utf8)[kUtf8Size],
          const char16_t (&in_utf16)[kUtf16Size])
      : code_point(point),
        utf8(reinterpret_cast<const char*>(in_utf8), kUtf8Size - 1),
        utf16(in_utf16, kUtf16Size - 1) {}

  char32_t code_point;
  std::string utf8;
  std::u16string utf16;
};

// Both sides of each change of length: 7F and 80 (one byte to two), 7FF and 800 (two to three),
// FFFF and 10000 (three to four, and one unit to two). D7FF and E000 border the surrogates, which
// no literal may name.
const Encoded kEdges[] = {
    {U'\u0001', u8"\u0001", u"\u0001"},
    {U'\u007F', u8"\u007F", u"\u007F"},
    {U'\u0080', u8"\u0080", u"\u0080"},
    {U'\u07FF', u8"\u07FF", u"\u07FF"},
    {U'\u0800', u8"\u0800", u"\u0800"},
    {U'\uD7FF', u8"\uD7FF", u"\uD7FF"},
    {U'\uE000', u8"\uE000", u"\uE000"},
    {U'\uFFFD', u8"\uFFFD", u"\uFFFD"},
    {U'\uFFFF', u8"\uFFFF", u"\uFFFF"},
    {U'\U00010000', u8"\U00010000", u"\U00010000"},
    {U'\U0001F600', u8"\U0001F600", u"\U0001F600"},
    {U'\U000FFFFF', u8"\U000FFFFF", u"\U000FFFFF"},
    {U'\U00100000', u8"\U00100000", u"\U00100000"},
    {U'\U0010FFFF', u8"\U0010FFFF", u"\U0010FFFF"},
};

TEST(CodePointTest, EncodesAsTheCompilerDoes) {
  for (const Encoded& c : kEdges) {
    SCOPED_TRACE(static_cast<unsigned long>(c.code_point));
    unsigned char bytes[kMostUtf8Bytes + 1] = {};
    const std::size_t size = encode_utf8(c.code_point, bytes);
    ASSERT_LE(size, kMostUtf8Bytes);
    EXPECT_EQ(c.utf8, std::string(reinterpret_cast<const char*>(bytes), size));
    // The spare byte past kMostUtf8Bytes starts as 0 and must still be 0 after a four-byte
    // encoding.
    EXPECT_EQ(0, bytes[kMostUtf8Bytes]) << "wrote past its room";
    if (c.utf16.size() == 1) {
      EXPECT_FALSE(is_high_surrogate(c.utf16[0]));
      EXPECT_FALSE(is_low_surrogate(c.utf16[0]));
      continue;
    }
    ASSERT_EQ(2u, c.utf16.size());
    const SurrogatePair pair = surrogate_pair_of(c.code_point);
    EXPECT_EQ(c.utf16, std::u16string({pair.high, pair.low}));
    EXPECT_EQ(c.code_point, code_point_of_pair(c.utf16[0], c.utf16[1]));
  }
}

TEST(CodePointTest, SurrogateRangesEndWhereTheyShould) {
  struct Unit {
    char32_t unit;
    bool high;
    bool low;
  };
  // The last two look like surrogates only in their low 16 bits, so they show whether the whole
  // 32-bit value is compared.
  const Unit units[] = {
      {0xD7FF, false, false},  {0xD800, true, false},   {0xDBFF, true, false},
      {0xDC00, false, true},   {0xDFFF, false, true},   {0xE000, false, false},
      {0x1D800, false, false}, {0x1DC00, false, false},
  };
  for (const Unit& u : units) {
    const auto shown = static_cast<unsigned long>(u.unit);
    EXPECT_EQ(u.high, is_high_surrogate(u.unit)) << std::hex << shown;
    EXPECT_EQ(u.low, is_low_surrogate(u.unit)) << std::hex << shown;
  }
}

// Every code point above U+FFFF splits into a high and a low surrogate and
// comes back from them whole.
TEST(CodePointTest, EveryPairComesBack) {
  for (char32_t code_point = 0x10000; code_point <= 0x10FFFF; ++code_point) {
    const SurrogatePair pair = surrogate_pair_of(code_point);
    // FAIL() leaves the test, so only the first bad code point of the 1,048,576 is reported.
    if (!is_high_surrogate(pair.high) || !is_low_surrogate(pair.low) ||
        code_point_of_pair(pair.high, pair.low) != code_point) {
      FAIL() << std::hex << static_cast<unsigned long>(code_point);
    }
  }
}

}  // namespace
