/*
 * Holds walk_line to the same lines however its source is cut, then takes that walk as the
 * reference for fix_line_in_place. walk_all gathers the walked lines, and check_fix runs both ways
 * over one line and compares text and phrase offset. The expected results are thus computed, not
 * written out, except for a few lines in the first test.
 */
#include "analysis/line_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/block_buffer.h"
#include "analysis/block_source.h"
#include "piece_source.h"

namespace {

struct WalkedLine {
  std::string text;
  bool has_line_feed;
};

std::vector<WalkedLine> walk_all(const std::string& bytes, std::size_t piece) {
  PieceSource source(bytes, piece);
  BlockBuffer blocks(64);
  EXPECT_TRUE(blocks.allocated());
  blocks.start(&source, ChunkBounds{0, false, BlockBuffer::kToEndOfFile});
  char buffer[kMaxLineCharacters];
  std::vector<WalkedLine> lines;
  // line.text is a view into buffer, which the next walk_line overwrites, so each text is copied
  // out before the next turn.
  Line line;
  while (walk_line(blocks, buffer, &line)) lines.push_back({std::string(line.text), line.has_line_feed});
  return lines;
}

TEST(WalkLineTest, SourcesInPiecesOfAnySizeGiveTheSameLines) {
  // Six lines: "P"; "Q", ended by the Ctrl-Z without a line feed; "R\r", since the second carriage
  // return is taken untested; 510 x's without a line feed; the other 90 with one; and "last".
  const std::string bytes = "P\r\nQ\x1aR\r\r\n" + std::string(600, 'x') + "\nlast";
  const auto whole = walk_all(bytes, bytes.size());
  ASSERT_EQ(6u, whole.size());
  EXPECT_EQ("R\r", whole[2].text);
  EXPECT_EQ("last", whole[5].text);
  // Pieces of one byte part each carriage return from the byte after it, so the rule must hold
  // across reads.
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
// walk gives more than one.
void check_fix(const std::string& line_bytes, const std::string& phrase = "XYZ") {
  ASSERT_EQ('\n', line_bytes.back());
  const auto walked = walk_all(line_bytes, line_bytes.size());
  std::string bytes = line_bytes;
  char* const start = bytes.data();
  const char* const line_feed = start + bytes.size() - 1;
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  const std::size_t stop = bytes.find_first_of(std::string("\r\x1a\0", 3));
  // Searched in the raw bytes, so it may lie past a NUL, where the text has already ended, or miss
  // a phrase that only a dropped carriage return joins.
  const std::size_t first_phrase = bytes.find(phrase);
  FixedLine fixed{};
  const bool one_line = walked.size() == 1 && walked[0].has_line_feed;
  // Counted before any carriage return is dropped: 509 x's and CR LF walk as one line, yet their
  // 510 bytes before the line feed must be declined.
  const bool fits = bytes.size() - 1 < kMaxLineCharacters;
  const bool done = fix_line_in_place(start, start + (stop == std::string::npos ? bytes.size() - 1 : stop),
                                      line_feed, phrase,
                                      first_phrase == std::string::npos ? kNoPhrase : first_phrase,
                                      &fixed);
  if (!one_line || !fits) {
    ASSERT_FALSE(done) << ::testing::PrintToString(line_bytes);
    EXPECT_EQ(line_bytes, bytes) << "bytes left as they were";
    return;
  }
  ASSERT_TRUE(done) << ::testing::PrintToString(line_bytes);
  EXPECT_EQ(walked[0].text, std::string(start, fixed.text_length))
      << ::testing::PrintToString(line_bytes);
  // The walked text has its joins closed: "X\rYZ" has no phrase in its bytes but must give offset
  // 0.
  const std::size_t at = walked[0].text.find(phrase);
  EXPECT_EQ(at == std::string::npos ? kNoPhrase : at, fixed.phrase_offset)
      << ::testing::PrintToString(line_bytes);
}

TEST(FixLineTest, GivesTheLineOfTheWalk) {
  // Literals holding a NUL need an explicit length, and those with \x1a are split because a
  // following c or d would be read as part of the hex escape.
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
  };
  for (const std::string& line : cases) check_fix(line);
}

// A phrase that overlaps itself may be joined across two carriage returns
// in several places; the first counts.
TEST(FixLineTest, FindsTheFirstOfOverlappingJoinedPhrases) {
  // In the first line the unbroken "aaaa" stands at byte 4 and would move down to 2, but the
  // joined text already has one at 0.
  for (const char* line : {"a\ra\raaaaa\n", "a\raa\raaa\n", "aa\ra\ra\raaa\n", "ba\ra\raab\n"}) {
    check_fix(line, "aaaa");
  }
}

TEST(FixLineTest, AgreesWithTheWalkOnRandomLines) {
  const std::string pieces[] = {"\r", "\r", std::string(1, '\0'), "\x1a", "XYZ", "ab", " ",
                                std::string(40, 'q'), "X", "Y", "Z", "XY", "YZ"};
  // A fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 40000; ++round) {
    std::string line;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::size_t pick = random() % std::size(pieces);
      // Three in four Ctrl-Z picks become a phrase, as a Ctrl-Z makes the line one to decline and
      // leaves no text to compare.
      if (pick == 3 && random() % 4 != 0) pick = 4;
      line += pieces[pick];
    }
    line += '\n';
    check_fix(line);
  }
}

}  // namespace
