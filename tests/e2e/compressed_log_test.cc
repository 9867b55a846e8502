// Compressed logs as a whole: a log cut at every byte, members one after
// another, padding and trailing bytes, a log on standard input, an area
// list that is compressed, the formats a build lacks, the report of a list
// long enough for threads, and a log of many areas read ahead of the scan.
// The case table runs its cases through each format as well
// (case_table_test.cc).

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "byte_diff.h"
#include "child_process.h"
#include "compress.h"
#include "generated_log.h"
#include "platform_text.h"
#include "run/scan_plan.h"
#include "tally/list_stretches.h"
#include "temp_dir.h"
#include "utf16_text.h"

namespace {

const std::string kLog =
    "000000 17 new messages in ALPHA\n"
    "000000 3 new messages in BETA\n"
    "000000 no count here\n"
    "000000 5 new messages in ALPHA\n";
const std::string kReport = "ALPHA.. 22\nBETA... 3\n\nTotal 25 messages in 2 areas\n";

ChildResult run_quarn(const TempDir& dir, std::vector<std::string> arguments) {
  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = std::move(arguments);
  options.directory = dir.path();
  return run_child(options);
}

std::string exit_with(int status) { return "exit " + std::to_string(status); }

// One line on standard error that names the file, status 1, no report.
void expect_read_error(const ChildResult& result, const std::string& name,
                       const std::string& why, const std::string& context) {
  EXPECT_EQ(result.describe_end(), exit_with(1)) << context;
  EXPECT_EQ(result.output, "") << context;
  if (why.empty()) {
    const std::string start = platform_text("quarn: cannot read " + name + ": ");
    EXPECT_EQ(result.error.compare(0, start.size(), start), 0) << context << ": " << result.error;
    EXPECT_EQ(result.error.find('\n'), result.error.size() - 1) << context << ": " << result.error;
  } else {
    EXPECT_EQ(result.error, platform_text("quarn: cannot read " + name + ": " + why + "\n"))
        << context;
  }
}

class CompressedLogTest : public testing::TestWithParam<TestFormat> {
 protected:
  void SetUp() override {
    if (!test_format_available(GetParam())) {
      GTEST_SKIP() << "this build reads or compresses no " << test_format_name(GetParam());
    }
  }
  std::string pack(const std::string& bytes) { return compress(GetParam(), bytes); }
  std::string name() { return test_format_name(GetParam()); }
};

TEST_P(CompressedLogTest, ReadsTheLog) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("mail.log.1"), pack(kLog)));
  const ChildResult result = run_quarn(dir, {"mail.log.1", "-t"});
  EXPECT_EQ(result.describe_end(), exit_with(0));
  EXPECT_EQ(result.output, platform_text(kReport));
  EXPECT_EQ(result.error, "");
}

TEST_P(CompressedLogTest, ALogCutAtAnyByteIsAReadError) {
  TempDir dir;
  const std::string packed = pack(kLog);
  for (std::size_t size = 1; size < packed.size(); ++size) {
    ASSERT_TRUE(write_file(dir.file("cut.log"), packed.substr(0, size)));
    expect_read_error(run_quarn(dir, {"cut.log", "-t"}), "cut.log", "",
                      "cut at " + std::to_string(size) + " of " + std::to_string(packed.size()));
  }
  ASSERT_TRUE(write_file(dir.file("cut.log"), packed.substr(0, packed.size() - 1)));
  expect_read_error(run_quarn(dir, {"cut.log", "-t"}), "cut.log", "truncated " + name() + " data",
                    "the last byte cut");
}

TEST_P(CompressedLogTest, ReadsMembersToTheEndAndTakesZeroPadding) {
  TempDir dir;
  const std::string more = "000000 100 new messages in GAMMA\n";
  ASSERT_TRUE(write_file(dir.file("both.log"), pack(kLog) + pack(more) + std::string(512, '\0')));
  const ChildResult result = run_quarn(dir, {"both.log", "-t"});
  EXPECT_EQ(result.describe_end(), exit_with(0)) << result.error;
  EXPECT_EQ(result.output, platform_text("ALPHA.. 22\nBETA... 3\nGAMMA.. 100\n\n"
                                         "Total 125 messages in 3 areas\n"));
}

TEST_P(CompressedLogTest, TrailingBytesAreAReadError) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("tail.log"), pack(kLog) + kLog));
  expect_read_error(run_quarn(dir, {"tail.log", "-t"}), "tail.log",
                    name() + " data followed by bytes that are no " + name() + " data", "text");
  ASSERT_TRUE(write_file(dir.file("tail.log"), pack(kLog) + std::string(8, '\0') + "x"));
  expect_read_error(run_quarn(dir, {"tail.log", "-t"}), "tail.log",
                    name() + " data followed by bytes that are no " + name() + " data",
                    "after zeros");
}

