#include "analysis/read_ahead_source.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/line_reader.h"
#include "base/platform.h"
#include "test_support.h"
#include "thread_starters.h"

namespace {

using quarn_test::StringSource;

// The bytes of a StringSource, then either its end or a failed read that
// tells what is wrong, as a damaged compressed log gives it. A source whose
// reads |wait| is read as a pipe is: each read's bytes passed on at once.
class EndingSource final : public BlockSource {
 public:
  static constexpr const char* kFailure = "damaged test data";

  EndingSource(std::string bytes, std::size_t piece, bool fails, bool wait = false)
      : pieces_(std::move(bytes), piece), fails_(fails), wait_(wait) {}

  // Whether a stop of the reads was ever given.
  bool given_a_stop() const { return given_a_stop_; }

  std::int64_t read(char* buffer, std::size_t size) override {
    const std::int64_t got = pieces_.read(buffer, size);
    if (got != 0 || !fails_) return got;
    errno = EILSEQ;
    return -1;
  }
  const char* failure() const override { return fails_ ? kFailure : nullptr; }
  bool reads_may_wait() const override { return wait_; }
  void set_read_stop(const ReadStop* stop) override {
    if (stop != nullptr) given_a_stop_ = true;
  }

 private:
  StringSource pieces_;
  bool fails_;
  bool wait_;
  bool given_a_stop_ = false;
};

struct Outcome {
  std::string bytes;
  std::int64_t last;    // the result that ended the reads: 0 or -1
  int error;            // errno after -1
  const char* failure;  // failure() after -1
  std::int64_t again;   // the next read after that
};

Outcome read_all(BlockSource& source, std::size_t read_size) {
  Outcome outcome{"", 0, 0, nullptr, 0};
  std::string buffer(read_size, '\0');
  for (;;) {
    errno = 0;
    const std::int64_t got = source.read(&buffer[0], buffer.size());
    if (got <= 0) {
      outcome.last = got;
      outcome.error = got < 0 ? errno : 0;
      outcome.failure = source.failure();
      outcome.again = source.read(&buffer[0], buffer.size());
      return outcome;
    }
    outcome.bytes.append(buffer, 0, static_cast<std::size_t>(got));
  }
}

std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFFu);
  return bytes;
}

TEST(ReadAheadSourceTest, GivesTheBytesAndTheEndOfTheSourceWithOrWithoutItsThread) {
  constexpr std::size_t kBlock = ReadAheadSource::kBlockSize;
  constexpr std::size_t kRing = ReadAheadSource::kBlocks * kBlock;
  struct Case {
    std::size_t size;
    std::size_t piece;      // the source's largest read
    std::size_t read_size;  // the reader's
  };
  const Case cases[] = {
      {0, 4096, 4096},
      {100, 7, 4096},
      {kBlock, 65536, kBlock},
      {kBlock + 1, kBlock, 1000003},
      // Past the ring's end: every block is filled again.
      {kRing + kBlock + kBlock / 2, 300007, 65536},
  };
  for (const Case& c : cases) {
    const std::string bytes = numbered_bytes(c.size);
    for (const bool fails : {false, true}) {
      for (const bool threaded : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (fails ? "failing" : "ending")
                                        << (threaded ? ", threaded" : ", no thread"));
        EndingSource inner(bytes, c.piece, fails);
        ReadAheadSource ahead(inner, threaded ? start_thread : cannot_start);
        EXPECT_EQ(threaded, ahead.threaded());
        const Outcome outcome = read_all(ahead, c.read_size);
        EXPECT_TRUE(outcome.bytes == bytes) << outcome.bytes.size() << " bytes read";
        EXPECT_EQ(fails ? -1 : 0, outcome.last);
        EXPECT_EQ(fails ? EILSEQ : 0, outcome.error);
        EXPECT_EQ(fails ? EndingSource::kFailure : nullptr, outcome.failure);
        EXPECT_EQ(outcome.last, outcome.again);
      }
    }
  }
}

// Lines of many lengths, some past the 510 characters of a line and some
// with a carriage return, so that lines run across every block's end.
std::string varied_lines(std::size_t size) {
  std::string bytes;
  std::uint32_t state = 7;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    const std::size_t filler = (state >> 8) % 700;
    bytes += "000000 " + std::to_string(state % 1000) + " new messages in A" +
             std::to_string((state >> 4) % 13) + std::string(filler, 'x') +
             ((state >> 20) % 5 == 0 ? "\r\n" : "\n");
  }
  return bytes;
}

