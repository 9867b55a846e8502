/*
 * Runs first_word and read_area_list on exact byte strings. A test writes its bytes to a temporary
 * file, the fixture's read opens that file and fills list_, and names() and diagnostic() then show
 * what the call left in the list and in the captured stream, so read has to come first. The
 * switches in run_settings and the number in max_name_length are globals shared with the reader,
 * set or checked directly by the tests.
 */
#include "analysis/area_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"
#include "test_support.h"
#include "base/platform.h"

namespace {

using quarn_test::TempFile;

struct WordCase {
  std::string text;
  std::string word;
};

// Printing goes through gtest's string printer, which escapes control bytes, so a failing case
// made of tabs or \x01 stays legible.
void PrintTo(const WordCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class FirstWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(FirstWordTest, TakesTheFirstRunOfBytesAbove0x20) {
  EXPECT_EQ(GetParam().word, first_word(GetParam().text));
}

// The bytes 0x7f, 0x80 and 0xff have to count as part of a word, which fails if bytes are compared
// as signed char. The literal is split before ALPHA because a hex escape takes in every hex digit
// that follows, and A is one.
INSTANTIATE_TEST_SUITE_P(
    Texts, FirstWordTest,
    ::testing::Values(WordCase{"", ""}, WordCase{" ", ""}, WordCase{" \t\n\r\x01\x1f ", ""},
                      WordCase{"ALPHA", "ALPHA"}, WordCase{"ALPHA\n", "ALPHA"},
                      WordCase{"  ALPHA BETA", "ALPHA"}, WordCase{"\tALPHA\tBETA\n", "ALPHA"},
                      WordCase{"\x01\x02\x1f\x20" "ALPHA\x01rest", "ALPHA"},
                      WordCase{"A\x7f\x80\xff!", "A\x7f\x80\xff!"}, WordCase{"\x21", "!"},
                      WordCase{"\xff", "\xff"}, WordCase{"alpha", "alpha"}));

using Names = std::vector<std::string>;

class AreaListTest : public quarn_test::QuarnTest {
 protected:
  void SetUp() override {
    QuarnTest::SetUp();
    // The parse of the area list option has turned the filter on.
    run_settings.area_filter = true;
  }

  // Opens |path| as the run step does and closes it after the read, which
  // must have left the descriptor open for its owner.
  AreaListResult read(const std::string& path) {
    const int fd = open_for_reading(path.c_str());
    EXPECT_GE(fd, 0) << path;
    const AreaListResult result = read_area_list(fd, list_, diagnostic_.stream);
    // Checked before close_descriptor, since afterwards the descriptor is closed in any case.
    EXPECT_NE(-1, quarn_test::is_open_descriptor(fd) ? 0 : -1) << "the reader closed its caller's file";
    close_descriptor(fd);
    return result;
  }

  // Walks the links from head, so comparing the result checks order as well as content. Each entry
  // must still have a count of 0, because reading the list only names areas and tallies nothing.
  Names names() const {
    Names result;
    for (const AreaNode* node = list_.head; node != nullptr; node = node->next) {
      EXPECT_EQ(0, node->entry.count) << node->entry.name;
      result.emplace_back(node->entry.name);
    }
    return result;
  }

  std::string diagnostic() { return diagnostic_.flushed_bytes(); }

  TallyList list_;
  quarn_test::CapturedStream diagnostic_{true};
};

struct ListCase {
  const char* name;
  std::string bytes;
  Names areas;  // none: the file names no area
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class AreaListFileTest : public AreaListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(AreaListFileTest, ReadsTheNames) {
  const ListCase& c = GetParam();
  TempFile file(c.bytes);
  const AreaListResult result = read(file.path());
  // A case without areas also fixes the status: an empty or blank file gives kNoAreas, not kRead
  // with an empty list.
  EXPECT_EQ(c.areas.empty() ? AreaListStatus::kNoAreas : AreaListStatus::kRead, result.status);
  EXPECT_EQ(c.areas, names());
  EXPECT_EQ("", diagnostic());
}

const std::string k510Spaces(510, ' ');

// Lines are taken in pieces of 510 bytes, each giving its own first word: LONG and 506 spaces fill
// one piece, so TAIL opens the next and is named too. Likewise 510 spaces make a piece without a
// name, and NAME follows in the second. Cases with a NUL pass their length, 17 or 7, because a
// string built from a bare literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, AreaListFileTest,
    ::testing::Values(
        ListCase{"LineFeeds", "ALPHA\nBETA\n", {"ALPHA", "BETA"}},
        ListCase{"CrLf", "ALPHA\r\nBETA\r\n", {"ALPHA", "BETA"}},
        ListCase{"LastLineWithoutLineFeed", "ALPHA\nBETA", {"ALPHA", "BETA"}},
        ListCase{"SeparatorsBeforeName", " \t\x01\x1f\x20GAMMA\n", {"GAMMA"}},
        ListCase{"FirstWordOnly", "ALPHA BETA\nGAMMA\tDELTA rest\nEPS\x01ZETA\n",
                 {"ALPHA", "GAMMA", "EPS"}},
        ListCase{"BlankLinesSkipped", "\n\nALPHA\n  \n\t\r\n\x01\nBETA\n\n", {"ALPHA", "BETA"}},
        ListCase{"RepeatedNameStaysAtItsFirstPlace", "B\nA\nB\nC\nA\n", {"B", "A", "C"}},
        ListCase{"LetterCaseKept", "alpha\nALPHA\nAlpha\n", {"alpha", "ALPHA", "Alpha"}},
        ListCase{"HighBytesKept", "\x80\xff\x7f!\n\xc3\xa9t\xc3\xa9\n",
                 {"\x80\xff\x7f!", "\xc3\xa9t\xc3\xa9"}},
        ListCase{"CarriageReturnInsideNameVanishes", "AL\rPHA\n", {"ALPHA"}},
        // Of two carriage returns one stays, and it ends the name.
        ListCase{"KeptCarriageReturnEndsTheName", "AL\r\rPHA\r\nBE\rTA\r\n", {"AL", "BETA"}},
        ListCase{"CtrlZInsideLineEndsIt", "ALPHA\x1a" "BETA\nGAMMA\n", {"ALPHA", "BETA", "GAMMA"}},
        ListCase{"CtrlZAfterLineFeedEndsTheFile", "ALPHA\n\x1a" "BETA\n", {"ALPHA"}},
        ListCase{"NulHidesTheRestOfItsLine", std::string("ALPHA\0BETA\nGAMMA\n", 17),
                 {"ALPHA", "GAMMA"}},
        ListCase{"LongLineNamesInEachPiece", "LONG" + std::string(506, ' ') + "TAIL\n",
                 {"LONG", "TAIL"}},
        ListCase{"NameAfter510Separators", k510Spaces + "NAME\n", {"NAME"}},
        ListCase{"Empty", "", {}},
        ListCase{"BlankLinesOnly", "\n \n\t\t\r\n\x01\x02\n", {}},
        ListCase{"CtrlZFirst", "\x1a" "ALPHA\nBETA\n", {}},
        ListCase{"NulFirst", std::string("\0ALPHA\n", 7), {}}));

// The longest name that fits one piece: 510 bytes with the line feed right after them must give
// neither a cut name nor an extra one.
TEST_F(AreaListTest, NameOfAWholeLineIsKept) {
  const std::string name(510, 'N');
  TempFile file(name + "\nB\n");
  EXPECT_EQ(AreaListStatus::kRead, read(file.path()).status);
  EXPECT_EQ((Names{name, "B"}), names());
  EXPECT_EQ(510, max_name_length);
}

TEST_F(AreaListTest, TraceOfTheNames) {
  run_settings.debug_trace = true;
  TempFile file("B\nA x\n\nB\n");
  EXPECT_EQ(AreaListStatus::kRead, read(file.path()).status);
  // Three names give three pairs of lines: B starts the list, A is appended, and the second B
  // finds its old entry, where 0+0 leaves the count at 0. The blank line leaves no trace, and
  // neither does the x after A.
  EXPECT_EQ(
      "add_entry(B,0)\nNew list\n"
      "add_entry(A,0)\nNew entry 0\n"
      "add_entry(B,0)\nOld entry 0+0\n",
      diagnostic());
}

TEST_F(AreaListTest, EmptyFileWithTraceWritesNothing) {
  run_settings.debug_trace = true;
  TempFile file("\n\n");
  EXPECT_EQ(AreaListStatus::kNoAreas, read(file.path()).status);
  EXPECT_EQ("", diagnostic());
}

// On POSIX systems a directory opens for reading and only the read fails, with EISDIR, which
// reaches the branch for a failed read without a faulty device.
TEST_F(AreaListTest, DirectoryIsAReadError) {
  SKIP_ON_WINDOWS("Windows refuses to open a directory as a file");
  TempDir directory;
  const AreaListResult result = read(directory.path());
  EXPECT_EQ(AreaListStatus::kReadError, result.status);
  // The errno is carried in the result, so closing the descriptor in between cannot disturb it.
  EXPECT_EQ(EISDIR, result.read_errno);
  EXPECT_EQ(nullptr, list_.head);
  EXPECT_EQ("", diagnostic());
}

// The longest name stands in the middle, so 5 can come neither from the first name (2) nor from
// the last (3).
TEST_F(AreaListTest, NamesSetMaxNameLength) {
  TempFile file("AB\nABCDE\nABC\n");
  read(file.path());
  EXPECT_EQ(5, max_name_length);
}

}  // namespace