TEST_P(CompressedLogTest, DamageAfterACtrlZIsStillAReadError) {
  // The lines end at the Ctrl-Z; the data goes on, and its damage counts.
  TempDir dir;
  // More than the blocks that the scan reads before it stops.
  const std::string packed = pack("\x1a" + kLog + std::string(std::size_t{12} << 20, 'x'));
  ASSERT_TRUE(write_file(dir.file("z.log"), packed.substr(0, packed.size() - 1)));
  expect_read_error(run_quarn(dir, {"z.log", "-t"}), "z.log", "truncated " + name() + " data",
                    "Ctrl-Z first");
  ASSERT_TRUE(write_file(dir.file("z.log"), packed));
  const ChildResult whole = run_quarn(dir, {"z.log", "-t"});
  EXPECT_EQ(whole.describe_end(), exit_with(0));
  EXPECT_EQ(whole.output, platform_text("\nTotal 0 messages in 0 areas\n"));
}

TEST_P(CompressedLogTest, ALargeLogGivesTheReportOfItsBytes) {
  // Several blocks of the thread that decodes ahead of the scan.
  std::string log;
  for (int i = 0; i < 200000; ++i) {
    log += "000000 " + std::to_string(i % 1000) + " new messages in AREA" +
           std::to_string(i % 37) + "\n";
  }
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("plain.log"), log));
  ASSERT_TRUE(write_file(dir.file("packed.log"), pack(log)));
  const ChildResult plain = run_quarn(dir, {"plain.log", "-t", "-r"});
  const ChildResult packed = run_quarn(dir, {"packed.log", "-t", "-r"});
  EXPECT_EQ(packed.describe_end(), exit_with(0));
  EXPECT_TRUE(packed.output == plain.output);
  EXPECT_EQ(packed.error, "");
}

TEST_P(CompressedLogTest, AnAreaListIsPlainText) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("areas.lst"), pack("ALPHA\n")));
  ASSERT_TRUE(write_file(dir.file("mail.log"), kLog));
  const ChildResult result = run_quarn(dir, {"-aareas.lst", "mail.log"});
  EXPECT_EQ(result.describe_end(), exit_with(3));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, platform_text("quarn: cannot read areas.lst: " + name() +
                                        " data; the area list is read as plain text\n"));
}

#ifndef _WIN32
TEST_P(CompressedLogTest, ReadsAPipeAndRedirectedStandardInput) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("mail.log.1"), pack(kLog)));
  ASSERT_TRUE(write_file(dir.file("cut.log"), pack(kLog).substr(0, 20)));
  const std::string quarn = wrapped_command(QUARN_BINARY);
  for (const std::string& command : {"cat mail.log.1 | " + quarn + " /dev/stdin -t",
                                     quarn + " /dev/stdin -t < mail.log.1"}) {
    const ChildResult result = run_shell(command, dir.path());
    EXPECT_EQ(result.describe_end(), exit_with(0)) << command;
    EXPECT_EQ(result.output, kReport) << command;
  }
  expect_read_error(run_shell("cat cut.log | " + quarn + " /dev/stdin -t", dir.path()),
                    "/dev/stdin", "truncated " + name() + " data", "a pipe");
}
#endif

std::string format_title(const testing::TestParamInfo<TestFormat>& info) {
  return test_format_title(info.param);
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedLogTest,
                         testing::Values(TestFormat::kGzip, TestFormat::kZstd, TestFormat::kXz,
                                         TestFormat::kBzip2),
                         format_title);

// The name of the |index|th area of log_of_a_long_list: of many lengths.
std::string long_list_area(std::size_t index) {
  return "AREA." + std::to_string(index) + std::string(index % 11, 'n');
}

// Areas enough that the list of one pass is cut into stretches for the
// report's threads, a few thousand more than the fewest that are cut, so
// that the last stretch is shorter. One name near the end is the longest,
// so that every stretch must be padded to the width of the whole list; an
// area in five comes again later, so that sums are reported.
std::string log_of_a_long_list() {
  constexpr std::size_t kAreas = kDefaultScanSizing.report_stretch_nodes * kFewestStretches + 3001;
  std::string log;
  for (std::size_t i = 0; i < kAreas; ++i) {
    std::string name = long_list_area(i);
    if (i == kAreas - 5) name += std::string(40, 'L');
    log += "000000 " + std::to_string(i * 7919 % 100003) + " new messages in " + name + "\n";
    if (i % 5 == 0) log += "000000 1000000 new messages in " + long_list_area(i / 2) + "\n";
  }
  return log;
}

