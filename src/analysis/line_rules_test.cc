#include "analysis/line_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/block_buffer.h"
#include "analysis/block_source.h"
#include "test_support.h"

namespace {

using quarn_test::StringSource;

struct WalkedLine {
  std::string text;
  bool has_line_feed;
};

std::vector<WalkedLine> walk_all(const std::string& bytes, std::size_t piece) {
  StringSource source(bytes, piece);
  BlockBuffer blocks(64);
  EXPECT_TRUE(blocks.allocated());
  blocks.start(&source, ChunkBounds{0, false, BlockBuffer::kToEndOfFile});
  char buffer[kMaxLineCharacters];
  std::vector<WalkedLine> lines;
  Line line;
  while (walk_line(blocks, buffer, &line)) lines.push_back({std::string(line.text), line.has_line_feed});
  return lines;
}

TEST(WalkLineTest, SourcesInPiecesOfAnySizeGiveTheSameLines) {
  const std::string bytes = "P\r\nQ\x1aR\r\r\n" + std::string(600, 'x') + "\nlast";
  const auto whole = walk_all(bytes, bytes.size());
  ASSERT_EQ(6u, whole.size());
  EXPECT_EQ("R\r", whole[2].text);
  EXPECT_EQ("last", whole[5].text);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{100}}) {
    const auto pieces = walk_all(bytes, piece);
    ASSERT_EQ(whole.size(), pieces.size()) << piece;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(whole[i].text, pieces[i].text) << piece;
      EXPECT_EQ(whole[i].has_line_feed, pieces[i].has_line_feed) << piece;
    }
  }
}

// What fix_line_in_place must give for one line with its line feed: the
// single line of the walk and the first |phrase| in it, or false where the
// walk gives more than one. fix_line_of_one_odd_byte, where the line has no
// other odd byte after its first but perhaps the one before the line feed,
// gives the same, or of the lines of the walk the one that holds the
// phrase, or no phrase where none does, or kNotFixed with the bytes left as
// they are.
void check_fix(const std::string& line_bytes, const std::string& phrase = "XYZ") {
  ASSERT_EQ('\n', line_bytes.back());
  const auto walked = walk_all(line_bytes, line_bytes.size());
  const std::string odd_bytes("\r\x1a\0", 3);
  const std::size_t stop = line_bytes.find_first_of(odd_bytes);
  const std::size_t first_phrase = line_bytes.find(phrase);
  const bool one_line = walked.size() == 1 && walked[0].has_line_feed;
  const bool fits = line_bytes.size() - 1 < kMaxLineCharacters;
  bool one_odd_byte = stop != std::string::npos;
  for (std::size_t i = stop + 1; one_odd_byte && i + 2 < line_bytes.size(); ++i) {
    if (odd_bytes.find(line_bytes[i]) != std::string::npos) one_odd_byte = false;
  }
  for (const bool general : {true, false}) {
    if (!general && !one_odd_byte) continue;
    std::string bytes = line_bytes;
    char* const start = bytes.data();
    const char* const line_feed = start + bytes.size() - 1;
    char* const odd = start + (stop == std::string::npos ? bytes.size() - 1 : stop);
    const std::size_t first = first_phrase == std::string::npos ? kNoPhrase : first_phrase;
    FixedLine fixed{};
    bool done = false;
    if (general) {
      done = fix_line_in_place(start, odd, line_feed, FixPhrase(phrase), first, &fixed);
    } else {
      fixed = fix_line_of_one_odd_byte(start, odd, line_feed, FixPhrase(phrase), first);
      done = fixed.text_length != kNotFixed;
    }
    const std::string where =
        ::testing::PrintToString(line_bytes) + (general ? "" : " one odd byte");
    if (!done) {
      ASSERT_TRUE(!general || !(one_line && fits)) << where;
      EXPECT_EQ(line_bytes, bytes) << where << ": bytes left as they were";
      continue;
    }
    ASSERT_TRUE(fits && !walked.empty() && walked.back().has_line_feed) << where;
    ASSERT_TRUE(one_line || !general) << where;
    const WalkedLine* with_phrase = nullptr;
    for (const WalkedLine& line : walked) {
      if (line.text.find(phrase) == std::string::npos) continue;
      ASSERT_EQ(nullptr, with_phrase) << where << ": two lines hold the phrase";
      with_phrase = &line;
    }
    if (with_phrase == nullptr) {
      EXPECT_EQ(kNoPhrase, fixed.phrase_offset) << where;
      if (one_line) {
        EXPECT_EQ(walked[0].text, std::string(start, fixed.text_length)) << where;
      }
      continue;
    }
    EXPECT_EQ(with_phrase->text, std::string(start + fixed.text_start, fixed.text_length)) << where;
    EXPECT_EQ(with_phrase->text.find(phrase), fixed.phrase_offset) << where;
  }
}

