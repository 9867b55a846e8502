#ifndef QUARN_ANALYSIS_LINE_READER_H_
#define QUARN_ANALYSIS_LINE_READER_H_

// Reads a text file, or a chunk of one, as lines under the program's line
// rules (line_rules.h), and finds the lines whose text holds a phrase.
//
// The parts: the bytes come from a BlockSource into a BlockBuffer, which
// also keeps a chunk to its bounds; a LineFinder gathers the lines with the
// phrase from the complete lines of a block at once; the line rules fix a
// line with an odd byte in place, and walk byte by byte only through the
// lines that need it (a Ctrl-Z first in a line, or among other odd bytes,
// or with the phrase on both sides of it; more than 510 characters, a line
// too long to carry into the next block, the last line of the file).
//
// Where matching lines are rare, the skip search finds them best; where
// most lines match, the bit walk. A reader chooses one of the two for each
// block by how dense the matching lines of the block before were.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/block_buffer.h"
#include "analysis/block_source.h"
#include "analysis/line_rules.h"
#include "analysis/phrase_finder.h"

enum class ReadResult {
  kLine,   // a line was delivered
  kEnd,    // the file has ended; later calls give kEnd again
  kError,  // a read of the file failed (see LineReader::error()); later calls give kError
};

// How a reader searches the complete lines of a block.
enum class SearchLoop {
  kByDensity,   // the skip search or the bit walk, chosen for each block
  kSkipSearch,  // always from one hit to the next
  kBitWalk,     // always the bit walk
};

// The loop of a reader that is not given one: kByDensity. Defined in a file
// of its own, so that a test build of the program can link another
// definition and force one loop through the whole program.
SearchLoop default_search_loop();

// Whether kByDensity searches a block by the bit walk, given the block
// before it: |block_bytes| read, |lines_found| lines with the phrase found.
bool bit_walk_suits(std::size_t lines_found, std::size_t block_bytes);

class LineReader {
 public:
  static constexpr std::size_t kMaxLineCharacters = ::kMaxLineCharacters;
  // Read on one CPU, 1 MiB blocks take logs A and D of the benchmark fastest;
  // 64 KiB and 4 MiB (past the core's cache) are slower.
  static constexpr std::size_t kDefaultBlockSize = 1 << 20;
  // The limit of a reader that reads as far as the file goes.
  static constexpr std::uint64_t kToEndOfFile = BlockBuffer::kToEndOfFile;

  // Reads |source| to its end; it must outlive the reader. |block_size| is
  // rounded up to a multiple of 64. |loop| is for tests that try each
  // search loop.
  explicit LineReader(BlockSource& source, std::size_t block_size = kDefaultBlockSize,
                      SearchLoop loop = default_search_loop());
  // Reads |fd| from where it stands, with plain reads; the descriptor stays
  // the caller's and must outlive the reader.
  explicit LineReader(int fd, std::size_t block_size = kDefaultBlockSize,
                      SearchLoop loop = default_search_loop());
  // Reads the chunk |bounds| of |fd| through |read|, leaving the
  // descriptor's own offset alone: how one thread reads its chunk of a log
  // that several threads scan. |bounds.start| and |block_size| should be
  // multiples of kPageSize, so that every read is one of whole pages at an
  // offset of whole pages (copies across a page's place are slower).
  LineReader(int fd, const ChunkBounds& bounds, ReadAtFunction read,
             std::size_t block_size = kDefaultBlockSize, SearchLoop loop = default_search_loop());
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the chunk |bounds| from its start, as a new reader of it would,
  // in the same block: a thread's one reader serves all its chunks. Only
  // for a reader of a chunk.
  void restart(const ChunkBounds& bounds);

  // False when the block buffer could not be obtained; the reader must then
  // not be used.
  bool allocated() const { return blocks_.allocated(); }
  // The errno of the failed read after kError.
  int error() const { return blocks_.error(); }
  // The result that ended the lines: kEnd or kError.
  ReadResult finished_result() const {
    return blocks_.error() != 0 ? ReadResult::kError : ReadResult::kEnd;
  }
  // The file offset at which the line delivered last starts.
  std::uint64_t line_offset() const {
    if (batch_next_ > 0) {
      return blocks_.offset_of(static_cast<std::size_t>(batch_.lines[batch_next_ - 1].start -
                                                        blocks_.data()));
    }
    return line_offset_;
  }
  // For a chunk with an end, after the last line: whether it read every
  // line up to that end, and did not end before (a Ctrl-Z at the start of
  // a line, or the file ending before the line feed that ends the chunk).
  bool reached_chunk_end() const { return blocks_.reached_chunk_end(); }

  // Delivers the next line of the file. A reader delivers either these
  // lines or those of next_line_containing.
  ReadResult read_line(Line* line);

  // The next line whose text contains the phrase of |phrase| (which holds
  // no line feed, carriage return, Ctrl-Z or NUL), or null after the last
  // (finished_result() tells why). The line and its text stay valid until
  // the next call. Inline where the line is found already: in a log of
  // matching lines that is nearly every call.
  const FoundLine* next_line_containing(const PhraseFinder& phrase) {
    if (batch_next_ < batch_.count) return &batch_.lines[batch_next_++];
    return search(phrase);
  }

 private:
  LineReader(int fd, BlockSource* source, ReadAtFunction read, const ChunkBounds& bounds,
             std::size_t block_size, SearchLoop loop);

  // next_line_containing once the batch is delivered.
  const FoundLine* search(const PhraseFinder& phrase);
  // Walks the next line byte by byte; false after the last.
  bool walk(Line* line);
  // The end of the block's complete lines: just after its last line feed,
  // or pos when none stands at or after pos.
  std::size_t complete_lines_end() const;
  // Applies the line rules to the lines of batch_ from |from| on that are
  // marked kUnruled, keeping those with the phrase at the front; a line
  // that must be walked ends the batch, and the lines after it wait in
  // walked_from_ and walked_to_.
  void apply_line_rules(const PhraseFinder& phrase, std::size_t from);
  // Chooses the loop for the block just read from the blocks before it.
  void choose_search_loop();

  FileSource file_;
  BlockBuffer blocks_;
  BlockSource* source_;
  bool finished_ = false;
  std::uint64_t line_offset_ = 0;

  // True while the next line must be walked byte by byte: inside a line (a
  // piece of an overlong one, or after a Ctrl-Z), or at a line that the
  // block search left to the walk. False only at the start of a line whose
  // bytes have not been looked at, where the block search may begin.
  bool walking_bytes_ = false;
  // Set at the first CR LF line end that the search marks. The search
  // then passes over them instead of marking every line, which costs a
  // little on every byte, so a LF log never asks for it. Marked line by
  // line, E took 2.6 times as long on one CPU (bench/FIGURES.md).
  bool crlf_line_ends_ = false;

  SearchLoop loop_;
  // The loop of the current block: the bit walk, or the skip search.
  bool bit_walk_ = false;
  // The lines with the phrase found since the loop was chosen, at the
  // start of the block at |chosen_at_|.
  std::size_t lines_found_ = 0;
  std::uint64_t chosen_at_ = 0;
  // The lines found and not yet delivered, from batch_next_ to batch_.count.
  LineBatch batch_{};
  std::size_t batch_next_ = 0;
  // The lines of batch_ after a line that must be walked, from
  // walked_from_ (0 for none) to walked_to_: found, not yet ruled.
  std::size_t walked_from_ = 0;
  std::size_t walked_to_ = 0;
  // A line that the walk delivered.
  FoundLine walked_{};

  char line_[kMaxLineCharacters];
};

#endif  // QUARN_ANALYSIS_LINE_READER_H_
