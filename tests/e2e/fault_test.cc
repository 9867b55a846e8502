// Runs of quarn under hostile conditions: unreadable inputs, standard streams
// that are full, closed or cut off, inputs that change while they are read,
// and too little memory. What Windows lacks (/dev/full, FIFOs, signals,
// limits on a child's stack and address space) skips itself there.

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "byte_diff.h"
#include "child_process.h"
#include "compress.h"
#include "e2e_case.h"
#include "generated_log.h"
#include "platform_skip.h"
#include "platform_text.h"
#include "temp_dir.h"
#include "utf16_text.h"

namespace {

const char kAlphaLog[] = "17:05 5 new messages in ALPHA\n";

class FaultTest : public testing::Test {
 protected:
#ifndef _WIN32
  // A reader that goes away must not take the test process with it.
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
#endif

  ChildOptions quarn(std::vector<std::string> arguments) const {
    ChildOptions options;
    options.program = QUARN_BINARY;
    options.arguments = std::move(arguments);
    options.directory = dir_.path();
    return options;
  }

  void write(const std::string& name, const std::string& contents) const {
    ASSERT_TRUE(write_file(dir_.file(name), contents)) << name;
  }

  bool make_directory(const std::string& name) const {
    std::error_code error;
    return std::filesystem::create_directory(std::filesystem::u8path(dir_.file(name)), error);
  }

  void expect_log_read_while_appended(const char* program);

  TempDir dir_;
};

// Nothing may be left behind by a run that is expected to fail: no report,
// and a status from exit, never from a signal.
void expect_failure(const ChildResult& result, int status, const std::string& error) {
  EXPECT_EQ("exit " + std::to_string(status), result.describe_end());
  EXPECT_TRUE(same_bytes("standard error", platform_text(error), result.error));
  EXPECT_TRUE(same_bytes("standard output", "", result.output));
}

// Runs |options| under limits of address space from the least that quarn
// starts in (its usage text, |usage|), up by |step| to the first below
// |ceiling| that it finishes in: there it must give the report of |whole|,
// and under every limit before it the one line of the lack of memory and
// status 1. How many runs ended so, |what| naming them in failures.
std::size_t runs_short_of_memory(ChildOptions options, ChildOptions usage,
                                 const ChildResult& whole, unsigned long long step,
                                 unsigned long long ceiling, const std::string& what) {
  unsigned long long limit = 1 << 20;
  for (;; limit += step) {
    if (limit >= 256ull << 20) {
      ADD_FAILURE() << what << ": does not start under any limit";
      return 0;
    }
    usage.address_space_limit = limit;
    if (run_child(usage).describe_end() == "exit 2") break;
  }
  std::size_t short_runs = 0;
  for (;; limit += step) {
    if (limit >= ceiling) {
      ADD_FAILURE() << what << ": does not finish under any limit";
      return short_runs;
    }
    options.address_space_limit = limit;
    const ChildResult limited = run_child(options);
    const std::string under = what + " under " + std::to_string(limit >> 10) + " KiB";
    if (limited.describe_end() == "exit 0") {
      EXPECT_TRUE(same_bytes("the report", whole.output, limited.output)) << under;
      EXPECT_EQ("", limited.error) << under;
      return short_runs;
    }
    ++short_runs;
    expect_failure(limited, 1, "quarn: out of memory\n");
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << under;
      return short_runs;
    }
  }
}

// A directory opens on POSIX systems and fails at its first read; Windows
// refuses to open it at all.
std::string directory_failure(const std::string& name) {
#ifdef _WIN32
  return "Unable to open " + name + "\n";
#else
  return "quarn: cannot read " + name + ": Is a directory\n";
#endif
}

// A wrapper such as valgrind opens files of its own, which take the lowest
// free descriptor: with a standard stream closed, its log would become that
// stream of quarn.
#define SKIP_UNDER_WRAPPER() \
  if (runs_under_wrapper()) GTEST_SKIP() << "a closed descriptor is not closed under " << kWrapperVariable

TEST_F(FaultTest, DirectoryAsLog) {
  ASSERT_TRUE(make_directory("logs"));
  expect_failure(run_child(quarn({"logs", "-t"})), 1, directory_failure("logs"));
}

