// quarn on a Windows console: the report and the messages show their UTF-8
// as characters, whatever the console's code page, as the console's rows
// read back say. Only a test process with a console runs these (CI starts
// one under `script`, which gives wine a console on a pseudo-terminal).

#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_diff.h"
#include "child_process.h"
#include "console_screen.h"
#include "temp_dir.h"

namespace {

ChildResult run_on(StreamSetup output, const std::vector<std::string>& arguments,
                   const TempDir& dir) {
  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = arguments;
  options.directory = dir.path();
  options.output = output;
  options.error = output == StreamSetup::kConsole ? StreamSetup::kConsole : StreamSetup::kPipe;
  return run_child(options);
}

std::vector<std::u16string> rows_of(const std::string& text) {
  std::vector<std::u16string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    rows.push_back(utf16_of(text.substr(start, end - start)));
  }
  return rows;
}

TEST(ConsoleOutput, ReportAndMessagesShowTheirCharacters) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir.file("mail.log"),
                         "000001 3 new messages in CAF\xC3\x89.TALK\n"
                         "000002 4 new messages in \xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91\n"
                         "000003 5 new messages in BAD\xFF\n"));
  ConsoleScreen screen;
  SKIP_WITHOUT_CONSOLE(screen);
  EXPECT_EQ("exit 0", run_on(StreamSetup::kConsole, {"mail.log", "-t"}, dir).describe_end());
  EXPECT_EQ("exit 1",
            run_on(StreamSetup::kConsole, {"\xC3\x89T\xC3\x89.log"}, dir).describe_end());
  // The names are padded to one length in bytes, as in a file.
  const std::vector<std::u16string> expected = {
      u"CAF\u00C9.TALK.. 3",
      u"\u0391\u0398\u0397\u039D\u0391.. 4",
      u"BAD\uFFFD........ 5",
      u"",
      u"Total 12 messages in 3 areas",
      u"Unable to open \u00C9T\u00C9.log",
  };
  EXPECT_EQ(expected, screen.rows());
}

// A report longer than the pieces that the stream converts at a time, cut
// by one of them inside a character: every row shows as the same report
// written to a pipe decodes.
TEST(ConsoleOutput, ALongReportShowsEveryCharacterWhole) {
  TempDir dir;
  std::string log;
  for (int i = 10; i < 30; ++i) {
    std::string name = i % 2 == 0 ? "x" : "";
    for (int j = 0; j < 28; ++j) name += "\xC3\x89";
    log += "000001 " + std::to_string(i) + " new messages in " + name + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(write_file(dir.file("mail.log"), log));
  const ChildResult piped = run_on(StreamSetup::kPipe, {"mail.log", "-t"}, dir);
  ASSERT_EQ("exit 0", piped.describe_end()) << piped.error;
  // The cut of the first 1 KiB falls inside a character: the line feeds of
  // the pipe's CR LF are the stream's line feeds.
  std::string stream_bytes;
  for (std::size_t i = 0; i < piped.output.size(); ++i) {
    if (piped.output.compare(i, 2, "\r\n") != 0) stream_bytes += piped.output[i];
  }
  ASSERT_GT(stream_bytes.size(), 1024u);
  ASSERT_EQ(0x80, static_cast<unsigned char>(stream_bytes[1024]) & 0xC0);

  ConsoleScreen screen;
  SKIP_WITHOUT_CONSOLE(screen);
  EXPECT_EQ("exit 0", run_on(StreamSetup::kConsole, {"mail.log", "-t"}, dir).describe_end());
  EXPECT_EQ(rows_of(piped.output), screen.rows());
}

}  // namespace

#endif  // _WIN32
