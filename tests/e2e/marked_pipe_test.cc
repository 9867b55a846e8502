// A log or an area list with a byte order mark on standard input, from a
// pipe and redirected: a pipe cannot go back, so its mark is told from the
// bytes peeked at and never served, as a file's is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "compress.h"
#include "temp_dir.h"
#include "utf16_text.h"

namespace {

#ifndef _WIN32

const std::string kLog =
    "000000 17 new messages in ALPHA\r\n"
    "000000 3 new messages in BETA\r\n";

struct Piped {
  const char* what;
  std::string log;
  std::string list;  // none when empty
  std::string report;
};

TEST(MarkedPipeTest, StandardInputIsReadAsItsText) {
  std::vector<Piped> runs = {
      {"UTF-8 mark", "\xEF\xBB\xBF" + kLog, "", "ALPHA.. 17\nBETA... 3\n"},
      {"UTF-16 LE", utf16_le(kLog), "", "ALPHA.. 17\nBETA... 3\n"},
      {"UTF-16 BE", utf16_be(kLog), "", "ALPHA.. 17\nBETA... 3\n"},
      {"UTF-16 LE area list", kLog, utf16_le("BETA\r\n"), "BETA.. 3\n"},
      {"UTF-8 marked area list", kLog, "\xEF\xBB\xBF" "BETA\r\n", "BETA.. 3\n"},
  };
  for (const TestFormat format : available_test_formats()) {
    runs.push_back({test_format_name(format), compress(format, utf16_be(kLog)), "",
                    "ALPHA.. 17\nBETA... 3\n"});
  }
  const std::string quarn = wrapped_command(QUARN_BINARY);
  for (const Piped& run : runs) {
    TempDir dir;
    const bool list = !run.list.empty();
    ASSERT_TRUE(write_file(dir.file("in"), list ? run.list : run.log));
    ASSERT_TRUE(write_file(dir.file("x.log"), run.log));
    const std::string arguments = list ? " -a/dev/stdin x.log" : " /dev/stdin";
    for (const std::string& command :
         {"cat in | " + quarn + arguments, quarn + arguments + " < in"}) {
      const ChildResult result = run_shell(command, dir.path());
      EXPECT_EQ("exit 0", result.describe_end()) << run.what << ": " << command;
      EXPECT_EQ(run.report, result.output) << run.what << ": " << command;
      EXPECT_EQ("", result.error) << run.what << ": " << command;
    }
  }
}

#endif

}  // namespace