TEST_F(FaultTest, DirectoryAsLogAfterAreaList) {
  ASSERT_TRUE(make_directory("logs"));
  write("l.lst", "ALPHA\n");
  expect_failure(run_child(quarn({"-al.lst", "logs"})), 1, directory_failure("logs"));
}

TEST_F(FaultTest, DirectoryAsAreaList) {
  ASSERT_TRUE(make_directory("lists"));
  write("x.log", kAlphaLog);
  expect_failure(run_child(quarn({"-alists", "x.log"})), 3, directory_failure("lists"));
}

TEST_F(FaultTest, DirectoryAsAreaListTraced) {
  ASSERT_TRUE(make_directory("lists"));
  write("x.log", kAlphaLog);
  expect_failure(run_child(quarn({"-D", "-alists", "x.log"})), 3,
                 "Reading lists\n" + directory_failure("lists"));
}

TEST_F(FaultTest, ReportOnFullDevice) {
  SKIP_ON_WINDOWS("no /dev/full");
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"x.log", "-t"});
  options.output = StreamSetup::kDevFull;
  expect_failure(run_child(options), 1,
                 "quarn: cannot write the report: No space left on device\n");
}

// The trace still reaches standard error in full, and the failure comes last.
TEST_F(FaultTest, ReportOnFullDeviceTraced) {
  SKIP_ON_WINDOWS("no /dev/full");
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"-D", "x.log"});
  options.output = StreamSetup::kDevFull;
  expect_failure(run_child(options), 1,
                 "Analyzing x.log\nstarting scan\nadd_entry(ALPHA,5)\nNew list\n"
                 "scan done, found 1 entries\nDeleting ALPHA\n"
                 "quarn: cannot write the report: No space left on device\n");
}

// A report far larger than any output buffer fails once, with one line.
TEST_F(FaultTest, LargeReportOnFullDevice) {
  SKIP_ON_WINDOWS("no /dev/full");
  ASSERT_TRUE(write_many_areas_log(dir_.file("big.log"), 50'000));
  ChildOptions options = quarn({"big.log"});
  options.output = StreamSetup::kDevFull;
  expect_failure(run_child(options), 1,
                 "quarn: cannot write the report: No space left on device\n");
}

// An empty report writes nothing, so there is nothing to fail.
TEST_F(FaultTest, EmptyReportOnFullDevice) {
  SKIP_ON_WINDOWS("no /dev/full");
  write("x.log", "17:05 nothing\n");
  ChildOptions options = quarn({"x.log"});
  options.output = StreamSetup::kDevFull;
  expect_failure(run_child(options), 0, "");
}

// With standard output closed the log takes its descriptor; the report
// cannot be written there, must not be reported as written, and must not
// land in the log.
TEST_F(FaultTest, StandardOutputClosed) {
  SKIP_UNDER_WRAPPER();
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"x.log", "-t"});
  options.output = StreamSetup::kClosed;
  const ChildResult result = run_child(options);
  EXPECT_EQ("exit 1", result.describe_end());
  EXPECT_TRUE(same_bytes("standard error",
                         platform_text("quarn: cannot write the report: Bad file descriptor\n"),
                         result.error));
  EXPECT_TRUE(same_bytes("the log after the run", kAlphaLog, read_file(dir_.file("x.log"))));
}

TEST_F(FaultTest, StandardOutputClosedWithoutReport) {
  SKIP_UNDER_WRAPPER();
  write("x.log", "17:05 nothing\n");
  ChildOptions options = quarn({"x.log"});
  options.output = StreamSetup::kClosed;
  const ChildResult result = run_child(options);
  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
}

// Lost diagnostics are not fatal: the report and the status stay as they are.
TEST_F(FaultTest, StandardErrorClosedTraced) {
  SKIP_UNDER_WRAPPER();
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"-D", "x.log", "-t"});
  options.error = StreamSetup::kClosed;
  const ChildResult result = run_child(options);
  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("standard output",
                         platform_text("ALPHA.. 5\n\nTotal 5 messages in 1 areas\n"), result.output));
  // The log took the descriptor of standard error; the trace must not land in it.
  EXPECT_TRUE(same_bytes("the log after the run", kAlphaLog, read_file(dir_.file("x.log"))));
}

