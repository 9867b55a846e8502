/*
 * Runs quarn inside the test process on temporary logs and area lists, and checks the exit status
 * together with the exact bytes of the report and the diagnostics. Most runs are rows of a table:
 * RunFiles makes the files of a row, the row's arguments are expanded to real paths before the
 * run, and its expected texts are expanded the same way afterwards. The remaining tests need what
 * a row cannot say: one output for both streams, a device that takes no bytes, or a count of the
 * descriptors left open.
 */
#include "run/run.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/output_stream.h"
#include "expected_usage.h"
#include "test_support.h"
#include "base/platform.h"

namespace {

using quarn_test::CapturedStreams;
using quarn_test::SharedStreams;
using quarn_test::TempFile;

// Two areas, one of them on two lines (100 and 20), beside a line that does not count and one that
// ends in CR LF.
const std::string kLog =
    "000001 5 new messages in ABC\n"
    "000002 noise without the phrase\n"
    "000003 100 new messages in LONGNAME trailing words\r\n"
    "000004 20 new messages in LONGNAME\n";

// The files of one run. In arguments and expected texts, {log} stands for
// the log's path, {areas} for the area list's, {dir} for a directory and
// {missing} for a name that does not exist.
class RunFiles {
 public:
  // An empty |areas| string still makes a file, an empty one; only nullopt makes none.
  RunFiles(const std::string& log, const std::optional<std::string>& areas) : log_(log) {
    if (areas) areas_file_.emplace(*areas);
  }

  // Without an area list {areas} stays in the text as it stands. Nothing is put into the
  // directory, so the name behind {missing} cannot be opened.
  std::string expand(std::string text) const {
    replace(text, "{log}", log_.path());
    if (areas_file_) replace(text, "{areas}", areas_file_->path());
    replace(text, "{dir}", directory_.path());
    replace(text, "{missing}", directory_.path() + "/missing");
    return text;
  }

