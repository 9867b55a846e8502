#include "base/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/syscall.h>
#endif
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "console_screen.h"
#endif
#include "memory_file.h"
#include "temp_dir.h"

namespace {

struct SearchCase {
  const char* name;
  std::string data;
  std::string needle;
  long expected;  // offset of the result; -1 for none
};

long offset_of(const char* found, const std::string& data) {
  return found == nullptr ? -1 : static_cast<long>(found - data.data());
}

TEST(PlatformTest, FindsBytesAsMemmem) {
  const SearchCase cases[] = {
      {"empty needle", "abc", "", 0},
      {"empty data", "", "a", -1},
      {"needle longer than data", "ab", "abc", -1},
      {"at the start", "abcabc", "abc", 0},
      {"at the very end", "xxxxab", "ab", 4},
      {"first of two", "xabxab", "ab", 1},
      {"first byte repeats", "aaab", "aab", 1},
      {"prefix only at the end", "xxxa", "ab", -1},
      {"high bytes", std::string("a\xff\x80z"), std::string("\xff\x80"), 1},
      {"NUL bytes", std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(c.expected, offset_of(find_bytes(c.data.data(), c.data.size(), c.needle.data(),
                                               c.needle.size()),
                                    c.data))
        << c.name;
    EXPECT_EQ(c.expected, offset_of(platform_detail::own_find_bytes(c.data.data(), c.data.size(),
                                                                    c.needle.data(),
                                                                    c.needle.size()),
                                    c.data))
        << c.name << " (own)";
  }
}

TEST(PlatformTest, FindsTheLastByteAsMemrchr) {
  const SearchCase cases[] = {
      {"empty", "", "\n", -1},
      {"none", "abc", "\n", -1},
      {"only byte", "\n", "\n", 0},
      {"last of several", "a\nb\nc", "\n", 3},
      {"at the end", "ab\n", "\n", 2},
      {"high byte", std::string("\xff" "a\xff" "b"), std::string("\xff"), 2},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(c.expected,
              offset_of(find_last_byte_in(c.data.data(), c.data.size(), c.needle[0]), c.data))
        << c.name;
    EXPECT_EQ(c.expected, offset_of(platform_detail::own_find_last_byte_in(
                                        c.data.data(), c.data.size(), c.needle[0]),
                                    c.data))
        << c.name << " (own)";
  }
}

TEST(PlatformTest, TextWritesEndLinesAsThePlatformDoes) {
  MemoryFile raw;
  MemoryFile text;
  const std::string bytes = std::string("a\n\rb\r\n\n\x1a") + std::string(20000, '\n') + "z";
  ASSERT_EQ(0, write_all(raw.fd(), bytes.data(), bytes.size()));
  ASSERT_EQ(0, write_text(text.fd(), bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, raw.bytes());
#ifdef _WIN32
  std::string expected;
  for (const char c : bytes) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(expected, text.bytes());
#else
  EXPECT_EQ(bytes, text.bytes());
#endif
}

// Only a console takes characters; a file, the null device and a pipe take
// the bytes.
TEST(PlatformTest, TellsAConsoleFromEveryOtherDescriptor) {
  MemoryFile file;
  EXPECT_FALSE(is_console(file.fd()));
#ifdef _WIN32
  const int null_fd = _open("NUL", _O_WRONLY | _O_BINARY);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(0, _pipe(pipe_ends, 4096, _O_BINARY));
#else
  const int null_fd = ::open("/dev/null", O_WRONLY);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(0, ::pipe(pipe_ends));
#endif
  ASSERT_GE(null_fd, 0);
  EXPECT_FALSE(is_console(null_fd));
  EXPECT_FALSE(is_console(pipe_ends[1]));
  EXPECT_FALSE(is_console(-1));
#ifdef _WIN32
  _close(null_fd);
  _close(pipe_ends[0]);
  _close(pipe_ends[1]);
  ConsoleScreen screen;
  SKIP_WITHOUT_CONSOLE(screen);
  EXPECT_TRUE(is_console(screen.fd()));
#else
  ::close(null_fd);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
#endif
}

#ifdef _WIN32
// The Windows errors of a write that ends the run at once, quietly, as a
// reader that has gone ends it elsewhere; any other is a failed write.
TEST(PlatformTest, TellsTheErrorsOfAReaderThatHasGone) {
  const struct {
    std::uint32_t error;
    bool gone;
  } cases[] = {
      {109, true},   // ERROR_BROKEN_PIPE: an anonymous pipe's reader closed it
      {232, true},   // ERROR_NO_DATA: the pipe is being closed
      {233, true},   // ERROR_PIPE_NOT_CONNECTED: a named pipe was disconnected
      {0, false},    {5, false},    // ERROR_ACCESS_DENIED
      {6, false},    // ERROR_INVALID_HANDLE
      {112, false},  // ERROR_DISK_FULL
      {231, false},  // ERROR_PIPE_BUSY
      {234, false},  // ERROR_MORE_DATA
      {536, false},  // ERROR_PIPE_LISTENING: no reader yet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.gone, platform_detail::reader_has_gone(c.error)) << "error " << c.error;
  }
}
#endif

TEST(PlatformTest, ReadsRawBytesAtAnyOffset) {
  // A carriage return, a Ctrl-Z and a NUL reach the reader as they are.
  const std::string bytes("a\r\nb\x1a" "c\0d\r", 9);
  MemoryFile file(bytes);
  char buffer[16];
  EXPECT_EQ(4, read_at(file.fd(), buffer, 4, 5));
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 5, 4));
  EXPECT_EQ(0, read_at(file.fd(), buffer, sizeof buffer, bytes.size()));
  EXPECT_EQ(0, read_at(file.fd(), buffer, sizeof buffer, std::uint64_t{1} << 40));

  const ThreadReadDescriptor own(file.fd());
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), read_at(own.fd(), buffer, sizeof buffer, 0));
  EXPECT_EQ(bytes, std::string(buffer, bytes.size()));
}

