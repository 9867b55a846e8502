#include "analysis/read_ahead_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "piece_source.h"

namespace {

// The bytes of a PieceSource, then either its end or a failed read that
// tells what is wrong, as a damaged compressed log gives it.
class EndingSource final : public BlockSource {
 public:
  static constexpr const char* kFailure = "damaged test data";

  EndingSource(std::string bytes, std::size_t piece, bool fails)
      : pieces_(std::move(bytes), piece), fails_(fails) {}

  std::int64_t read(char* buffer, std::size_t size) override {
    const std::int64_t got = pieces_.read(buffer, size);
    if (got != 0 || !fails_) return got;
    errno = EILSEQ;
    return -1;
  }
  const char* failure() const override { return fails_ ? kFailure : nullptr; }

 private:
  PieceSource pieces_;
  bool fails_;
};

bool no_thread(NativeThread*, std::size_t, void (*)(void*), void*) { return false; }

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
      {2 * kRing + kBlock / 2, 300007, 65536},
  };
  for (const Case& c : cases) {
    const std::string bytes = numbered_bytes(c.size);
    for (const bool fails : {false, true}) {
      for (const bool threaded : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (fails ? "failing" : "ending")
                                        << (threaded ? ", threaded" : ", no thread"));
        EndingSource inner(bytes, c.piece, fails);
        ReadAheadSource ahead(inner, threaded ? start_thread : no_thread);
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

}  // namespace
