#include "analysis/line_reader.h"

#include "analysis/phrase_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "memory_file.h"
#include "temp_dir.h"
#include "base/platform.h"
#include "test_support.h"

namespace {

struct ReadLine {
  std::string text;
  bool has_line_feed;
  std::size_t phrase_offset;  // only for lines of next_line_containing
  bool operator==(const ReadLine& other) const {
    return text == other.text && has_line_feed == other.has_line_feed &&
           phrase_offset == other.phrase_offset;
  }
};

std::ostream& operator<<(std::ostream& out, const ReadLine& line) {
  out << '"';
  for (char byte : line.text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out << byte;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  return out << '"' << (line.has_line_feed ? " LF" : "") << " @" << line.phrase_offset;
}

std::vector<ReadLine> read_all_lines(const std::string& bytes, std::size_t block_size) {
  MemoryFile file(bytes);
  LineReader reader(file.fd(), block_size);
  std::vector<ReadLine> lines;
  Line line;
  while (reader.read_line(&line) == ReadResult::kLine) {
    lines.push_back({std::string(line.text), line.has_line_feed, 0});
  }
  return lines;
}

// Every search loop must deliver the same lines.
constexpr SearchLoop kLoops[] = {SearchLoop::kByDensity, SearchLoop::kSkipSearch,
                                 SearchLoop::kBitWalk};

const char* loop_name(SearchLoop loop) {
  switch (loop) {
    case SearchLoop::kByDensity:
      return "by density";
    case SearchLoop::kSkipSearch:
      return "skip search";
    case SearchLoop::kBitWalk:
      return "bit walk";
  }
  return "?";
}

std::vector<ReadLine> read_lines_containing(const std::string& bytes, std::string_view phrase,
                                            std::size_t block_size, SearchLoop loop) {
  MemoryFile file(bytes);
  LineReader reader(file.fd(), block_size, loop);
  const PhraseFinder finder(phrase);
  std::vector<ReadLine> lines;
  while (const FoundLine* found = reader.next_line_containing(finder)) {
    lines.push_back({std::string(found->start, found->text_length), false, found->phrase_offset});
  }
  EXPECT_EQ(ReadResult::kEnd, reader.finished_result());
  return lines;
}

// The lines of read_line that contain |phrase|: what next_line_containing
// must deliver, however it gets there. Whether a line feed ended a line
// is not part of what it delivers.
std::vector<ReadLine> filter_containing(const std::vector<ReadLine>& lines,
                                        std::string_view phrase) {
  std::vector<ReadLine> kept;
  for (const ReadLine& line : lines) {
    const std::size_t at = line.text.find(phrase);
    if (at != std::string::npos) kept.push_back({line.text, false, at});
  }
  return kept;
}

std::vector<ReadLine> lines(std::initializer_list<std::pair<const char*, bool>> list) {
  std::vector<ReadLine> result;
  for (const auto& [text, has_line_feed] : list) result.push_back({text, has_line_feed, 0});
  return result;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<ReadLine> expected;
};

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

std::vector<LineCase> line_cases() {
  const std::string x510 = repeat('x', 510);
  const std::string x509 = repeat('x', 509);
  return {
      {"EmptyFileGivesNoLine", "", {}},
      {"LineFeedEndsLine", "a\nb\n", lines({{"a", true}, {"b", true}})},
      {"LastLineWithoutLineFeed", "a\nb", lines({{"a", true}, {"b", false}})},
      {"EmptyLinesAreLines", "\n\n", lines({{"", true}, {"", true}})},
      {"CrLfIsLineFeed", "a\r\nb\r\n", lines({{"a", true}, {"b", true}})},
      {"CarriageReturnInsideLineVanishes", "ab\rcd\n", lines({{"abcd", true}})},
      {"TwoCarriageReturnsLeaveOne", "a\r\r\n", lines({{"a\r", true}})},
      {"ThreeCarriageReturnsLeaveOne", "a\r\r\r\n", lines({{"a\r", true}})},
      {"FourCarriageReturnsLeaveTwo", "a\r\r\r\r\n", lines({{"a\r\r", true}})},
      {"CarriageReturnAtEndOfFileIsDropped", "a\r", lines({{"a", false}})},
      {"CtrlZFirstEndsFile", "\x1a" "a\nb\n", {}},
      {"CtrlZAfterLineFeedEndsFile", "a\n\x1a" "b\n", lines({{"a", true}})},
      {"CtrlZInsideLineEndsLine", "ab\x1a" "cd\n", lines({{"ab", false}, {"cd", true}})},
      {"CarriageReturnDoesNotHideCtrlZ", "a\n\r\x1a" "b\n", lines({{"a", true}})},
      {"CarriageReturnDoesNotHideCtrlZInsideLine", "ab\r\x1a" "cd\n",
       lines({{"ab", false}, {"cd", true}})},
      {"ExampleOfThreeLines", "P\r\nQ\x1aR\n\x1aS", lines({{"P", true}, {"Q", false}, {"R", true}})},
      {"NulEndsText", std::string("ab\0cd\nef\n", 9), lines({{"ab", true}, {"ef", true}})},
      {"LineOf509FitsOnePiece", x509 + "\n", lines({{x509.c_str(), true}})},
      {"LineOf510ArrivesAsTwo", x510 + "\n", lines({{x510.c_str(), false}, {"", true}})},
      {"CrLfLineOf509FitsOnePiece", x509 + "\r\n", lines({{x509.c_str(), true}})},
      {"CrLfAfter510ArrivesAsTwo", x510 + "\r\n", lines({{x510.c_str(), false}, {"", true}})},
      {"KeptCarriageReturnAs509thFitsOnePiece", repeat('x', 508) + "\r\r\n",
       lines({{(repeat('x', 508) + "\r").c_str(), true}})},
      {"KeptCarriageReturnAs510thEndsPiece", x509 + "\r\r\n",
       lines({{(x509 + "\r").c_str(), false}, {"", true}})},
      {"LineOf511LeavesOneForTheNextPiece", x510 + "y\n",
       lines({{x510.c_str(), false}, {"y", true}})},
      {"LongLineInPieces", x510 + x510 + "yz\n",
       lines({{x510.c_str(), false}, {x510.c_str(), false}, {"yz", true}})},
      {"CtrlZAfterFullPieceEndsFile", x510 + "\x1a" "more\n", lines({{x510.c_str(), false}})},
      {"HighBytesAreDelivered", "\x80\xff\x7f\n", lines({{"\x80\xff\x7f", true}})},
  };
}

void PrintTo(const LineCase& test_case, std::ostream* out) { *out << test_case.name; }

class LineRulesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, ReadLineDeliversTheLinesOfTheRules) {
  // Tiny blocks put every boundary inside a line as well.
  for (std::size_t block : {std::size_t{64}, std::size_t{128}, LineReader::kDefaultBlockSize}) {
    EXPECT_EQ(GetParam().expected, read_all_lines(GetParam().bytes, block)) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineRulesTest, ::testing::ValuesIn(line_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

constexpr std::string_view kPhrase = "new messages in";

struct ContainingCase {
  const char* name;
  std::string bytes;
};

std::vector<ContainingCase> containing_cases() {
  const std::string pad = repeat('p', 500);
  return {
      {"PlainLines", "000001 5 new messages in A x\nnoise\n000002 7 new messages in B\n"},
      {"CrLfLines", "000001 5 new messages in A\r\nnoise\r\n000002 7 new messages in B\r\n"},
      {"PhraseJoinedByDroppedCarriageReturn", "000001 5 new mess\rages in A\n"},
      {"PhraseAfterNulIsHidden", std::string("00\0001 5 new messages in A\nnew messages in B\n", 44)},
      {"NulAfterPhraseEndsName", std::string("000001 5 new messages in AB\0CD\n", 31)},
      {"CtrlZInsideMatchingLine", "000001 5 new\x1a" "000002 new messages in A\n"},
      {"CtrlZEndsFileBeforeMatch", "noise\n\x1a" "000001 5 new messages in A\n"},
      {"PhraseCutByPieceLimit", pad + "xxxxnew messages in A\n"},
      {"PhraseInContinuation", pad + repeat('q', 10) + "000001 new messages in A\n"},
      {"LastLineWithoutLineFeed", "noise\n000001 3 new messages in A"},
      {"OnlyFirstOccurrenceCounts", "new messages in new messages in B\n"},
      {"LineOf510WithPhrase", repeat('a', 495) + "new messages in\n"},
      {"LineOf509WithPhraseAndCr", repeat('a', 494) + "new messages in\r\n"},
      {"CarriageReturnRunBeforeLineFeed", "000001 2 new messages in A\r\r\nnew messages in B\r\n"},
      // Lines walked in the middle of what one search finds: the lines
      // after them still come, unless the walk ends the file.
      {"WalkedLinesAmongMatchingOnes",
       "000001 1 new messages in A\n000001 2 new\x1a messages in B\n000001 3 new messages in C\n" +
           repeat('w', 600) + "new messages in W\n000001 4 new messages in D\nnew \x1a" "0 new messages in E\n" +
           "noise\n000001 5 new mess\rages in F\n000001 6 new messages in G\n"},
      {"FileEndsInALineWalkedAmongMatchingOnes",
       "000001 1 new messages in A\n000001 2 x\x1a\x1a" "new messages in B\n000001 3 new messages in C\n"},
  };
}

void PrintTo(const ContainingCase& test_case, std::ostream* out) { *out << test_case.name; }

class ContainingTest : public ::testing::TestWithParam<ContainingCase> {};

TEST_P(ContainingTest, GivesTheMatchingLinesOfReadLine) {
  const std::string& bytes = GetParam().bytes;
  const auto expected = filter_containing(read_all_lines(bytes, 1 << 16), kPhrase);
  for (const SearchLoop loop : kLoops) {
    for (std::size_t block : {std::size_t{64}, std::size_t{128}, std::size_t{1} << 16}) {
      EXPECT_EQ(expected, read_lines_containing(bytes, kPhrase, block, loop))
          << "block " << block << ", " << loop_name(loop);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Phrase, ContainingTest, ::testing::ValuesIn(containing_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Carriage returns around matching lines. Only one directly before a line
// feed, and not itself taken as the byte after a dropped one, ends a line as
// a line feed alone would; the rest must come out as the walk gives them.
std::vector<ContainingCase> carriage_return_cases() {
  return {
      {"CrLfAfterName", "000001 5 new messages in A\r\nnoise\r\n"},
      {"CrLfDirectlyAfterPhrase", "000001 5 new messages in\r\n"},
      {"TwoBeforeLineFeedKeepOne", "000001 2 new messages in A\r\r\nnew messages in B\r\n"},
      {"ThreeBeforeLineFeedKeepOne", "000001 2 new messages in A\r\r\r\nnew messages in B\r\n"},
      {"FourBeforeLineFeedKeepTwo", "000001 2 new messages in A\r\r\r\r\n000001 3 new messages in B\n"},
      {"KeptOneInNoiseLine", "noise\r\r\n000001 2 new messages in A\r\n"},
      {"LineOfOnlyCrLf", "\r\n\r\n000001 3 new messages in A\r\n\r\n"},
      {"BeforeThePhrase", "000001 5 \rnew messages in A\r\n"},
      {"InsideTheCount", "000001 1\r2 new messages in A\r\n"},
      {"AsTheSeparator", "000001 5 new messages in\rAB\r\n"},
      {"InsideTheName", "000001 5 new messages in AB\rCD\r\n"},
      {"BeforeCtrlZ", "000001 5 new messages in A\r\x1a" "B\r\nnew messages in C\r\n"},
      {"BeforeNul", std::string("000001 5 new messages in A\r\0B\r\nnew messages in C\r\n", 50)},
      {"AtEndOfFile", "000001 3 new messages in A\r\n000001 4 new messages in B\r"},
      {"CrLfLineOf510WithPhrase", repeat('a', 495) + "new messages in\r\n"},
      {"KeptAs509thCharacter", repeat('a', 493) + "new messages in\r\r\n"},
      {"KeptAs510thCharacter", repeat('a', 494) + "new messages in\r\r\n"},
      {"CrLfInLineTooLongToCarry", repeat('y', 600) + "\r\n000001 3 new messages in A\r\n"},
      {"PhraseInCrLfContinuation", repeat('p', 510) + "000001 new messages in A\r\n"},
      {"LoneInLineOf128", "000001 5 new messages in A" + repeat('a', 100) + "\rb\n"},
      {"LoneInLineOf129", "000001 5 new messages in A" + repeat('a', 101) + "\rb\n"},
      {"FirstInLine", "\r000001 5 new messages in A\n"},
      {"JoinsTwoPhrases", "000001 5 new messages in \rnew messages in B\n"},
  };
}

// A carriage return at every place inside the phrase, whose dropping joins
// it again, with the phrase whole after it too or not.
std::vector<ContainingCase> joined_phrase_cases() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (std::size_t at = 1; at < kPhrase.size(); ++at) {
      all.push_back("CutAfter" + std::to_string(at));
      all.push_back("CutAfter" + std::to_string(at) + "ThenWhole");
    }
    return all;
  }();
  std::vector<ContainingCase> cases;
  for (std::size_t at = 1; at < kPhrase.size(); ++at) {
    const std::string cut =
        std::string(kPhrase.substr(0, at)) + "\r" + std::string(kPhrase.substr(at));
    cases.push_back({names[cases.size()].c_str(), "000001 5 " + cut + " A\n"});
    cases.push_back(
        {names[cases.size()].c_str(), "000001 5 " + cut + " A " + std::string(kPhrase) + " B\n"});
  }
  return cases;
}

class CarriageReturnTest : public ::testing::TestWithParam<ContainingCase> {};

TEST_P(CarriageReturnTest, GivesTheMatchingLinesOfReadLineAtEveryBlockOffset) {
  // A line in front moves every byte of the case across the boundaries of
  // the smallest blocks, the carriage return and its line feed included.
  // Ended by CR LF, it makes the search pass over CR LF line ends from the
  // start; ended by a line feed, the case's own first CR LF does. A line
  // after the case keeps it out of the short tail that the vector steps
  // leave to a byte loop; a longer one lets the bit walk fix a line with a
  // lone carriage return where it finds it, which it does only far enough
  // from the end of what it searches: in blocks that hold that much, with
  // the case at every place of the walk's 64-byte steps.
  struct Layout {
    std::string after;
    std::size_t shifts;
    std::vector<std::size_t> blocks;
  };
  const Layout layouts[] = {
      {repeat('z', 100) + "\r\n", 130, {64, 128, std::size_t{1} << 16}},
      {repeat('z', 200) + "\r\n", 64, {128, std::size_t{1} << 16}},
  };
  for (const Layout& layout : layouts) {
    const std::string& after = layout.after;
    for (const char* line_end : {"\r\n", "\n"}) {
      for (std::size_t shift = 0; shift < layout.shifts; ++shift) {
        const std::string bytes = repeat('x', shift) + line_end + GetParam().bytes + after;
        const auto expected = filter_containing(read_all_lines(bytes, 1 << 16), kPhrase);
        ASSERT_FALSE(expected.empty());
        for (const SearchLoop loop : kLoops) {
          for (const std::size_t block : layout.blocks) {
            ASSERT_EQ(expected, read_lines_containing(bytes, kPhrase, block, loop))
                << "shift " << shift << " block " << block
                << (line_end[1] == '\0' ? " LF, " : " CR LF, ") << loop_name(loop) << " after "
                << after.size();
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CarriageReturns, CarriageReturnTest,
                         ::testing::ValuesIn(carriage_return_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A Ctrl-Z inside a line cuts it in two lines, of which the search takes
// the one that holds the phrase in place; first in a line it ends the file.
std::vector<ContainingCase> ctrl_z_cases() {
  return {
      {"PhraseBefore", "000001 5 new messages in A\x1a" "B\r\nnoise\n"},
      {"PhraseAfter", "noise\x1a" "000001 5 new messages in A\r\n"},
      {"InsideThePhrase", "000001 5 new mes\x1a" "sages in A\n000001 2 new messages in B\n"},
      {"PhraseOnBothSides", "000001 2 new messages in A\x1a" "000001 3 new messages in B\n"},
      {"BeforeLineFeed", "000001 5 new messages in A\x1a\n000001 1 new messages in B\n"},
      {"BeforeNulAndLineFeed", std::string("noise\x1a" "000001 5 new messages in A\0\n", 34)},
      {"As510thCharacter", repeat('a', 494) + "new messages in\x1a" "000001 7 new messages in C\n"},
      {"After510Characters", "000001 4 new messages in D\n" + repeat('a', 495) +
                                 "new messages in\x1a" "000001 7 new messages in C\n"},
      {"FirstAfterCtrlZ", "000001 5 new messages in A\x1a\x1a" "000001 new messages in B\n"},
      {"AfterDroppedCrAfterCtrlZ", "000001 5 new messages in A\x1a\r\x1a" "new messages in B\n"},
      {"AfterKeptCrAfterCtrlZ", "000001 5 new messages in A\x1a\r\r\x1a" "new messages in B\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(JoinedPhrase, CarriageReturnTest,
                         ::testing::ValuesIn(joined_phrase_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

INSTANTIATE_TEST_SUITE_P(CtrlZ, CarriageReturnTest, ::testing::ValuesIn(ctrl_z_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// Random logs built from the pieces that change how lines are read, checked
// against the byte-by-byte reader at block sizes that cut lines everywhere.
TEST(ContainingRandomTest, AgreesWithReadLineOnRandomLogs) {
  const std::vector<std::string> pieces = {
      "new messages in ", "new mes", "sages in ", "AREA", "\n", "\r\n", "\r", "\x1a",
      std::string(1, '\0'), " 17 ", "-5", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      std::string(200, 'y'), "\x80\xfe"};
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      // Ctrl-Z ends most logs early; keep it rare so that the rest is read too.
      std::size_t pick = random() % pieces.size();
      if (pieces[pick] == "\x1a" && random() % 4 != 0) pick = 4;
      bytes += pieces[pick];
    }
    const auto expected = filter_containing(read_all_lines(bytes, 1 << 16), kPhrase);
    for (const SearchLoop loop : kLoops) {
      for (std::size_t block : {std::size_t{64}, std::size_t{192}, std::size_t{4096}}) {
        ASSERT_EQ(expected, read_lines_containing(bytes, kPhrase, block, loop))
            << "round " << round << " block " << block << ", " << loop_name(loop);
      }
    }
  }
}

TEST(LineReaderTest, LinesStraddlingBlocksArriveWhole) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += "000001 " + std::to_string(i) + " new messages in A\n";
  for (const SearchLoop loop : kLoops) {
    const auto found = read_lines_containing(bytes, kPhrase, 64, loop);
    ASSERT_EQ(5000u, found.size()) << loop_name(loop);
    EXPECT_EQ("000001 4999 new messages in A", found.back().text) << loop_name(loop);
    EXPECT_EQ(12u, found.back().phrase_offset) << loop_name(loop);
  }
}

// Stretches of matching lines between stretches of other lines, longer
// than a block, so that kByDensity changes its loop at block boundaries in
// both directions, also in the middle of a batch of the bit walk and with
// lines that need the walk byte by byte on either side of a change.
TEST(LineReaderTest, DensityChangesKeepTheLines) {
  std::mt19937 random(99);
  std::string bytes;
  for (int stretch = 0; stretch < 40; ++stretch) {
    const bool dense = stretch % 2 == 0;
    const int lines = 20 + static_cast<int>(random() % 200);
    for (int i = 0; i < lines; ++i) {
      if (dense || random() % 20 == 0) {
        bytes += "000001 " + std::to_string(random() % 1000) + " new messages in A" +
                 std::to_string(random() % 7) + (random() % 50 == 0 ? "\r\r\n" : "\n");
      } else {
        bytes += std::string(40 + random() % 300, 'x') + (random() % 60 == 0 ? "\x1a" : "") + "\n";
      }
    }
  }
  const auto expected = filter_containing(read_all_lines(bytes, 1 << 16), kPhrase);
  for (std::size_t block : {std::size_t{1024}, std::size_t{4096}, std::size_t{1} << 16}) {
    EXPECT_EQ(expected, read_lines_containing(bytes, kPhrase, block, SearchLoop::kByDensity))
        << "block " << block;
  }
}

struct DensityCase {
  std::size_t lines_found;
  std::size_t block_bytes;
  bool bit_walk;
};

TEST(LineReaderTest, BitWalkFollowsDenseBlocksOnly) {
  constexpr std::size_t kMiB = 1 << 20;
  const DensityCase cases[] = {
      {0, 0, false},                // nothing read yet
      {0, kMiB, false},             // no match at all
      {kMiB / 68, kMiB, true},      // every line of 68 bytes matches
      {kMiB / 160, kMiB, false},    // a match in a little more than 160 bytes
      {kMiB / 160 + 1, kMiB, true}, // a little less
      {kMiB / 500, kMiB, false},    // one line in five of 100 bytes
      {1, 100, true},               // one short line
  };
  for (const DensityCase& c : cases) {
    EXPECT_EQ(c.bit_walk, bit_walk_suits(c.lines_found, c.block_bytes))
        << c.lines_found << " lines in " << c.block_bytes << " bytes";
  }
}

// After each line, whichever loop found it (the bit walk's batch, its last
// line, the skip search or the byte walk), line_offset() is the file offset
// of the line's first byte: the scan on several threads orders areas by it.
TEST(LineReaderTest, LineOffsetIsWhereEachLineStarts) {
  std::string bytes;
  std::vector<std::uint64_t> line_starts;
  for (int i = 0; i < 300; ++i) {
    line_starts.push_back(bytes.size());
    bytes += "000001 " + std::to_string(i) + " new messages in A";
    // Every fifth line is walked byte by byte: a carriage return inside it.
    bytes += i % 5 == 0 ? "\rB\n" : (i % 3 == 0 ? "\r\n" : "\n");
    if (i % 7 == 0) bytes += "noise\n";
  }
  for (const SearchLoop loop : kLoops) {
    MemoryFile file(bytes);
    LineReader reader(file.fd(), ChunkBounds{0, false, LineReader::kToEndOfFile}, read_at, 256,
                      loop);
    const PhraseFinder finder(kPhrase);
    for (std::size_t i = 0; i < line_starts.size(); ++i) {
      const FoundLine* found = reader.next_line_containing(finder);
      ASSERT_NE(nullptr, found) << i << ", " << loop_name(loop);
      ASSERT_EQ(line_starts[i], reader.line_offset())
          << std::string(found->start, found->text_length) << ", " << loop_name(loop);
    }
    EXPECT_EQ(nullptr, reader.next_line_containing(finder));
    EXPECT_EQ(ReadResult::kEnd, reader.finished_result());
  }
}

TEST(LineReaderTest, ReadErrorIsReportedNotTakenForTheEnd) {
  SKIP_ON_WINDOWS("Windows refuses to open a directory as a file");
  TempDir directory;
  const int fd = quarn_test::open_directory(directory.path());
  ASSERT_GE(fd, 0);
  {
    LineReader reader(fd);
    Line line;
    EXPECT_EQ(nullptr, reader.next_line_containing(PhraseFinder(kPhrase)));
    EXPECT_EQ(ReadResult::kError, reader.finished_result());
    EXPECT_EQ(EISDIR, reader.error());
    EXPECT_EQ(ReadResult::kError, reader.read_line(&line));
  }
  close_descriptor(fd);
}

TEST(LineReaderTest, EndIsFinal) {
  MemoryFile file("a\n\x1a" "b\n");
  LineReader reader(file.fd());
  Line line;
  ASSERT_EQ(ReadResult::kLine, reader.read_line(&line));
  EXPECT_EQ(ReadResult::kEnd, reader.read_line(&line));
  EXPECT_EQ(ReadResult::kEnd, reader.read_line(&line));
}

}  // namespace