TEST(PlatformTest, OpensAUtf8NameAndDescribesTheFile) {
  TempDir dir;
  // "日本.log" in UTF-8.
  const std::string name = dir.file("\xe6\x97\xa5\xe6\x9c\xac.log");
  {
    std::ofstream out(std::filesystem::u8path(name), std::ios::binary);
    out << "one\r\n";
  }
  const int fd = open_for_reading(name.c_str());
  ASSERT_GE(fd, 0);
  char buffer[16];
  EXPECT_EQ(5, read_some(fd, buffer, sizeof buffer));
  EXPECT_EQ("one\r\n", std::string(buffer, 5));
  EXPECT_EQ(0, read_some(fd, buffer, sizeof buffer));
  FileInfo info{};
  ASSERT_TRUE(describe_file(fd, &info));
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(5u, info.size);
  close_descriptor(fd);

  EXPECT_EQ(-1, open_for_reading(dir.file("missing").c_str()));
  EXPECT_EQ(-1, open_for_reading(""));
}

TEST(PlatformTest, RandomBytesDifferFromCallToCall) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  ASSERT_TRUE(fill_random(first, sizeof first));
  ASSERT_TRUE(fill_random(second, sizeof second));
  EXPECT_NE(0, std::memcmp(first, second, sizeof first));
}

#if defined(__linux__)

// Signals that reached the writer of the pipe below. The handler is set
// without SA_RESTART, so each signal cuts short the write() it lands in: with
// the bytes written so far, or with EINTR when there were none yet.
std::atomic<int> signals_handled{0};

void count_signal(int) { signals_handled.fetch_add(1); }

class InterruptingSignal {
 public:
  explicit InterruptingSignal(int number) : number_(number) {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    installed_ = sigaction(number_, &action, &previous_) == 0;
  }
  ~InterruptingSignal() {
    if (installed_) sigaction(number_, &previous_, nullptr);
  }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  bool installed() const { return installed_; }

 private:
  int number_;
  struct sigaction previous_ {};
  bool installed_ = false;
};

class Pipe {
 public:
  Pipe() { open_ = ::pipe(ends_) == 0; }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool open() const { return open_; }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(&ends_[0]); }
  void close_write() { close_end(&ends_[1]); }

 private:
  static void close_end(int* fd) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }

  int ends_[2] = {-1, -1};
  bool open_ = false;
};

void pause_briefly() {
  const timespec pause{0, 20 * 1000};
  nanosleep(&pause, nullptr);
}