 private:
  static void replace(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted path, so a path that held the placeholder itself
    // could not make this loop endless.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  TempFile log_;
  std::optional<TempFile> areas_file_;
  TempDir directory_;
};

// Runs quarn on |arguments| (without the program's own name).
template <typename StreamsHolder>
int run_with(const std::vector<std::string>& arguments, StreamsHolder& io) {
  // The pointers lead into the strings of |arguments|, which outlive the call.
  std::vector<const char*> argv{"quarn"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // A null pointer ends the array, as it does for main(), and is not counted: for {"-x"} the
  // vector holds three pointers and argc is 2.
  argv.push_back(nullptr);
  return exit_code(run(static_cast<int>(argv.size() - 1), argv.data(), *io.streams));
}

// A directory opens on POSIX systems and fails at its first read; Windows
// refuses to open it at all.
#ifdef _WIN32
const std::string kDirectoryLogScan = "";
const std::string kDirectoryFailure = "Unable to open {dir}\n";
#else
// The directory fails only once it is read, so a trace shows a scan of nothing before the failure.
const std::string kDirectoryLogScan = "starting scan\nscan done, found 0 entries\n";
const std::string kDirectoryFailure = "quarn: cannot read {dir}: Is a directory\n";
#endif

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;  // as the process ends with it: scripts rely on the number
  std::string result;
  std::string diagnostic;
  std::string log = kLog;
  std::optional<std::string> areas = std::nullopt;
};

// googletest prints the parameter of a failed case through this. The suites below give their cases
// no names of their own, so this is what tells which row failed.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunCaseTest : public quarn_test::QuarnTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunCaseTest, Runs) {
  const RunCase& c = GetParam();
  RunFiles files(c.log, c.areas);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(files.expand(argument));
  CapturedStreams io;
  EXPECT_EQ(c.status, run_with(arguments, io));
  // What the run leaves in the streams' buffers has not reached the descriptors.
  EXPECT_EQ(files.expand(c.result), io.result());
  EXPECT_EQ(files.expand(c.diagnostic), io.diagnostic());
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RunCaseTest,
    ::testing::Values(RunCase{"EmptyLog", {"-t", "{log}"}, 0, "\nTotal 0 messages in 0 areas\n",
                              "", ""}));

// The two area options name a list with an area in it, so that status 2 can only come from the
// repetition: a list without areas would end in status 3. An invalid argument ahead of -h gets its
// own message, not the plain usage.
INSTANTIATE_TEST_SUITE_P(
    CommandLineErrors, RunCaseTest,
    ::testing::Values(
        RunCase{"NoArguments", {}, 2, "", kUsageMessage},
        RunCase{"Help", {"{log}", "-t", "-h"}, 2, "", kUsageMessage},
        RunCase{"HelpQuestionMark", {"-?"}, 2, "", kUsageMessage},
        RunCase{"Invalid", {"{log}", "-d"}, 2, "", invalid_argument_lines("-d")},
        RunCase{"InvalidBeforeHelp", {"-x", "-h"}, 2, "", invalid_argument_lines("-x")},
        RunCase{"TwoLogNames", {"{log}", "{log}"}, 2, "", kUsageMessage},
        RunCase{"AreaOptionAlone", {"-a", "{log}"}, 2, "", kUsageMessage},
        RunCase{"TwoAreaOptions", {"-a{areas}", "-a{areas}", "{log}"}, 2, "", kUsageMessage, kLog,
                "ABC\n"}));

// An empty argument counts as a log name, and a run without any name fails in the same way, at the
// opening of "". The trace names the log before it is opened.
INSTANTIATE_TEST_SUITE_P(
    LogFailures, RunCaseTest,
    ::testing::Values(
        RunCase{"MissingLog", {"{missing}"}, 1, "", "Unable to open {dir}/missing\n"},
        RunCase{"MissingLogWithTrace", {"-D", "{missing}"}, 1, "",
                "Analyzing {dir}/missing\nUnable to open {dir}/missing\n"},
        RunCase{"EmptyArgumentIsTheLogName", {"", "-t"}, 1, "", "Unable to open \n"},
        RunCase{"NoLogName", {"-t"}, 1, "", "Unable to open \n"},
        RunCase{"NoLogNameWithTrace", {"-t", "-D"}, 1, "", "Analyzing \nUnable to open \n"},
        RunCase{"DirectoryAsLog", {"-t", "{dir}"}, 1, "", kDirectoryFailure},
        RunCase{"DirectoryAsLogWithTrace", {"-D", "{dir}"}, 1, "",
                "Analyzing {dir}\n" + kDirectoryLogScan + kDirectoryFailure}));

// In the first case both files are missing under one name, so the message cannot tell them apart:
// the single line and status 3, not 1, show that the list is read first and ends the run. The
// Ctrl-Z literal is in two parts because A, B and C would otherwise be read as further hex digits
// of the escape.
INSTANTIATE_TEST_SUITE_P(
    AreaList, RunCaseTest,
    ::testing::Values(
        RunCase{"MissingAreaList", {"-a{missing}", "{missing}"}, 3, "",
                "Unable to open {dir}/missing\n"},
        RunCase{"MissingAreaListWithTrace", {"-D", "-a{missing}", "{log}"}, 3,
                "", "Reading {dir}/missing\nUnable to open {dir}/missing\n"},
        RunCase{"EmptyAreaList", {"-a{areas}", "{log}"}, 3, "", "", kLog,
                ""},
        RunCase{"BlankAreaList", {"-a{areas}", "{log}"}, 3, "", "", kLog,
                "\n \t\n\r\n"},
        RunCase{"CtrlZAreaListWithTrace", {"-D", "-a{areas}", "{log}"}, 3, "",
                "Reading {areas}\n", kLog, "\x1a" "ABC\n"},
        RunCase{"DirectoryAsAreaList", {"-a{dir}", "{log}"}, 3, "", kDirectoryFailure},
        RunCase{"DirectoryAsAreaListWithTrace", {"-a{dir}", "-D", "{log}"}, 3, "",
                "Reading {dir}\n" + kDirectoryFailure}));

class RunTest : public quarn_test::QuarnTest {};

TEST_F(RunTest, UsageUnder2To1) {
  SharedStreams io;
  EXPECT_EQ(2, run_with({"-x"}, io));
  EXPECT_EQ(invalid_argument_lines("-x"), io.bytes());
}

TEST_F(RunTest, ReportThatCannotBeWrittenEndsWithStatus1) {
  TempFile log(kLog);
  SKIP_ON_WINDOWS("no /dev/full");
  const int full = quarn_test::open_device_full();
  ASSERT_GE(full, 0);
  MemoryFile diagnostic;
  int status;
  {
    // /dev/full opens but refuses what is written to it. The status is taken while the streams
    // still exist, so run() itself has to meet the failure, not their destruction; they are gone
    // before the descriptor is closed.
    auto streams = std::make_unique<Streams>(full, diagnostic.fd());
    const char* argv[] = {"quarn", log.c_str(), nullptr};
    status = exit_code(run(2, argv, *streams));
  }
  close_descriptor(full);
  EXPECT_EQ(1, status);
  EXPECT_EQ("quarn: cannot write the report: No space left on device\n", diagnostic.bytes());
}

TEST_F(RunTest, ReportThatCannotBeWrittenUnderTraceStillDeletes) {
  TempFile log("000001 1 new messages in A\n");
  SKIP_ON_WINDOWS("no /dev/full");
  const int full = quarn_test::open_device_full();
  ASSERT_GE(full, 0);
  MemoryFile diagnostic;
  int status;
  {
    auto streams = std::make_unique<Streams>(full, diagnostic.fd());
    const char* argv[] = {"quarn", "-D", log.c_str(), nullptr};
    status = exit_code(run(3, argv, *streams));
  }
  close_descriptor(full);
  EXPECT_EQ(1, status);
  // The list is still deleted, and traced, after the report has failed, and the error comes as the
  // last line.
  EXPECT_EQ("Analyzing " + log.path() +
                "\nstarting scan\nadd_entry(A,1)\nNew list\nscan done, found 1 entries\n"
                "Deleting A\nquarn: cannot write the report: No space left on device\n",
            diagnostic.bytes());
}

TEST_F(RunTest, LogIsClosedAtTheEndOfTheRun) {
  SKIP_ON_WINDOWS("no /proc/self/fd");
  TempFile log(kLog);
  TempFile areas("ABC\n");
  const std::size_t before = quarn_test::open_descriptor_count();
  CapturedStreams io;
  const std::size_t with_captures = quarn_test::open_descriptor_count();
  EXPECT_EQ(0, run_with({"-a" + areas.path(), log.path()}, io));
  EXPECT_EQ(with_captures, quarn_test::open_descriptor_count());
  // The captures hold two descriptors, which also shows that the count notices open files.
  EXPECT_EQ(before + 2, with_captures);
}

TEST_F(RunTest, AreaListIsClosedWhateverTheRunMakesOfIt) {
  SKIP_ON_WINDOWS("no /proc/self/fd");
  TempFile log(kLog);
  TempFile areas("ABC\n");
  TempFile no_areas("\n");
  TempDir directory;
  const std::string missing = directory.path() + "/missing";
  const std::size_t before = quarn_test::open_descriptor_count();
  // The four lists end differently: one is used, one holds no areas, one opens but cannot be read,
  // and one does not open. The captures close with the inner block, so the count must come back to
  // where it began.
  for (const std::string& list : {areas.path(), no_areas.path(), directory.path(), missing}) {
    {
      CapturedStreams io;
      run_with({"-a" + list, log.path()}, io);
    }
    EXPECT_EQ(before, quarn_test::open_descriptor_count()) << list;
  }
}

}  // namespace