TEST_F(FaultTest, StandardErrorClosedStatuses) {
  SKIP_UNDER_WRAPPER();
  write("x.log", kAlphaLog);
  const struct {
    std::vector<std::string> arguments;
    int status;
  } runs[] = {
      {{"missing.log"}, 1},
      {{"-h"}, 2},
      {{"-x", "x.log"}, 2},
      {{"-amissing.lst", "x.log"}, 3},
  };
  for (const auto& run : runs) {
    ChildOptions options = quarn(run.arguments);
    options.error = StreamSetup::kClosed;
    const ChildResult result = run_child(options);
    EXPECT_EQ("exit " + std::to_string(run.status), result.describe_end()) << run.arguments[0];
    EXPECT_TRUE(same_bytes("standard output", "", result.output)) << run.arguments[0];
  }
}

TEST_F(FaultTest, BothStreamsClosed) {
  SKIP_UNDER_WRAPPER();
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"-D", "x.log"});
  options.output = StreamSetup::kClosed;
  options.error = StreamSetup::kClosed;
  EXPECT_EQ("exit 1", run_child(options).describe_end());
}

bool write_all(int fd, const std::string& bytes) {
#ifdef _WIN32
  return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
#else
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
#endif
}

int open_for_append(const std::string& path) {
#ifdef _WIN32
  return _open(path.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
#else
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
#endif
}

void close_fd(int fd) {
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
}

#ifdef _WIN32

TEST_F(FaultTest, FifoAsLog) { SKIP_ON_WINDOWS("no FIFOs"); }

#else

// Opens the write end of a FIFO once its reader is there.
int open_fifo_writer(const std::string& path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO) return -1;
    usleep(10'000);
  }
  return -1;
}

// The log is a FIFO: quarn reads it to its writer's close, and only then
// reports, including the line written last and a line written in two parts.
TEST_F(FaultTest, FifoAsLog) {
  const std::string fifo = dir_.file("pipe.log");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  RunningChild child(quarn({"-t", "pipe.log"}));
  ASSERT_TRUE(child.started());

  const int writer = open_fifo_writer(fifo);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  EXPECT_TRUE(write_all(writer, "17:05 1 new messages in FIRST\n17:05 2 new mess"));
  pollfd report = {child.output_fd(), POLLIN, 0};
  EXPECT_EQ(0, poll(&report, 1, 100)) << "report before the log ended";
  EXPECT_TRUE(write_all(writer, "ages in SECOND\n"));
  ::close(writer);

  const ChildResult result = child.finish();
  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("standard output",
                         "FIRST... 1\nSECOND.. 2\n\nTotal 3 messages in 2 areas\n", result.output));
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
}