TEST(FixLineTest, GivesTheLineOfTheWalk) {
  const std::string cases[] = {
      "ab\rcd\n",       "a\r\n",          "a\r\r\n",     "a\r\r\r\n",   "a\r\r\r\r\n",
      std::string("ab\0cd\n", 6),         std::string("a\r\0b\n", 5), std::string("\0\r\r\n", 4),
      "ab\x1a" "cd\n",  "ab\r\x1a" "cd\n", std::string("a\0b\x1a" "c\n", 6),
      "\r\n",           "\r\r\n",         std::string(509, 'x') + "\r\n",
      std::string(510, 'x') + "\r\n",     std::string(509, 'x') + "\n",
      // Phrases joined over dropped carriage returns, before, after and
      // around the first one of the bytes as they stand.
      "X\rYZ\n",        "XY\rZ XYZ\n",     "XYZ X\rYZ\n",   "X\rY\rZ\n",     "XX\rYYZ\rXYZ\n",
      "\rXYZ\n",        "XYZ\r\n",         "X\r\rYZ\n",    "X\r\r\rYZ\n",  std::string("XY\r\0Z\n", 6),
      "XYZ\rXY\rZ\n",   "Y\rXYZ\n",        "XY\r\n",        "X\rY\n",
      // One odd byte and another just before the line feed.
      "XY\rZ\r\n",      std::string("X\rYZ\0\n", 6), "XYZ\r\x1a\n",  std::string("XYZ\0\x1a\n", 6),
      std::string("XYZ\r\0\n", 6),       "XYZ\r\r\n",      "\rX\n",          "XYZ\r\n",
      std::string("a\r\0\n", 4),         "ab\rXYZ\r\n",
      // A lone carriage return first, last, and as the 510th character.
      std::string(508, 'x') + "\rXYZ\n", std::string(505, 'x') + "XYZ\r\n",
      std::string(509, 'x') + "\r\n",    std::string(505, 'x') + "XY\rZ\n",
      std::string(496, 'x') + "XYZ\r" + std::string(9, 'y') + "\n",
      // A Ctrl-Z: the phrase before it, after it, in neither line or in
      // both; first in the line, directly before the line feed, and as the
      // 510th character.
      "XYZ\x1a" "ab\n",  "ab\x1aXYZ\n",   "XY\x1aZ\n",     "XYZ\x1aXYZ\n",  "\x1aXYZ\n",
      "XYZ\x1a\n",       "XYZ\x1a\r\n",   std::string("XYZ\x1a\0\n", 6), "a\x1aXYZ\r\n",
      std::string("a\x1aXYZ\0\n", 7),     "XYZ\x1a\x1a\n",  "a\x1a\x1aXYZ\n",  "XYZ\r\x1a\n",
      std::string(509, 'x') + "\x1aXYZ\n", std::string(505, 'x') + "XYZ\x1a\n",
  };
  for (const std::string& line : cases) check_fix(line);
}

// A phrase that overlaps itself may be joined across two carriage returns
// in several places; the first counts.
TEST(FixLineTest, FindsTheFirstOfOverlappingJoinedPhrases) {
  for (const char* line : {"a\ra\raaaaa\n", "a\raa\raaa\n", "aa\ra\ra\raaa\n", "ba\ra\raab\n"}) {
    check_fix(line, "aaaa");
  }
}

TEST(FixLineTest, AgreesWithTheWalkOnRandomLines) {
  const std::string pieces[] = {"\r", "\r", std::string(1, '\0'), "\x1a", "XYZ", "ab", " ",
                                std::string(40, 'q'), "X", "Y", "Z", "XY", "YZ"};
  std::mt19937 random(5);
  for (int round = 0; round < 40000; ++round) {
    std::string line;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::size_t pick = random() % std::size(pieces);
      if (pick == 3 && random() % 4 != 0) pick = 4;
      line += pieces[pick];
    }
    line += '\n';
    check_fix(line);
  }
}

// The search of a phrase in a few bytes of a line, in ranges of every length
// that end anywhere, with the bytes before them readable or not.
TEST(FixPhraseTest, FindsTheFirstOccurrenceInTheRange) {
  std::mt19937 random(7);
  for (const std::string& phrase :
       {std::string("XYZ"), std::string("new messages in"), std::string("aaaa"),
        std::string(20, 'q') + "r"}) {
    const FixPhrase fix_phrase(phrase);
    for (int round = 0; round < 3000; ++round) {
      std::string bytes(static_cast<std::size_t>(random() % 90), 'a');
      for (char& byte : bytes) byte = "aqrXYZ "[random() % 7];
      for (int i = static_cast<int>(random() % 3); i > 0 && !bytes.empty(); --i) {
        bytes.replace(random() % bytes.size(), phrase.size(), phrase);
      }
      const std::size_t from = bytes.empty() ? 0 : random() % (bytes.size() + 1);
      const std::size_t at = bytes.find(phrase, from);
      const char* const begin = bytes.data() + from;
      const char* const end = bytes.data() + bytes.size();
      for (const char* readable : {begin, static_cast<const char*>(bytes.data())}) {
        const char* const found = fix_phrase.find(begin, end, readable);
        ASSERT_EQ(at == std::string::npos ? nullptr : bytes.data() + at, found)
            << ::testing::PrintToString(bytes) << " from " << from << " " << phrase;
      }
    }
  }
}

}  // namespace
