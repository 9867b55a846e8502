/*
 * Checks the conversion at every kind of cut: a table pairs UTF-16 texts with their UTF-8, and
 * each is run in both byte orders through each combination of piece, input block and read size.
 * utf16_bytes makes the input, and read_all drains a source into one string in which a failure
 * shows as well. Two separate tests cover a source that fails and the choice that utf8_text makes.
 */
#include "analysis/utf16_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_support.h"
#include "utf16_text.h"

namespace {

using quarn_test::StringSource;

// The bytes of |units| in |order|, then |odd_byte| alone when it is not 0.
std::string utf16_bytes(const std::u16string& units, ByteOrder order, char odd_byte = 0) {
  std::string bytes = utf16(
      units, order == ByteOrder::kBigEndian ? Utf16Order::kBigEndian : Utf16Order::kLittleEndian,
      false);
  // Since 0 means none, a lone last byte of value zero cannot be asked for.
  if (odd_byte != 0) bytes += odd_byte;
  return bytes;
}

// Everything |source| gives, in reads of |read_size|, up to its end; "!"
// and the errno after a failed read.
std::string read_all(BlockSource& source, std::size_t read_size) {
  std::string text;
  // The largest |read_size| that fits; kReadSizes stays within it.
  char buffer[4096];
  for (;;) {
    const std::int64_t got = source.read(buffer, read_size);
    if (got == 0) return text;
    if (got < 0) return text + "!" + std::to_string(errno);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_LE(static_cast<std::size_t>(got), read_size);
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

struct Conversion {
  const char* what;
  std::u16string units;
  char odd_byte;  // a last byte alone, or 0
  std::string utf8;
};

void PrintTo(const Conversion& c, std::ostream* out) { *out << c.what; }

const char kReplacement[] = "\xEF\xBF\xBD";

// Pieces of 1, 3 and 5 end inside a code unit, and a piece of 2 can end between the halves of a
// pair.
constexpr std::size_t kPieces[] = {1, 2, 3, 5, 4096};
// The step of four ASCII units needs 8 bytes of input and room for 4 bytes. Blocks of 4 and 5
// never hold that much, so only the default block, with pieces and reads of 4096, gets there; the
// other combinations take one unit at a time.
constexpr std::size_t kInputSizes[] = {4, 5, Utf16Source::kDefaultInputSize};
// Reads of 1 to 3 bytes cut a pair's four UTF-8 bytes, so the rest has to come from pending_.
constexpr std::size_t kReadSizes[] = {1, 2, 3, 4096};

class Utf16SourceTest : public testing::TestWithParam<Conversion> {};

// Each case in both byte orders, the UTF-16 bytes in pieces that split
// code units and pairs, through input blocks and reads of every small size,
// so that a character is cut wherever it can be.
TEST_P(Utf16SourceTest, GivesTheUtf8OfTheText) {
  const Conversion& c = GetParam();
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    const std::string bytes = utf16_bytes(c.units, order, c.odd_byte);
    for (const std::size_t piece : kPieces) {
      for (const std::size_t input_size : kInputSizes) {
        for (const std::size_t read_size : kReadSizes) {
          StringSource utf16(bytes, piece);
          Utf16Source source(utf16, order, input_size);
          ASSERT_TRUE(source.allocated());
          EXPECT_EQ(c.utf8, read_all(source, read_size))
              << (order == ByteOrder::kBigEndian ? "BE" : "LE") << ", pieces of " << piece
              << ", input " << input_size << ", reads of " << read_size;
          char byte;
          // A text cut at its end must not give a second U+FFFD here.
          EXPECT_EQ(0, source.read(&byte, 1)) << "after the end";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16SourceTest,
    testing::Values(
        Conversion{"empty", u"", 0, ""},
        Conversion{"ASCII and line ends", u"17 new messages in A\r\n", 0,
                   "17 new messages in A\r\n"},
        Conversion{"NUL and Ctrl-Z stay bytes for the line rules", std::u16string(u"A\0B\x1A", 4),
                   0, std::string("A\0B\x1A", 4)},
        Conversion{"the last of one byte, two and three", u"\u007F\u0080\u07FF\u0800\uFFFF", 0,
                   "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        Conversion{"a pair", u"\xD83D\xDE00!", 0, "\xF0\x9F\x98\x80!"},
        Conversion{"the first and the last pair", u"\xD800\xDC00\xDBFF\xDFFF", 0,
                   "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        Conversion{"a low surrogate alone", u"A\xDC00" "B", 0,
                   std::string("A") + kReplacement + "B"},
        Conversion{"a high surrogate before a letter", u"A\xD800" "B", 0,
                   std::string("A") + kReplacement + "B"},
        Conversion{"two high surrogates, then a low", u"\xD800\xD800\xDC00", 0,
                   std::string(kReplacement) + "\xF0\x90\x80\x80"},
        Conversion{"a pair backwards", u"\xDC00\xD800", 0,
                   std::string(kReplacement) + kReplacement},
        Conversion{"a high surrogate at the end", u"A\xD800", 0,
                   std::string("A") + kReplacement},
        Conversion{"an odd byte at the end", u"A", 'x', std::string("A") + kReplacement},
        Conversion{"a high surrogate and an odd byte at the end: one character cut", u"A\xD800",
                   '\xDC', std::string("A") + kReplacement},
        Conversion{"one byte alone", u"", '\n', kReplacement}));

TEST(Utf16SourceReadErrorTest, GivesTheTextBeforeTheFailureThenTheFailure) {
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
    // The odd byte before the failure is not a text that ended.
    StringSource utf16(utf16_bytes(u"AB\u00E9", ByteOrder::kLittleEndian, 'x'), piece, EIO);
    Utf16Source source(utf16, ByteOrder::kLittleEndian);
    ASSERT_TRUE(source.allocated());
    // U+00E9 gives C3 A9, and no EF BF BD follows for the 'x': only a true end turns a leftover
    // byte into U+FFFD.
    EXPECT_EQ("AB\xC3\xA9!" + std::to_string(EIO), read_all(source, 4096)) << piece;
    char byte;
    // Cleared so that the EIO below can only come from this second read.
    errno = 0;
    EXPECT_EQ(-1, source.read(&byte, 1)) << "the failure stays";
    EXPECT_EQ(EIO, errno);
  }
}

TEST(Utf8TextTest, OnlyUtf16IsConverted) {
  StringSource bytes(utf16_bytes(u"A", ByteOrder::kBigEndian), 4096);
  for (const TextEncoding encoding : {TextEncoding::kBytes, TextEncoding::kUtf8}) {
    std::optional<Utf16Source> utf16;
    // The very same source comes back and the optional stays empty, so no input block is made for
    // such text. Nothing is read from |bytes| either, which leaves it whole for the UTF-16 case
    // below.
    EXPECT_EQ(&bytes, utf8_text(bytes, TextStart{encoding, 0}, utf16));
    EXPECT_FALSE(utf16.has_value());
  }
  std::optional<Utf16Source> utf16;
  // The mark size of 2 skips nothing: utf8_text looks only at the encoding and expects the source
  // to stand after the mark.
  BlockSource* const text = utf8_text(bytes, TextStart{TextEncoding::kUtf16Be, 2}, utf16);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("A", read_all(*text, 4096));
}

}  // namespace