// A Ctrl-Z at the start of a line ends a FIFO log whatever its text's
// encoding: quarn reports at once, while the writer still holds the FIFO
// open, and reads nothing after it.
TEST_F(FaultTest, CtrlZEndsFifoLogWhileItsWriterWaits) {
  const std::string text = "17:05 4 new messages in FIRST\r\n\x1A\r\n17:05 9 new messages in NOT\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no mark", text},
      {"UTF-8 mark", "\xEF\xBB\xBF" + text},
      {"UTF-16 LE", utf16_le(text)},
      {"UTF-16 BE", utf16_be(text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = dir_.file("ended.log");
    std::filesystem::remove(fifo);
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    RunningChild child(quarn({"-t", "ended.log"}));
    ASSERT_TRUE(child.started());
    const int writer = open_fifo_writer(fifo);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    EXPECT_TRUE(write_all(writer, c.bytes));
    // Far longer than the run takes: only a run that waits for the writer
    // misses it.
    pollfd report = {child.output_fd(), POLLIN | POLLHUP, 0};
    EXPECT_EQ(1, poll(&report, 1, 20'000)) << "no report while the writer held the log open";
    ::close(writer);
    const ChildResult result = child.finish();
    EXPECT_EQ("exit 0", result.describe_end());
    EXPECT_TRUE(same_bytes("standard output", "FIRST.. 4\n\nTotal 4 messages in 1 areas\n",
                           result.output));
    EXPECT_TRUE(same_bytes("standard error", "", result.error));
  }
}

#endif

// Another process appends to the log while quarn reads it. The run ends, and
// its report holds at least the lines that were there at the start. Also in
// shares: the last share reads on to the end of the file as it then is.
TEST_F(FaultTest, LogAppendedWhileRead) {
  for (const char* program : {QUARN_BINARY, QUARN_SMALL_SHARES_BINARY}) {
    SCOPED_TRACE(program);
    expect_log_read_while_appended(program);
  }
}

void FaultTest::expect_log_read_while_appended(const char* program) {
  const std::string line = "17:05 1 new messages in GROW\n";
  constexpr long kLinesAtStart = 100'000;
  constexpr long kLinesPerAppend = 1'000;
  constexpr long kMaxAppends = 400;
  std::string start;
  for (long i = 0; i < kLinesAtStart; ++i) start += line;
  write("grow.log", start);

  const int appender = open_for_append(dir_.file("grow.log"));
  ASSERT_GE(appender, 0);
  ChildOptions options = quarn({"grow.log"});
  options.program = program;
  RunningChild child(options);
  ASSERT_TRUE(child.started());

  std::string block;
  for (long i = 0; i < kLinesPerAppend; ++i) block += line;
  std::atomic<bool> done{false};
  std::atomic<long> appends{0};
  std::thread writer([&] {
    while (!done && appends < kMaxAppends && write_all(appender, block)) ++appends;
  });
  const ChildResult result = child.finish();
  done = true;
  writer.join();
  close_fd(appender);

  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
  const std::string output = from_platform_text(result.output);
  // "GROW.. <count>\n", perhaps followed by the line for a last line that
  // was read while it was half written (a name cut short, counting 1).
  const std::string head = "GROW.. ";
  ASSERT_EQ(0u, output.compare(0, head.size(), head)) << escape_bytes(output);
  const long counted = std::strtol(output.c_str() + head.size(), nullptr, 10);
  EXPECT_GE(counted, kLinesAtStart);
  EXPECT_LE(counted, kLinesAtStart + appends * kLinesPerAppend);
  const std::size_t first_end = output.find('\n');
  const std::string rest = output.substr(first_end + 1);
  EXPECT_TRUE(rest.empty() || rest == "...... 1\n" || rest == "G..... 1\n" ||
              rest == "GR.... 1\n" || rest == "GRO... 1\n")
      << escape_bytes(rest);
}

// quarn big.log | head -n 1: the reader leaves after the first line. quarn
// must end at once and quietly; dying of SIGPIPE is the usual way, and on
// Windows, which has none, status 1 without a message.
TEST_F(FaultTest, ReaderLeavesAfterFirstLine) {
  ASSERT_TRUE(write_many_areas_log(dir_.file("big.log"), 200'000));
  RunningChild child(quarn({"big.log"}));
  ASSERT_TRUE(child.started());
  std::string first;
  char c;
#ifdef _WIN32
  while (_read(child.output_fd(), &c, 1) == 1) {
#else
  while (::read(child.output_fd(), &c, 1) == 1) {
#endif
    first += c;
    if (c == '\n') break;
  }
  child.close_output();
  const ChildResult result = child.finish();

  EXPECT_EQ(platform_text("A0000000.. 1\n"), first);
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
#ifdef _WIN32
  EXPECT_EQ("exit 1", result.describe_end());
#else
  EXPECT_TRUE(result.exited() || (result.signaled() && result.signal_number() == SIGPIPE))
      << result.describe_end();
#endif
}

#ifdef _WIN32
// A reader at the server end of a named pipe that disconnects it when it
// has seen enough: the next write fails with ERROR_PIPE_NOT_CONNECTED, and
// the run ends as for a broken pipe, with status 1 and no message.
TEST_F(FaultTest, ReaderDisconnectsANamedPipe) {
  ASSERT_TRUE(write_many_areas_log(dir_.file("big.log"), 200'000));
  ChildOptions options = quarn({"big.log"});
  options.output = StreamSetup::kNamedPipe;
  RunningChild child(options);
  ASSERT_TRUE(child.started());
  std::string first;
  char c;
  while (_read(child.output_fd(), &c, 1) == 1) {
    first += c;
    if (c == '\n') break;
  }
  EXPECT_TRUE(child.disconnect_output());
  child.close_output();
  const ChildResult result = child.finish();

  EXPECT_EQ(platform_text("A0000000.. 1\n"), first);
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
  EXPECT_EQ("exit 1", result.describe_end());
}
#endif

#ifndef _WIN32
// True while process |pid| sleeps in a call, and where /proc cannot tell.
bool process_asleep(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) S ...": the name may hold blanks and parentheses.
  const std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size() ||
         line[name_end + 2] == 'S';
}
#endif

// quarn big.log | slow-reader, while quarn is stopped and continued (Ctrl-Z
// and fg): a stop that comes while a write waits for room cuts that write
// short, and the report must go on from where the write stopped, not from
// where it began. The pipe is shrunk to a page where the system allows it,
// so that a write of the report waits every few kilobytes, and quarn is
// stopped each time it has filled the pipe, then continued, and the pipe
// emptied.
TEST_F(FaultTest, ReportStoppedAndContinuedWhileTheReaderLags) {
  SKIP_ON_WINDOWS("no stop and continue signals");
#if !defined(_WIN32) && !defined(F_GETPIPE_SZ)
  GTEST_SKIP() << "the size of a pipe cannot be asked for here";
#elif !defined(_WIN32)
  ASSERT_TRUE(write_many_areas_log(dir_.file("big.log"), 200'000));
  const ChildResult unstopped = run_child(quarn({"big.log"}));
  ASSERT_EQ("exit 0", unstopped.describe_end());

  RunningChild child(quarn({"big.log"}));
  ASSERT_TRUE(child.started());
  const int out = child.output_fd();
  // Too late once quarn has written more than a page: the pipe keeps its
  // size, and fewer writes are cut short.
  fcntl(out, F_SETPIPE_SZ, 4096);
  const int capacity = fcntl(out, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);

  std::string report;
  int stops = 0;
  for (bool ended = false; !ended;) {
    // Full: a pipe whose pages the writes did not fill up holds less then,
    // so a pipe that stays as it is while quarn sleeps will do.
    int waiting = 0;
    for (int unchanged = 0;; ++unchanged) {
      int now = 0;
      if (ioctl(out, FIONREAD, &now) != 0) now = 0;
      if (now != waiting) unchanged = 0;
      waiting = now;
      if (waiting >= capacity || (waiting > 0 && unchanged > 50 && process_asleep(child.pid()))) {
        break;
      }
      pollfd end = {out, 0, 0};
      ended = poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
      if (ended) break;
      const timespec pause{0, 20 * 1000};
      nanosleep(&pause, nullptr);
    }
    if (ended) break;
    ASSERT_EQ(0, kill(child.pid(), SIGSTOP));
    // Not reaped here, whatever it reports: finish() waits for the end.
    siginfo_t state{};
    const id_t pid = static_cast<id_t>(child.pid());
    while (waitid(P_PID, pid, &state, WSTOPPED | WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    ended = state.si_code != CLD_STOPPED;
    ASSERT_EQ(0, kill(child.pid(), SIGCONT));
    ++stops;
    std::string piece(static_cast<std::size_t>(waiting), '\0');
    for (std::size_t got = 0; got < piece.size();) {
      const ssize_t n = ::read(out, &piece[got], piece.size() - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    report += piece;
  }
  const ChildResult result = child.finish();
  report += result.output;

  EXPECT_EQ("exit 0", result.describe_end());
  EXPECT_TRUE(same_bytes("standard error", "", result.error));
  EXPECT_GT(stops, 1);
  ASSERT_EQ(unstopped.output.size(), report.size());
  std::size_t same = 0;
  while (same < report.size() && report[same] == unstopped.output[same]) ++same;
  EXPECT_EQ(report.size(), same) << "the report differs from byte " << same << " on, after "
                                 << stops << " stops with " << capacity << " bytes in the pipe";
#endif
}

// quarn runs whole on a stack of 64 KiB (ulimit -s 64), as cat, grep and awk
// do: every run gives the bytes and the status that it gives without the
// limit, never a fault. The large buffers of the run are on the heap.
TEST_F(FaultTest, SmallStack) {
  SKIP_ON_WINDOWS("no stack limit for a child");
  // Beyond 65536 areas the scan gathers its lookups in batches.
  constexpr std::size_t kAreas = 70'000;
  ASSERT_TRUE(write_many_areas_log(dir_.file("once.log"), kAreas));
  const std::string once = read_file(dir_.file("once.log"));
  write("big.log", once + once);
  ASSERT_TRUE(write_many_areas_list(dir_.file("half.lst"), kAreas / 2));
  write("sample.log", read_file(fixture_path("sample.log")));
  write("areas.lst", read_file(fixture_path("areas.lst")));

  const struct {
    std::vector<std::string> arguments;
    int status;
  } runs[] = {
      {{"-h"}, 2},
      {{"-D", "-aareas.lst", "sample.log", "-t", "-r"}, 0},
      {{"big.log", "-t"}, 0},
      {{"-D", "-ahalf.lst", "big.log", "-r", "-t"}, 0},
      {{"-D", "."}, 1},
  };
  for (const auto& run : runs) {
    const std::string what = run.arguments.back();
    ChildOptions options = quarn(run.arguments);
    options.error = StreamSetup::kMerged;
    const ChildResult plain = run_child(options);
    ASSERT_EQ("exit " + std::to_string(run.status), plain.describe_end()) << what;
    options.stack_limit = 64 << 10;
    const ChildResult small = run_child(options);
    EXPECT_EQ(plain.describe_end(), small.describe_end()) << what;
    EXPECT_TRUE(same_bytes("2>&1 output on a small stack", plain.output, small.output)) << what;
  }
}

// Under AddressSanitizer the binary reserves terabytes of address space for
// its shadow memory and cannot start under any limit that would starve the
// tally, so these tests only run against the plain build.
// A wrapper such as valgrind needs far more room than quarn itself.
#ifdef QUARN_E2E_SANITIZED
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "address space limits do not apply under ASan"
#else
#define SKIP_UNDER_SANITIZER()                                                        \
  if (runs_under_wrapper()) GTEST_SKIP() << "address space limits do not apply under " \
                                         << kWrapperVariable
#endif

// Enough for quarn to start and read, far too little for millions of areas.
constexpr unsigned long long kStarvedAddressSpace = 64ull << 20;
constexpr std::size_t kTooManyAreas = 3'000'000;

TEST_F(FaultTest, OutOfMemoryInLogScan) {
  SKIP_ON_WINDOWS("no address space limit for a child");
  SKIP_UNDER_SANITIZER();
  write("x.log", kAlphaLog);
  ChildOptions options = quarn({"x.log"});
  options.address_space_limit = kStarvedAddressSpace;
  const ChildResult small = run_child(options);
  ASSERT_EQ("exit 0", small.describe_end()) << "the limit leaves no room to start";
  ASSERT_EQ("ALPHA.. 5\n", small.output);

  ASSERT_TRUE(write_many_areas_log(dir_.file("huge.log"), kTooManyAreas));
  options.arguments = {"huge.log", "-t"};
  expect_failure(run_child(options), 1, "quarn: out of memory\n");
}

TEST_F(FaultTest, OutOfMemoryInAreaList) {
  SKIP_ON_WINDOWS("no address space limit for a child");
  SKIP_UNDER_SANITIZER();
  write("x.log", kAlphaLog);
  ASSERT_TRUE(write_many_areas_list(dir_.file("huge.lst"), kTooManyAreas));
  ChildOptions options = quarn({"-ahuge.lst", "x.log"});
  options.address_space_limit = kStarvedAddressSpace;
  expect_failure(run_child(options), 1, "quarn: out of memory\n");
}

// Under every limit of address space from the least that quarn starts in
// to one that it finishes in, a scan and report on threads end either as
// without a limit or with the one line of the lack of memory and status 1:
// never an abort. The threads fall back on one pass where their memory
// runs out.
TEST_F(FaultTest, OutOfMemoryOnThreads) {
  SKIP_ON_WINDOWS("no address space limit for a child");
  SKIP_UNDER_SANITIZER();
  // Many lines of a few thousand areas, a few MiB: the plain binary scans
  // it on threads where the CPUs allow; the one of small shares always.
  std::string log;
  for (std::size_t i = 0; log.size() < (5u << 20); ++i) {
    log += "12:00 " + std::to_string(i % 9) + " new messages in " +
           generated_area_name(i * 7919 % 3001) + "\n";
  }
  write("threads.log", log);
  write("areas.lst", generated_area_name(5) + "\n" + generated_area_name(700) + "\n");
  for (const char* program : {QUARN_BINARY, QUARN_SMALL_SHARES_BINARY}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"threads.log", "-t"},
          std::vector<std::string>{"-aareas.lst", "threads.log", "-r"}}) {
      ChildOptions options = quarn(arguments);
      options.program = program;
      const ChildResult whole = run_child(options);
      ASSERT_EQ("exit 0", whole.describe_end()) << program;
      // From the least limit that quarn starts in, to the next 64 KiB.
      ChildOptions usage = quarn({"-h"});
      usage.program = program;
      const std::size_t short_runs = runs_short_of_memory(
          options, usage, whole, 64 << 10, 256ull << 20, std::string(program) + " " + arguments[0]);
      EXPECT_GT(short_runs, 0u) << program << ": no limit ran short";
    }
  }
}

// Under every limit of address space from the least that quarn starts in
// to one that it finishes in, the scan of a log of many areas read ahead
// (compressed, or in UTF-16), whose index's tables and list's chunks are
// made on threads of their own, ends either as without a limit or with the
// one line of the lack of memory and status 1: where a thread or its pages
// cannot be had, the scan makes them itself.
TEST_F(FaultTest, OutOfMemoryInALogReadAhead) {
  SKIP_ON_WINDOWS("no address space limit for a child");
  SKIP_UNDER_SANITIZER();
  // Past the size from which the chunks of the records are made larger.
  constexpr std::size_t kAreas = 200'000;
  std::string log;
  for (std::size_t i = 0; i < kAreas; ++i) {
    log += "17:05 " + std::to_string(i % 7) + " new messages in " +
           generated_area_name(i * 7919 % kAreas) + "\n";
  }
  std::vector<std::pair<std::string, std::string>> logs = {{"UTF-16", utf16_le(log)}};
  const std::vector<TestFormat> formats = available_test_formats();
  if (!formats.empty()) {
    logs.emplace_back(test_format_name(formats.front()), compress(formats.front(), log));
  }
  for (const auto& [what, bytes] : logs) {
    write("ahead.log", bytes);
    ChildOptions options = quarn({"ahead.log", "-t"});
    const ChildResult whole = run_child(options);
    ASSERT_EQ("exit 0", whole.describe_end()) << what;
    // From the least limit that quarn starts in, in steps of 1 MiB: some
    // forty limits between that and the one that it finishes in.
    const std::size_t short_runs =
        runs_short_of_memory(options, quarn({"-h"}), whole, 1 << 20, 512ull << 20, what);
    EXPECT_GT(short_runs, 0u) << what << ": no limit ran short";
  }
}

#ifndef _WIN32
// The scan of a compressed FIFO log stops early, on the lack of memory,
// while the thread that decodes ahead of it waits for more of the FIFO,
// whose writer holds it open: the run ends at once with its line and
// status, not when the writer next writes or closes.
TEST_F(FaultTest, ScanThatFailsEndsWhileAFifoWriterWaits) {
  SKIP_UNDER_SANITIZER();
  const std::vector<TestFormat> formats = available_test_formats();
  if (formats.empty()) GTEST_SKIP() << "this build compresses no format";
  // Too many areas for the tally under the limit, in fewer bytes than the
  // blocks that the thread decodes ahead: when the scan fails, the thread
  // has decoded them all and waits in its next read.
  constexpr std::size_t kAreas = 400'000;
  std::string log;
  for (std::size_t i = 0; i < kAreas; ++i) {
    log += "17:05 1 new messages in " + generated_area_name(i) + "\n";
  }
  ASSERT_LT(log.size(), std::size_t{14} << 20);
  const std::string fifo = dir_.file("packed.log");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ChildOptions options = quarn({"packed.log", "-t"});
  options.address_space_limit = kStarvedAddressSpace;
  RunningChild child(options);
  ASSERT_TRUE(child.started());
  const int writer = open_fifo_writer(fifo);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  // Fails where quarn has ended before it read everything.
  write_all(writer, compress(formats.front(), log));
  // Far longer than the run takes: only a run that waits for the writer
  // misses it.
  pollfd end = {child.output_fd(), POLLIN | POLLHUP, 0};
  EXPECT_EQ(1, poll(&end, 1, 20'000)) << "still running while the writer held the log open";
  ::close(writer);
  expect_failure(child.finish(), 1, "quarn: out of memory\n");
}
#endif

}  // namespace
