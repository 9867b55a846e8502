#include "analysis/block_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/block_source.h"
#include "analysis/line_reader.h"
#include "base/platform.h"
#include "memory_file.h"
#include "piece_source.h"

namespace {

// The bytes that positioned reads fetched, over all readers.
std::uint64_t bytes_read = 0;

std::int64_t counting_read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  const std::int64_t got = read_at(fd, buffer, size, offset);
  if (got > 0) bytes_read += static_cast<std::uint64_t>(got);
  return got;
}

// A stretch without a line feed over many chunks, and one line after it.
struct StretchLog {
  static constexpr std::size_t kChunk = 4096;
  static constexpr std::size_t kChunks = 64;
  std::string bytes = "000001 1 new messages in FIRST\n" +
                      std::string(kChunk * kChunks, '\0') + "\n000001 2 new messages in LAST\n";
};

TEST(BlockBufferTest, AChunkInsideALongLineStopsAtItsOwnEnd) {
  const StretchLog log;
  MemoryFile file(log.bytes);
  const PhraseFinder phrase("new messages in");
  for (std::size_t chunk = 1; chunk + 1 < StretchLog::kChunks; ++chunk) {
    bytes_read = 0;
    LineReader reader(file.fd(),
                      ChunkBounds{chunk * StretchLog::kChunk, true, (chunk + 1) * StretchLog::kChunk},
                      counting_read_at, 1024);
    EXPECT_EQ(nullptr, reader.next_line_containing(phrase)) << chunk;
    EXPECT_EQ(ReadResult::kEnd, reader.finished_result());
    EXPECT_TRUE(reader.reached_chunk_end()) << chunk;
    EXPECT_EQ(StretchLog::kChunk, bytes_read) << chunk;
  }
}

TEST(BlockBufferTest, TheChunkWhereALongLineStartsReadsItWholeOnce) {
  const StretchLog log;
  MemoryFile file(log.bytes);
  const PhraseFinder phrase("new messages in");
  bytes_read = 0;
  LineReader reader(file.fd(), ChunkBounds{0, false, StretchLog::kChunk}, counting_read_at, 1024);
  const FoundLine* first = reader.next_line_containing(phrase);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("000001 1 new messages in FIRST", std::string(first->start, first->text_length));
  // The pieces of the stretch hold no phrase; the line after it belongs to
  // the chunk that holds its start.
  EXPECT_EQ(nullptr, reader.next_line_containing(phrase));
  EXPECT_TRUE(reader.reached_chunk_end());
  EXPECT_LE(bytes_read, log.bytes.size());
  EXPECT_GE(bytes_read, 31 + StretchLog::kChunk * StretchLog::kChunks);
}

// A reader takes its bytes from any source: the lines of a source that
// gives a few bytes at a time are those of the file.
TEST(BlockSourceTest, AReaderTakesTheLinesOfAnySource) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes += "000001 " + std::to_string(i) + " new messages in A" + std::to_string(i % 3) +
             (i % 4 == 0 ? "\r\n" : i % 5 == 0 ? "\rx\n" : "\n");
  }
  const PhraseFinder phrase("new messages in");
  MemoryFile file(bytes);
  LineReader from_file(file.fd(), 256);
  PieceSource source(bytes, 7);
  LineReader from_source(source, 256);
  for (int i = 0;; ++i) {
    const FoundLine* expected = from_file.next_line_containing(phrase);
    const FoundLine* line = from_source.next_line_containing(phrase);
    ASSERT_EQ(expected == nullptr, line == nullptr) << i;
    if (expected == nullptr) break;
    EXPECT_EQ(std::string_view(expected->start, expected->text_length),
              std::string_view(line->start, line->text_length))
        << i;
    EXPECT_EQ(expected->phrase_offset, line->phrase_offset) << i;
  }
  EXPECT_EQ(from_file.finished_result(), from_source.finished_result());
}

}  // namespace