// The list of a compressed log is made in one pass, and a long one is then
// reported on the threads of the CPUs, stretch by stretch: what the run
// writes to either stream, and its status, are those of the same plain log
// scanned on one CPU.
TEST(CompressedLogReportTest, ALongListIsReportedOnThreadsAsOnOneCpu) {
#ifndef __linux__
  GTEST_SKIP() << "the child's CPUs are chosen on Linux only";
#elif defined(QUARN_E2E_PORTABLE_POSIX)
  GTEST_SKIP() << "the portable build counts the CPUs online, whatever the child may use";
#endif
  if (!test_format_available(TestFormat::kGzip)) {
    GTEST_SKIP() << "this build reads or compresses no gzip";
  }
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one CPU: no threads to compare";
  const std::string log = log_of_a_long_list();
  // The same name in both, for the trace that names the log.
  TempDir plain;
  TempDir packed;
  ASSERT_TRUE(write_file(plain.file("x.log"), log));
  ASSERT_TRUE(write_file(packed.file("x.log"), compress(TestFormat::kGzip, log)));
  const std::vector<std::string> runs[] = {{"x.log", "-t"}, {"x.log", "-r", "-t"}, {"x.log", "-D"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments[1] + (arguments.size() > 2 ? " " + arguments[2] : ""));
    ChildOptions options;
    options.program = QUARN_BINARY;
    options.arguments = arguments;
    options.directory = plain.path();
    options.one_cpu = true;
    const ChildResult one_cpu = run_child(options);
    options.directory = packed.path();
    options.one_cpu = false;
    const ChildResult threaded = run_child(options);
    ASSERT_EQ("exit 0", one_cpu.describe_end());
    EXPECT_EQ(one_cpu.describe_end(), threaded.describe_end());
    EXPECT_TRUE(same_bytes("standard output", one_cpu.output, threaded.output));
    EXPECT_TRUE(same_bytes("standard error", one_cpu.error, threaded.error));
  }
}

struct Lacking {
  const char* name;
  std::string first_bytes;
  bool read;
};

TEST(CompressedLogBuildTest, AFormatTheBuildLacksIsNamed) {
  const Lacking formats[] = {
#ifdef QUARN_E2E_READS_GZIP
      {"gzip", "", true},
#else
      {"gzip", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), false},
#endif
#ifdef QUARN_E2E_READS_ZSTD
      {"zstd", "", true},
#else
      {"zstd", "\x28\xb5\x2f\xfd\x20\x02\x11\x00\x00", false},
#endif
#ifdef QUARN_E2E_READS_XZ
      {"xz", "", true},
#else
      {"xz", std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8), false},
#endif
#ifdef QUARN_E2E_READS_BZIP2
      {"bzip2", "", true},
#else
      {"bzip2", "BZh91AY&SY", false},
#endif
  };
  TempDir dir;
  int lacking = 0;
  for (const Lacking& format : formats) {
    if (format.read) continue;
    ++lacking;
    ASSERT_TRUE(write_file(dir.file("x.log"), format.first_bytes + kLog));
    expect_read_error(run_quarn(dir, {"x.log", "-t"}), "x.log",
                      std::string(format.name) + " data, and this build reads no " + format.name,
                      format.name);
  }
  if (lacking == 0) GTEST_SKIP() << "this build reads every format";
}

// A log of so many areas that their records take many chunks, past the
// size from which the chunks are larger, each made on a thread while the
// scan fills the one before, gives the report of the plain log when it is
// read ahead: compressed, or in UTF-16.
TEST(ReadAheadLogTest, ManyAreasGiveTheReportOfThePlainLog) {
  constexpr std::size_t kAreas = 400'000;
  std::string log;
  // Every area once, then a fourth of them again, out of order.
  for (std::size_t i = 0; i < kAreas + kAreas / 4; ++i) {
    log += "17:05 " + std::to_string(i % 1000) + " new messages in " +
           generated_area_name(i * 7919 % kAreas) + "\n";
  }
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("plain.log"), log));
  std::vector<std::pair<std::string, std::string>> read_ahead = {
      {"UTF-16", utf16_le(log)}};
  const std::vector<TestFormat> formats = available_test_formats();
  if (!formats.empty()) {
    read_ahead.emplace_back(test_format_name(formats.front()), compress(formats.front(), log));
  }
  const ChildResult plain = run_quarn(dir, {"plain.log", "-t", "-r"});
  ASSERT_EQ(plain.describe_end(), exit_with(0));
  for (const auto& [what, bytes] : read_ahead) {
    ASSERT_TRUE(write_file(dir.file("ahead.log"), bytes)) << what;
    const ChildResult ahead = run_quarn(dir, {"ahead.log", "-t", "-r"});
    EXPECT_EQ(ahead.describe_end(), exit_with(0)) << what;
    EXPECT_TRUE(ahead.output == plain.output) << what;
    EXPECT_EQ(ahead.error, "") << what;
  }
}

#ifdef QUARN_E2E_READS_BZIP2
TEST(CompressedLogBuildTest, ATextLogThatBeginsAsBzip2IsDamaged) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("b.log"), "BZh91AY&SY" + kLog));
  expect_read_error(run_quarn(dir, {"b.log", "-t"}), "b.log", "corrupt bzip2 data", "BZh91AY&SY");
  // Only the whole magic tells bzip2: "BZh9" and text is a plain log.
  ASSERT_TRUE(write_file(dir.file("b.log"), "BZh9 " + kLog));
  const ChildResult plain = run_quarn(dir, {"b.log", "-t"});
  EXPECT_EQ(plain.describe_end(), exit_with(0));
}
#endif

}  // namespace
