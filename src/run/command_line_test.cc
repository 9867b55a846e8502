/*
 * Tests the command-line parser through a table of argument lists, each with the status, the exact
 * diagnostic bytes and, when the run goes on, the switches and names expected. One parameterized
 * test builds an argv from a row, parses it and compares; the suites below only supply rows,
 * grouped by topic. Because the parser stores its switches in the global run_settings, the test
 * reads them there and the names from the CommandLine. Two plain tests at the end cover the usage
 * message on its own and the program name.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "expected_usage.h"
#include "test_support.h"

namespace {

// The expected switches. The constants below fill the fields by position, so the order matters:
// trace, layout, totals, filter. {false, false, true, false} therefore expects show_totals alone.
struct Flags {
  bool debug_trace = false;
  bool right_layout = false;
  bool show_totals = false;
  bool area_filter = false;
};

constexpr Flags kNoFlags{};
constexpr Flags kTotals{false, false, true, false};
constexpr Flags kDebug{true, false, false, false};
constexpr Flags kRight{false, true, false, false};
constexpr Flags kFilter{false, false, false, true};
constexpr Flags kAll{true, true, true, true};

struct ParseCase {
  const char* name;
  // Held as strings that live as long as the row, since the parser's results point into these
  // bytes.
  std::vector<std::string> arguments;  // after the program's own name
  StepResult status;
  std::string diagnostic;
  // Checked only when the run goes on.
  Flags flags = kNoFlags;
  // No value means the pointer must stay null; an empty string means a name was given and is
  // empty. The parser treats the two differently, so the rows must too.
  std::optional<std::string> log_file_name = std::nullopt;
  std::optional<std::string> area_list_name = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name for the parameter
// instead of a dump of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter interface separately because TestWithParam would bring ::testing::Test as
// its base in place of QuarnTest.
class ParseCommandLineTest : public quarn_test::QuarnTest,
                             public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseCommandLineTest, Parses) {
  const ParseCase& c = GetParam();
  std::vector<const char*> argv{"quarn"};
  for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
  // The closing null is in the vector but not in the count passed below: for {"-t", "l"} the
  // vector has four entries and argc is 3.
  argv.push_back(nullptr);

  quarn_test::CapturedStream diagnostic(true);
  CommandLine command_line;
  const StepResult status = parse_command_line(static_cast<int>(argv.size() - 1), argv.data(),
                                               &command_line, diagnostic.stream);
  EXPECT_EQ(c.status, status);
  // Compares the whole output, so a row that goes on also checks that the parser wrote nothing.
  EXPECT_EQ(c.diagnostic, diagnostic.flushed_bytes());
  // Arguments before the failing one have already taken effect: {"log", "-t", "-x"} stops with
  // show_totals on and the log name set. A row that ends the run makes no statement about them.
  if (c.status != kContinueRun) return;

  // All four are compared, so an option that turns on a switch besides its own fails too.
  EXPECT_EQ(c.flags.debug_trace, run_settings.debug_trace);
  EXPECT_EQ(c.flags.right_layout, run_settings.right_layout);
  EXPECT_EQ(c.flags.show_totals, run_settings.show_totals);
  EXPECT_EQ(c.flags.area_filter, run_settings.area_filter);
  // Must be an ASSERT: the comparison inside the if reads the name through the pointer, which
  // would be null if the parser had not set it.
  ASSERT_EQ(c.log_file_name.has_value(), command_line.log_file_name != nullptr);
  if (c.log_file_name) {
    EXPECT_EQ(*c.log_file_name, command_line.log_file_name);
  }
  ASSERT_EQ(c.area_list_name.has_value(), command_line.area_list_name != nullptr);
  if (c.area_list_name) {
    EXPECT_EQ(*c.area_list_name, command_line.area_list_name);
  }
}

// Help and an empty command line give the same message and the same status. The -help row passes
// on its h alone, and the last row shows that -x is not reached, as it would have written the
// other message.
INSTANTIATE_TEST_SUITE_P(
    Help, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"NoArgumentsGiveUsage", {}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"LowerH", {"-h"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"UpperH", {"-H"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"QuestionMark", {"-?"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"LongHelp", {"-help"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"HelpAfterNameAndOptions", {"log", "-t", "-D", "-aAREAS", "-h"},
                  ExitStatus::kUsage, kUsageMessage},
        ParseCase{"HelpEndsTheParse", {"-h", "-x"}, ExitStatus::kUsage, kUsageMessage}));

// Only the first bad argument is reported. The rows that put -x before -h, a second name or a bare
// -a would expect the usage message if the later argument were looked at. -d is here because the
// trace option, unlike the other letters, has no lower-case form.
INSTANTIATE_TEST_SUITE_P(
    InvalidArguments, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"LowerD", {"-d"}, ExitStatus::kUsage, invalid_argument_lines("-d")},
        ParseCase{"LoneDash", {"-"}, ExitStatus::kUsage, invalid_argument_lines("-")},
        ParseCase{"UnknownLetterAfterValidOptions", {"log", "-t", "-x"}, ExitStatus::kUsage,
                  invalid_argument_lines("-x")},
        ParseCase{"WholeArgumentIsQuoted", {"-verbose"}, ExitStatus::kUsage,
                  invalid_argument_lines("-verbose")},
        ParseCase{"DashedLogNameIsAnOption", {"-log"}, ExitStatus::kUsage,
                  invalid_argument_lines("-log")},
        ParseCase{"DoubleDash", {"--", "log"}, ExitStatus::kUsage, invalid_argument_lines("--")},
        // A byte above 0x7F is no option letter, whatever the sign of char.
        ParseCase{"HighByteLetter", {"-\xE9t", "log"}, ExitStatus::kUsage,
                  invalid_argument_lines("-\xE9t")},
        ParseCase{"InvalidBeforeHelpGivesNoUsageMessage", {"-x", "-h"}, ExitStatus::kUsage,
                  invalid_argument_lines("-x")},
        ParseCase{"InvalidBeforeSecondName", {"a", "-x", "b"}, ExitStatus::kUsage,
                  invalid_argument_lines("-x")},
        ParseCase{"InvalidBeforeBadAreaOption", {"-x", "-a"}, ExitStatus::kUsage,
                  invalid_argument_lines("-x")}));

// A run without a log name is no error to the parser: the pointer stays null and the caller deals
// with it. A second name is refused even when equal to the first, and an empty one counts: in {"",
// "a.log"} the second argument is already one too many.
INSTANTIATE_TEST_SUITE_P(
    LogFileNames, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"OneName", {"some.log"}, kContinueRun, "", kNoFlags, "some.log"},
        ParseCase{"EmptyArgumentIsAName", {""}, kContinueRun, "", kNoFlags, ""},
        ParseCase{"OptionsWithoutName", {"-t"}, kContinueRun, "", kTotals},
        ParseCase{"TraceWithoutName", {"-D"}, kContinueRun, "", kDebug},
        ParseCase{"NameBeforeOption", {"x.log", "-t"}, kContinueRun, "", kTotals, "x.log"},
        ParseCase{"NameAfterOption", {"-t", "x.log"}, kContinueRun, "", kTotals, "x.log"},
        ParseCase{"NameBetweenOptions", {"-r", "x.log", "-D"}, kContinueRun, "",
                  Flags{true, true, false, false}, "x.log"},
        ParseCase{"TwoNames", {"a.log", "b.log"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"TwoEqualNames", {"a.log", "a.log"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"EmptyThenName", {"", "a.log"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"NameThenEmpty", {"a.log", ""}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"SecondNameEndsTheParseBeforeInvalid", {"a", "b", "-x"}, ExitStatus::kUsage,
                  kUsageMessage}));

// Options may repeat in either case because each only sets its switch to true. What follows the
// letter is ignored for these, so -tD turns on the totals and not the trace.
INSTANTIATE_TEST_SUITE_P(
    OptionFlags, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"LowerT", {"-t", "l"}, kContinueRun, "", kTotals, "l"},
        ParseCase{"UpperT", {"-T", "l"}, kContinueRun, "", kTotals, "l"},
        ParseCase{"LowerR", {"-r", "l"}, kContinueRun, "", kRight, "l"},
        ParseCase{"UpperR", {"-R", "l"}, kContinueRun, "", kRight, "l"},
        ParseCase{"UpperD", {"-D", "l"}, kContinueRun, "", kDebug, "l"},
        ParseCase{"SecondCharacterAloneTotals", {"-totals", "l"}, kContinueRun, "", kTotals, "l"},
        ParseCase{"SecondCharacterAloneDebug", {"-Debug", "l"}, kContinueRun, "", kDebug, "l"},
        ParseCase{"SecondCharacterAloneRight", {"-rx", "l"}, kContinueRun, "", kRight, "l"},
        // The letters after the second character are not further options.
        ParseCase{"CombinedLettersAreNotSplit", {"-tD", "l"}, kContinueRun, "", kTotals, "l"},
        ParseCase{"RepeatsChangeNothing", {"-t", "-t", "-T", "l"}, kContinueRun, "", kTotals,
                  "l"},
        ParseCase{"RepeatedTraceAndLayout", {"-D", "-r", "l", "-R", "-D"}, kContinueRun, "",
                  Flags{true, true, false, false}, "l"},
        ParseCase{"AllFlags", {"-D", "-r", "-t", "-aAREAS", "l"}, kContinueRun, "", kAll, "l",
                  "AREAS"}));

// The name is whatever follows the letter, spaces and dashes included: -a-x y gives "-x y". In the
// rows with two area options the second one ends the run before a later -x is seen, hence the
// usage message and not the invalid-argument one.
INSTANTIATE_TEST_SUITE_P(
    AreaListOption, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"LowerA", {"-aAREAS", "l"}, kContinueRun, "", kFilter, "l", "AREAS"},
        ParseCase{"UpperA", {"-AAREAS", "l"}, kContinueRun, "", kFilter, "l", "AREAS"},
        ParseCase{"NameKeptUnchanged", {"-a-x y", "l"}, kContinueRun, "", kFilter, "l", "-x y"},
        ParseCase{"AreaOptionAfterName", {"l", "-aX"}, kContinueRun, "", kFilter, "l", "X"},
        ParseCase{"AreaOptionWithoutLogName", {"-aX"}, kContinueRun, "", kFilter, std::nullopt,
                  "X"},
        ParseCase{"AloneGivesUsage", {"-a"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"UpperAloneGivesUsage", {"-A"}, ExitStatus::kUsage, kUsageMessage},
        // Were the next argument taken as the area list, this would go on.
        ParseCase{"NextArgumentIsNotTheName", {"-a", "AREAS", "l"}, ExitStatus::kUsage,
                  kUsageMessage},
        ParseCase{"AloneBeforeInvalidGivesUsage", {"-a", "-x"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"SecondOption", {"-aX", "-aY", "l"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"SecondEqualOption", {"-aX", "-AX", "l"}, ExitStatus::kUsage, kUsageMessage},
        ParseCase{"SecondOptionBeforeInvalid", {"-aX", "-aX", "-x"}, ExitStatus::kUsage,
                  kUsageMessage}));

TEST(UsageMessageTest, IsBannerThenUsageText) {
  quarn_test::CapturedStream diagnostic(true);
  write_usage_message(diagnostic.stream);
  EXPECT_EQ(kUsageMessage, diagnostic.capture.bytes());
}

// A fixture without a parameter, since the table test above always passes "quarn" as the program
// name.
class ParseCommandLineProgramNameTest : public quarn_test::QuarnTest {};

TEST_F(ParseCommandLineProgramNameTest, ProgramNameIsNotLookedAt) {
  // Were the first entry parsed, -h would end the run with the usage message and leave no log
  // name.
  const char* argv[] = {"-h", "log", nullptr};
  quarn_test::CapturedStream diagnostic(true);
  CommandLine command_line;
  EXPECT_EQ(kContinueRun, parse_command_line(2, argv, &command_line, diagnostic.stream));
  EXPECT_STREQ("log", command_line.log_file_name);
  EXPECT_EQ("", diagnostic.flushed_bytes());
}

}  // namespace
