/*
 * Checks the UTF-8 to UTF-16 conversion against a table of byte strings and the text each must
 * give. A row goes through converted(), which feeds a fresh Utf16Conversion piece by piece and
 * then calls finish(), so the expected text includes the replacement for a character left open at
 * the end. The table is run uncut, with one cut at each offset, and byte by byte. The last test
 * calls convert() directly to see what each call returns while a character is held.
 */
#include "base/utf16_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ConversionCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
};

// Converts |bytes| in the pieces that |cuts| (offsets, ascending) make of
// them, then ends the text.
std::u16string converted(const std::string& bytes, const std::vector<std::size_t>& cuts) {
  Utf16Conversion conversion;
  std::u16string text;
  std::size_t start = 0;
  std::vector<std::size_t> ends = cuts;
  // The total size ends the last piece, so an empty |cuts| means one piece. A cut at 0 or at the
  // size makes an empty piece, which must leave any held bytes as they are.
  ends.push_back(bytes.size());
  for (const std::size_t end : ends) {
    const std::size_t size = end - start;
    std::vector<char16_t> out(Utf16Conversion::units_for(size));
    const std::size_t units = conversion.convert(bytes.data() + start, size, out.data());
    EXPECT_LE(units, out.size());
    text.append(out.data(), units);
    start = end;
  }
  // append() reads |last| only after both arguments are evaluated, so finish() has filled it by
  // then; a count of 0 appends nothing.
  char16_t last[1];
  text.append(last, conversion.finish(last));
  EXPECT_FALSE(conversion.holds_bytes());
  return text;
}

const ConversionCase kCases[] = {
    {"empty", "", u""},
    {"ASCII with controls and NUL", std::string("a \t\r\n\x7f\0z", 8),
     std::u16string(u"a \t\r\n\x7f\0z", 8)},
    {"two bytes", "CAF\xC3\x89.TALK", u"CAF\u00C9.TALK"},
    {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC" "x.log", u"\u65E5\u672Cx.log"},
    {"four bytes as a surrogate pair", "a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},
    {"range ends", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
    {"stray continuation bytes", "a\x80\xBF" "b", u"a\uFFFD\uFFFDb"},
    {"leads that never begin a character", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut short by an ASCII byte", "\xE6\x97x", u"\uFFFDx"},
    {"cut short by a new lead", "\xF0\x9F\x98\xC3\x89", u"\uFFFD\u00C9"},
    {"cut short at the end", "ok\xF0\x9F\x98", u"ok\uFFFD"},
    {"lone lead at the end", "ok\xC3", u"ok\uFFFD"},
};

TEST(Utf16ConversionTest, ConvertsInOnePiece) {
  for (const ConversionCase& c : kCases) EXPECT_EQ(c.expected, converted(c.bytes, {})) << c.name;
}

// Wherever the stream cuts the text, the characters come out as from one
// piece: half a character is never two replacements.
TEST(Utf16ConversionTest, AnyCutGivesTheSameText) {
  for (const ConversionCase& c : kCases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      EXPECT_EQ(c.expected, converted(c.bytes, {cut})) << c.name << ", cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) every_byte.push_back(cut);
    // Here each lead byte is held alone first. For F0 8F BF BF, F0 is held, 8F cannot follow it
    // and gives one U+FFFD, then 8F, BF and BF give one each: four, as when uncut.
    EXPECT_EQ(c.expected, converted(c.bytes, every_byte)) << c.name << ", byte by byte";
  }
}

TEST(Utf16ConversionTest, HoldsAnIncompleteCharacterUntilItsLastByte) {
  Utf16Conversion conversion;
  char16_t out[Utf16Conversion::units_for(4)];
  EXPECT_EQ(0u, conversion.convert("\xF0\x9F", 2, out));
  EXPECT_TRUE(conversion.holds_bytes());
  EXPECT_EQ(0u, conversion.convert("\x98", 1, out));
  // The last byte completes the three held ones: two surrogate units and the exclamation mark make
  // 3.
  ASSERT_EQ(3u, conversion.convert("\x80!", 2, out));
  EXPECT_EQ(std::u16string(u"\U0001F600!"), std::u16string(out, 3));
  EXPECT_FALSE(conversion.holds_bytes());
  EXPECT_EQ(0u, conversion.finish(out));
}

}  // namespace