struct SeenLines {
  std::vector<std::string> lines;  // each line with the phrase, and where it stands in it
  ReadResult end;
  int error;
};

SeenLines lines_of(LineReader& reader) {
  const PhraseFinder phrase("new messages in");
  SeenLines seen{{}, ReadResult::kEnd, 0};
  while (const FoundLine* line = reader.next_line_containing(phrase)) {
    seen.lines.push_back(std::string(line->start, line->text_length) + "@" +
                         std::to_string(line->phrase_offset));
  }
  seen.end = reader.finished_result();
  seen.error = reader.error();
  return seen;
}

TEST(ReadAheadSourceTest, AReaderTakesItsBlocksWholeAndFindsTheLinesOfTheBytes) {
  constexpr std::size_t kBlock = ReadAheadSource::kBlockSize;
  // Past the ring's end where the blocks are lent, so that the pages that
  // were the reader's come round again; a few blocks elsewhere.
  const std::string long_log = varied_lines((ReadAheadSource::kBlocks + 2) * kBlock + 12345);
  const std::string short_log = varied_lines(3 * kBlock + 12345);
  // A pipe's reads (|waits|) of odd sizes: the blocks lent are filled in
  // part, and lines run across their ends too.
  const struct {
    bool waits;
    std::size_t piece;
  } sources[] = {{false, 65536}, {true, 65536}, {true, 4093}};
  for (const auto& source : sources) {
    for (const bool fails : {false, true}) {
      for (const bool threaded : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << (fails ? "failing" : "ending") << (threaded ? ", threaded" : ", no thread")
                     << (source.waits ? ", waits" : "") << ", pieces of " << source.piece);
        const std::string& bytes = threaded && !fails ? long_log : short_log;
        EndingSource direct_inner(bytes, 1 << 20, fails);
        LineReader direct(direct_inner);
        EndingSource inner(bytes, source.piece, fails, source.waits);
        ReadAheadSource ahead(inner, threaded ? start_thread : cannot_start);
        EXPECT_EQ(threaded, ahead.lends_blocks(ReadAheadSource::kBlockSize));
        LineReader reader(ahead, ReadAheadSource::kBlockSize);
        ASSERT_TRUE(direct.allocated() && reader.allocated());
        const SeenLines expected = lines_of(direct);
        const SeenLines seen = lines_of(reader);
        EXPECT_GT(expected.lines.size(), 1000u);
        EXPECT_TRUE(seen.lines == expected.lines) << seen.lines.size() << " lines found";
        EXPECT_EQ(expected.end, seen.end);
        EXPECT_EQ(expected.error, seen.error);
        EXPECT_EQ(fails ? EndingSource::kFailure : nullptr, ahead.failure());
      }
    }
  }
}