std::size_t bytes_waiting(int read_fd) {
  int waiting = 0;
  return ::ioctl(read_fd, FIONREAD, &waiting) == 0 && waiting > 0
             ? static_cast<std::size_t>(waiting)
             : 0;
}

// The state letter of thread |tid| of this process ('S' while it sleeps in
// a call), or 0 when /proc cannot tell.
char thread_state(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "tid (name) S ...": the name may hold blanks and parentheses.
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : 0;
}

// How many bytes |pipe| holds when full: filled without waiting, then emptied
// again.
std::size_t pipe_capacity(const Pipe& pipe) {
  const int flags = ::fcntl(pipe.write_end(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.write_end(), F_SETFL, flags | O_NONBLOCK) != 0) return 0;
  const std::string block(4096, 'x');
  std::size_t held = 0;
  for (;;) {
    const ssize_t written = ::write(pipe.write_end(), block.data(), block.size());
    if (written <= 0) break;
    held += static_cast<std::size_t>(written);
  }
  ::fcntl(pipe.write_end(), F_SETFL, flags);
  std::string drained(held, '\0');
  for (std::size_t got = 0; got < held;) {
    const ssize_t n = ::read(pipe.read_end(), &drained[got], held - got);
    if (n <= 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  return held;
}

#endif  // __linux__

// A report written into a pipe whose reader falls behind, while the writer
// gets signals whose handler does not restart calls: every write() that a
// signal cuts short after some bytes must go on from where it stopped (not
// resend what it had written), and every one cut short before any byte must
// be made again. The reader lets the pipe fill, signals the writer once
// while it sleeps in a write() that has written the pipe full and once
// while it sleeps in the next one, then empties the pipe, and again, to the
// end; every byte must arrive once and in order.
TEST(PlatformTest, WritesGoOnWhereASignalCutThemShort) {
#ifdef _WIN32
  GTEST_SKIP() << "no signals on Windows: a write to a pipe is never cut short there";
#elif !defined(__linux__)
  GTEST_SKIP() << "needs /proc/self/task to see the writer asleep in a write";
#else
  Pipe pipe;
  ASSERT_TRUE(pipe.open());
#ifdef F_SETPIPE_SZ
  // As small as the system allows: a write sleeps every few kilobytes.
  ::fcntl(pipe.write_end(), F_SETPIPE_SZ, 4096);
#endif
  const std::size_t capacity = pipe_capacity(pipe);
  ASSERT_GT(capacity, 0u);
  const InterruptingSignal signal(SIGUSR1);
  ASSERT_TRUE(signal.installed());

  // 4 MiB that repeat nowhere, so that a resent stretch shows.
  std::string report(std::size_t{4} << 20, '\0');
  std::uint64_t mix = 0x9e3779b97f4a7c15u;
  for (char& c : report) {
    mix ^= mix << 13;
    mix ^= mix >> 7;
    mix ^= mix << 17;
    c = static_cast<char>(mix >> 56);
  }

  std::atomic<long> writer_tid{0};
  std::atomic<bool> written{false};
  int result = -1;
  // The writer closes its end, so that the reader sees the end of the
  // bytes, also of too few, and no failure here leaves it asleep.
  std::thread writer([&] {
    writer_tid.store(static_cast<long>(::syscall(SYS_gettid)));
    result = write_all(pipe.write_end(), report.data(), report.size());
    written.store(true);
    pipe.close_write();
  });
  while (writer_tid.load() == 0) pause_briefly();
  const long tid = writer_tid.load();

  const auto interrupt_writer = [&] {
    const int before = signals_handled.load();
    pthread_kill(writer.native_handle(), SIGUSR1);
    while (signals_handled.load() == before && !written.load()) pause_briefly();
  };
  // Where /proc cannot tell, a signal may come between two writes: it
  // proves less, but the bytes must arrive all the same.
  const auto writer_asleep = [&] {
    const char state = thread_state(tid);
    return state == 'S' || state == 0;
  };

  std::string received;
  received.reserve(report.size());
  std::string piece;
  bool read_failed = false;
  const auto drain = [&](std::size_t size) {
    piece.resize(size);
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = ::read(pipe.read_end(), &piece[got], size - got);
      if (n <= 0) return false;
      received.append(piece, got, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    }
    return true;
  };

  int rounds = 0;
  while (!written.load() && !read_failed) {
    // Full, and the writer asleep in the write() that filled it. A pipe
    // whose pages are not filled up holds less when full: a writer asleep
    // while nothing changes will do then.
    std::size_t waiting = 0;
    for (int unchanged = 0; !written.load(); pause_briefly()) {
      const std::size_t now = bytes_waiting(pipe.read_end());
      unchanged = now == waiting ? unchanged + 1 : 0;
      waiting = now;
      if ((waiting >= capacity || unchanged > 5000) && writer_asleep()) break;
    }
    if (written.load()) break;
    interrupt_writer();
    // Still full: the next write() sleeps before it writes a byte.
    while (!written.load() && !writer_asleep()) pause_briefly();
    interrupt_writer();
    read_failed = !drain(bytes_waiting(pipe.read_end()));
    ++rounds;
  }
  char rest[64 << 10];
  for (ssize_t n; (n = ::read(pipe.read_end(), rest, sizeof rest)) > 0;) {
    received.append(rest, static_cast<std::size_t>(n));
  }
  writer.join();

  EXPECT_FALSE(read_failed);
  EXPECT_EQ(0, result);
  EXPECT_GT(rounds, 1);
  ASSERT_EQ(report.size(), received.size());
  std::size_t same = 0;
  while (same < report.size() && report[same] == received[same]) ++same;
  EXPECT_EQ(report.size(), same) << "the bytes differ from offset " << same << " on, after "
                                 << rounds << " rounds of " << capacity << " bytes";
#endif
}

void add_one(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

TEST(PlatformTest, ThreadsRunOnASmallStackAndAreJoined) {
  std::atomic<int> counter{0};
  NativeThread threads[4];
  for (NativeThread& thread : threads) {
    ASSERT_TRUE(start_thread(&thread, 64 << 10, add_one, &counter));
  }
  for (NativeThread thread : threads) join_thread(thread);
  EXPECT_EQ(4, counter.load());
  EXPECT_GE(cpus_in_affinity(), 1u);
  EXPECT_NE(0u, process_id());
}

#if defined(__linux__) && !defined(QUARN_PORTABLE_POSIX)
struct SeenAffinity {
  cpu_set_t mask;
  bool read = false;
};

void read_own_affinity(void* seen) {
  SeenAffinity& s = *static_cast<SeenAffinity*>(seen);
  CPU_ZERO(&s.mask);
  s.read = sched_getaffinity(0, sizeof s.mask, &s.mask) == 0;
}

// The affinity of a thread started by start_thread_spread from a thread
// whose own affinity is |mask|.
cpu_set_t affinity_of_spread_thread(const cpu_set_t& mask, std::size_t rank) {
  SeenAffinity seen;
  std::thread starter([&] {
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) return;
    NativeThread thread;
    if (!start_thread_spread(&thread, 64 << 10, read_own_affinity, &seen, rank)) return;
    join_thread(thread);
  });
  starter.join();
  EXPECT_TRUE(seen.read) << "rank " << rank;
  return seen.mask;
}
#endif

// A thread that begins on a CPU of its own must not stay bound to it: the
// scheduler has to be free to move it when other work comes.
TEST(PlatformTest, SpreadThreadsMayRunOnEveryCpuOfTheirStarter) {
#if !defined(__linux__) || defined(QUARN_PORTABLE_POSIX)
  std::atomic<int> counter{0};
  NativeThread thread;
  ASSERT_TRUE(start_thread_spread(&thread, 64 << 10, add_one, &counter, 3));
  join_thread(thread);
  EXPECT_EQ(1, counter.load());
#else
  cpu_set_t all;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  const int count = CPU_COUNT(&all);
  struct Case {
    const cpu_set_t& mask;
    std::size_t rank;
  };
  const Case cases[] = {{all, 0},
                        {all, 1},
                        {all, 2},
                        {all, static_cast<std::size_t>(count)},
                        {all, static_cast<std::size_t>(count) + 1},
                        {one, 1}};
  for (const Case& c : cases) {
    cpu_set_t seen = affinity_of_spread_thread(c.mask, c.rank);
    EXPECT_TRUE(CPU_EQUAL(&seen, &c.mask))
        << "rank " << c.rank << ": the thread may run on " << CPU_COUNT(&seen) << " of the "
        << CPU_COUNT(&c.mask) << " CPUs of its starter";
  }
#endif
}

}  // namespace
