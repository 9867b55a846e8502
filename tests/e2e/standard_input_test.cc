// The log, or the area list, named /dev/stdin is standard input, on Windows
// as on Linux: piped or redirected from a file, it gives every byte that
// the same file gives by its name. Carriage returns and Ctrl-Z keep the
// program's own line rules, not a text mode of the platform; logs joined in
// one stream run a last line without a line feed into the next log's first;
// UTF-16 after its mark is its text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_diff.h"
#include "child_process.h"
#include "platform_text.h"
#include "temp_dir.h"
#include "utf16_text.h"

namespace {

struct InputCase {
  const char* name;
  std::string input;
  std::vector<std::string> arguments;  // /dev/stdin among them
  std::string out;
};

// The same arguments with /dev/stdin, or the -a name /dev/stdin, replaced by
// |file|.
std::vector<std::string> by_name(const std::vector<std::string>& arguments,
                                 const std::string& file) {
  std::vector<std::string> named;
  for (const std::string& argument : arguments) {
    if (argument == "/dev/stdin") {
      named.push_back(file);
    } else if (argument == "-a/dev/stdin") {
      named.push_back("-a" + file);
    } else {
      named.push_back(argument);
    }
  }
  return named;
}

const InputCase kCases[] = {
    // A text mode would end the log at the Ctrl-Z and keep the lone CR.
    {"carriage returns and a Ctrl-Z inside a line",
     "000001 5 new messages in AREA.A\r\n000002 7 new messages in B\x1AIGNORED 9\r\n"
     "000003 2 new messages in X\rY\r\n",
     {"/dev/stdin", "-t"},
     "AREA.A.. 5\nB....... 7\nXY...... 2\n\nTotal 14 messages in 3 areas\n"},
    {"a Ctrl-Z at the start of a line ends the log",
     "000001 5 new messages in A\n\x1A" "000002 7 new messages in B\n",
     {"/dev/stdin", "-t"},
     "A.. 5\n\nTotal 5 messages in 1 areas\n"},
    {"the last line without a line feed", "000001 5 new messages in CAF\xC3\x89",
     {"/dev/stdin"},
     "CAF\xC3\x89.. 5\n"},
    // As `type a.log b.log` or `cat a.log b.log` joins them.
    {"two logs joined, the first without its last line feed",
     "000002 7 new messages in BETA" "000003 4 new messages in ALPHA\n",
     {"/dev/stdin", "-t"},
     "BETA000003.. 7\n\nTotal 7 messages in 1 areas\n"},
    {"the area list", "B\r\nA\r\n", {"-a/dev/stdin", "mail.log", "-t"},
     "B.. 7\nA.. 0\n\nTotal 7 messages in 2 areas\n"},
    // As PowerShell 5.1's > writes it: converted ahead of the scan, which
    // ends at the Ctrl-Z while the rest may still be coming.
    {"UTF-16 LE, a Ctrl-Z at the start of a line",
     utf16_le("000001 5 new messages in A\r\n\x1A" "000002 7 new messages in B\r\n"),
     {"/dev/stdin", "-t"},
     "A.. 5\n\nTotal 5 messages in 1 areas\n"},
    {"a UTF-16 BE area list", utf16_be("B\r\nA\r\n"), {"-a/dev/stdin", "mail.log"},
     "B.. 7\nA.. 0\n"},
};

class StandardInput : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_file(dir_.file("mail.log"), "000001 7 new messages in B\n"));
  }

  ChildResult run(const std::vector<std::string>& arguments, InputSetup input,
                  const std::string& bytes = "") {
    ChildOptions options;
    options.program = QUARN_BINARY;
    options.arguments = arguments;
    options.directory = dir_.path();
    options.input = input;
    options.input_bytes = bytes;
    options.input_path = dir_.file("input");
    return run_child(options);
  }

  TempDir dir_;
};

TEST_F(StandardInput, IsReadAsTheSameFileByItsName) {
  for (const InputCase& c : kCases) {
    ASSERT_TRUE(write_file(dir_.file("input"), c.input));
    const ChildResult named = run(by_name(c.arguments, "input"), InputSetup::kNull);
    const ChildResult piped = run(c.arguments, InputSetup::kPipe, c.input);
    const ChildResult redirected = run(c.arguments, InputSetup::kFile);
    for (const ChildResult* result : {&named, &piped, &redirected}) {
      const char* how = result == &named ? "by name" : result == &piped ? "piped" : "redirected";
      EXPECT_TRUE(same_bytes(std::string(c.name) + ", " + how, platform_text(c.out),
                             result->output));
      EXPECT_EQ("", result->error) << c.name << ", " << how;
      EXPECT_EQ("exit 0", result->describe_end()) << c.name << ", " << how;
    }
  }
}

// Large enough to be scanned by several threads when it is a file: then
// standard input is read by positioned reads from the file's start, on
// descriptors of the threads' own.
TEST_F(StandardInput, ALargeLogGivesTheReportOfItsName) {
  std::string log;
  for (int i = 0; log.size() < (6 << 20); ++i) {
    log += "000001 " + std::to_string(i % 97) + " new messages in AREA" +
           std::to_string(i % 13) + (i % 5 == 0 ? "\r\n" : "\n");
  }
  ASSERT_TRUE(write_file(dir_.file("input"), log));
  const ChildResult named = run({"input", "-t"}, InputSetup::kNull);
  ASSERT_EQ("exit 0", named.describe_end()) << named.error;
  ASSERT_NE(std::string::npos, named.output.find("Total ")) << named.output;
  const ChildResult piped = run({"/dev/stdin", "-t"}, InputSetup::kPipe, log);
  const ChildResult redirected = run({"/dev/stdin", "-t"}, InputSetup::kFile);
  EXPECT_TRUE(same_bytes("piped", named.output, piped.output));
  EXPECT_TRUE(same_bytes("redirected", named.output, redirected.output));
  EXPECT_EQ("exit 0", piped.describe_end()) << piped.error;
  EXPECT_EQ("exit 0", redirected.describe_end()) << redirected.error;
}

TEST_F(StandardInput, MissingIsALogThatCannotBeOpened) {
  const ChildResult result = run({"/dev/stdin", "-t"}, InputSetup::kClosed);
  EXPECT_EQ("", result.output);
  EXPECT_TRUE(same_bytes("standard error", platform_text("Unable to open /dev/stdin\n"),
                         result.error));
  EXPECT_EQ("exit 1", result.describe_end());
}

}  // namespace