TEST(ReadAheadSourceTest, ABlockReadInPartIsCopiedNotLent) {
  constexpr std::size_t kBlock = ReadAheadSource::kBlockSize;
  const std::string bytes = numbered_bytes(2 * kBlock + 10);
  EndingSource inner(bytes, 65536, false);
  ReadAheadSource ahead(inner);
  ASSERT_TRUE(ahead.lends_blocks(kBlock));
  char first[100];
  ASSERT_EQ(ahead.read(first, sizeof first), 100);
  char* const spent = static_cast<char*>(allocate_pages(kPageSize + kBlock));
  ASSERT_NE(spent, nullptr);
  std::string seen(first, sizeof first);
  std::int64_t got;
  char* pages = ahead.exchange_block(spent, &got);
  EXPECT_EQ(pages, spent);
  ASSERT_EQ(got, static_cast<std::int64_t>(kBlock - 100));
  seen.append(pages + kPageSize, static_cast<std::size_t>(got));
  while ((pages = ahead.exchange_block(pages, &got)), got > 0) {
    seen.append(pages + kPageSize, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(seen == bytes) << seen.size();
  release_pages(pages, kPageSize + kBlock);
}

#ifndef _WIN32
// Closes the write end of a pipe after a while unless called off first: a
// read ahead that waits for the pipe's writer then ends all the same, and
// the test tells that it had to.
class PipeWriterWatchdog {
 public:
  explicit PipeWriterWatchdog(int writer)
      : writer_(writer), thread_([this] {
          std::unique_lock<std::mutex> guard(lock_);
          if (!called_off_.wait_for(guard, std::chrono::seconds(10), [this] { return done_; })) {
            fired_ = true;
            ::close(writer_);
          }
        }) {}
  ~PipeWriterWatchdog() { call_off(); }

  // Closes the writer now, unless it was closed already; true when the
  // watchdog had to.
  bool call_off() {
    if (!thread_.joinable()) return fired_;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    called_off_.notify_one();
    thread_.join();
    if (!fired_) ::close(writer_);
    return fired_;
  }

 private:
  int writer_;
  std::mutex lock_;
  std::condition_variable called_off_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// The lowest free descriptor: the one that the next open takes.
int lowest_free_descriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

// While this lives, no descriptor can be opened: the process's limit is
// lowered to the lowest free one, below which every one is taken.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    const int lowest = lowest_free_descriptor();
    if (lowest < 0 || ::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoDescriptorsLeft() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
  NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

  // False when the limit could not be lowered: the test cannot go on.
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// The stop of a read that waits is made only where reads may wait, and only
// there does its lack cost the thread: a regular compressed log keeps its
// read ahead with every descriptor taken, and takes none of them.
TEST(ReadAheadSourceTest, OnlyASourceWhoseReadsMayWaitTakesAStopOfThem) {
  const std::string bytes = numbered_bytes(3 * ReadAheadSource::kBlockSize + 5);
  const struct {
    bool waits;
    bool descriptors_left;
    bool threaded;
  } cases[] = {{false, true, true}, {false, false, true}, {true, true, true}, {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.waits ? "waits" : "never waits")
                                    << (c.descriptors_left ? "" : ", no descriptor left"));
    EndingSource inner(bytes, 65536, false, c.waits);
    const int lowest = lowest_free_descriptor();
    ASSERT_GE(lowest, 0);
    {
      std::optional<NoDescriptorsLeft> none;
      if (!c.descriptors_left) {
        none.emplace();
        ASSERT_TRUE(none->lowered());
        const ReadStop unavailable;
        ASSERT_FALSE(unavailable.ready());
      }
      std::optional<ReadAheadSource> ahead;
      ahead.emplace(inner);
      none.reset();
      EXPECT_EQ(c.threaded, ahead->threaded());
      const bool stopped = c.waits && c.threaded;
      EXPECT_EQ(stopped, inner.given_a_stop());
      // The stop's descriptors are held while the source lives.
      EXPECT_EQ(stopped, lowest_free_descriptor() != lowest);
      const Outcome outcome = read_all(*ahead, 65536);
      EXPECT_TRUE(outcome.bytes == bytes) << outcome.bytes.size() << " bytes read";
      EXPECT_EQ(0, outcome.last);
    }
    EXPECT_EQ(lowest, lowest_free_descriptor());
  }
}

// A pipe whose writer keeps it open: its bytes reach the reader as they
// come, not when a block of them is full, and the source ends while its
// thread waits for more. Without a descriptor left for the stop of that
// wait, the pipe is read directly: a thread reading it ahead could not be
// ended.
TEST(ReadAheadSourceTest, APipesBytesComeAtOnceAndItsWriterIsNotWaitedFor) {
  for (const bool descriptors_left : {true, false}) {
    SCOPED_TRACE(descriptors_left ? "descriptors left" : "no descriptor left");
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    const std::string line = "000000 5 new messages in A\n";
    ASSERT_EQ(static_cast<ssize_t>(line.size()), ::write(ends[1], line.data(), line.size()));
    bool writer_closed;
    {
      PipeWriterWatchdog watchdog(ends[1]);
      {
        FileSource pipe(ends[0]);
        std::optional<ReadAheadSource> ahead;
        {
          std::optional<NoDescriptorsLeft> none;
          if (!descriptors_left) none.emplace();
          ASSERT_TRUE(descriptors_left || none->lowered());
          ahead.emplace(pipe);
        }
        EXPECT_EQ(descriptors_left, ahead->threaded());
        std::string buffer(4096, '\0');
        const std::int64_t got = ahead->read(&buffer[0], buffer.size());
        ASSERT_GT(got, 0);
        EXPECT_EQ(line, buffer.substr(0, static_cast<std::size_t>(got)));
      }
      writer_closed = watchdog.call_off();
    }
    ::close(ends[0]);
    EXPECT_FALSE(writer_closed) << "the read ahead waited for the pipe's writer";
  }
}
#endif

}  // namespace
