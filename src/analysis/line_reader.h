#ifndef QUARN_ANALYSIS_LINE_READER_H_
#define QUARN_ANALYSIS_LINE_READER_H_

// Reads a text file as lines under the program's own line rules:
//
// - a line ends after its line feed, or after 510 characters, whichever comes
//   first; a longer line of the file arrives as several lines;
// - a carriage return is dropped and the byte after it is taken without being
//   tested again, so in a run of carriage returns every second one stays;
// - a Ctrl-Z (0x1A) is never delivered: it ends the line being read, and the
//   file when it comes first in a line;
// - the text of a line ends at its first NUL byte;
// - the last line of a file need not end with a line feed.
//
// The file is read in large page-aligned blocks. read_line applies the rules byte
// by byte through a 512-byte line buffer. read_line_containing gives the same
// lines, filtered to those whose text holds a phrase, but searches the
// complete lines of a block at once and only walks byte by byte through the
// lines that need it (a carriage return not directly before a line feed, a
// Ctrl-Z, a NUL, more than 510 characters, the end of the file).
//
// Where matching lines are rare, the search skips from one to the next;
// where most lines match, a bit walk over the complete lines is cheaper per
// line but dearer per byte of the lines it passes over (phrase_finder.h). A
// reader chooses one of the two for each block by how dense the matching
// lines of the block before were.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/phrase_finder.h"

struct Line {
  // The line's characters up to its first NUL, without the line feed.
  std::string_view text;
  bool has_line_feed;
};

// Reads up to |size| bytes of |fd| at file offset |offset| into |buffer|,
// as read_at of base/platform.h does: the number of bytes read, 0 at the
// end of the file, or -1 with errno set. A reader of a chunk reads through
// one (read_at itself but in tests, which make reads fail where they
// choose).
using ReadAtFunction = std::int64_t (*)(int fd, char* buffer, std::size_t size,
                                        std::uint64_t offset);

// A chunk of a log that several threads scan: the lines that start after
// the first line feed at or after |start| (or at |start| itself, the start
// of the file, with |skip_first_line| off), up to and including the line
// that holds the first line feed at or after |end_search_from|. Every line
// feed ends a line, so the chunk's lines are those one pass reads there,
// and the chunks of consecutive boundaries hold each line once. With
// end_search_from kToEndOfFile the chunk reads as far as the file goes.
struct ChunkBounds {
  std::uint64_t start;
  bool skip_first_line;
  std::uint64_t end_search_from;
};

enum class ReadResult {
  kLine,   // a line was delivered
  kEnd,    // the file has ended; later calls give kEnd again
  kError,  // a read of the file failed (see LineReader::error()); later calls give kError
};

// How read_line_containing searches the complete lines of a block.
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
  static constexpr std::size_t kMaxLineCharacters = 510;
  // Read on one CPU, 1 MiB blocks take logs A and D of the benchmark fastest
  // (0.53 s and 0.38 s); 256 KiB is level, 64 KiB up to 13 % and 4 MiB (past
  // the core's cache) 9 % or more slower.
  static constexpr std::size_t kDefaultBlockSize = 1 << 20;
  // The limit of a reader that reads as far as the file goes.
  static constexpr std::uint64_t kToEndOfFile = UINT64_MAX;

  // Reads from |fd|, which stays owned by the caller and must outlive the
  // reader. |block_size| is rounded up to a multiple of 64. |loop| is for
  // tests that try each search loop.
  explicit LineReader(int fd, std::size_t block_size = kDefaultBlockSize,
                      SearchLoop loop = default_search_loop());
  // Reads the chunk |bounds| of |fd| through |read|, leaving the
  // descriptor's own offset alone: how one thread reads its chunk of a log
  // that several threads scan. |bounds.start| and |block_size| should be
  // multiples of kPageSize, so that every read is one of whole pages at an
  // offset of whole pages (copies across a page's place are slower).
  LineReader(int fd, const ChunkBounds& bounds, ReadAtFunction read,
             std::size_t block_size = kDefaultBlockSize, SearchLoop loop = default_search_loop());
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Reads the chunk |bounds| from its start, as a new reader of it would,
  // in the same block: a thread's one reader serves all its chunks.
  void restart(const ChunkBounds& bounds);

  // False when the block buffer could not be obtained; the reader must then
  // not be used.
  bool allocated() const { return storage_ != nullptr; }
  // The errno of the failed read after kError.
  int error() const { return read_errno_; }
  // The file offset at which the line delivered last starts.
  std::uint64_t line_offset() const {
    // A line of the bit walk's batch, but its last, did without a store.
    if (batch_next_ > 0) {
      return offset_of(static_cast<std::size_t>(batch_.lines[batch_next_ - 1].start - storage_));
    }
    return line_offset_;
  }
  // For a chunk with an end, after kEnd: whether it read every line up to
  // that end, and did not end before (a Ctrl-Z at the start of a line, or
  // the file ending before the line feed that ends the chunk).
  bool reached_chunk_end() const { return end_found_ && pos_ == end_; }

  // Delivers the next line of the file.
  ReadResult read_line(Line* line);

  // Delivers the next line whose text contains the phrase of |phrase| (which
  // holds no line feed, carriage return, Ctrl-Z or NUL), skipping the lines
  // before it; |phrase_offset| receives the offset of its first occurrence in
  // the text. The line's text may point into the reader's block and stays
  // valid until the next call. Inline where the bit walk has found the line
  // already: in a log of matching lines that is nearly every call.
  ReadResult read_line_containing(const PhraseFinder& phrase, Line* line,
                                  std::size_t* phrase_offset) {
    if (const FoundLine* found = next_found_line()) {
      *line = Line{std::string_view(found->start, found->text_length), true};
      *phrase_offset = found->phrase_offset;
      return ReadResult::kLine;
    }
    return search_line_containing(phrase, line, phrase_offset);
  }

  // The line that read_line_containing would deliver next where the bit
  // walk has found it already, taken as delivered; else null, and then
  // read_line_containing searches on. It stays valid until the next call of
  // read_line_containing, read_line or restart. For the scan's own loop:
  // the line need not pass through memory.
  const FoundLine* next_found_line() {
    return batch_next_ + 1 < batch_.count ? &batch_.lines[batch_next_++] : nullptr;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Room in front of each block for the unfinished line of the block before.
  // A clean line that does not fit is more than 510 characters long and is
  // walked byte by byte, which needs no room at all.
  static constexpr std::size_t kCarryRoom = 512;

  ReadResult finished_result() const;
  // read_line_containing but for the lines of batch_ before its last.
  ReadResult search_line_containing(const PhraseFinder& phrase, Line* line,
                                    std::size_t* phrase_offset);
  // Reads the next block; the bytes from |keep| to the end of the current
  // block are moved in front of it. False at the end of the file or on a
  // failed read.
  bool refill(std::size_t keep);
  // The next byte, or -1 at the end of the file or on a failed read.
  int next_byte();
  // The file offset of the byte at |index| of the block's storage.
  std::uint64_t offset_of(std::size_t index) const { return file_offset_ - (end_ - index); }
  // For a chunk, on the block just read: skips what comes before its first
  // line, and ends the block after the line feed that ends the chunk. False
  // when the block held nothing of the chunk, and the next must be read.
  bool trim_to_chunk();

  // The end of the block's complete lines: just after its last line feed,
  // or pos_ when none stands at or after pos_.
  std::size_t complete_lines_end();
  // Searches the complete lines from pos_ on, reading blocks as they run
  // out, for the first line that holds the phrase or a byte that needs the
  // walk, and leaves pos_ at or before that line's start. A null hit means
  // that what is left must be walked: the last line of the file, or one too
  // long to carry into the next block.
  SearchHit search_complete_lines(const PhraseFinder& phrase);
  // Delivers the line of |hit| when its bytes arrive unchanged: it holds the
  // phrase, ends with a line feed and has no more characters than a line.
  // Otherwise leaves pos_ at its start for the walk and returns false.
  bool deliver_line(const SearchHit& hit, Line* line, std::size_t* phrase_offset);
  // Fills batch_ by the bit walk over the complete lines from pos_ on,
  // reading blocks as they run out, until it holds a line or the next line
  // must be walked.
  void walk_complete_lines(const PhraseFinder& phrase);
  // Delivers the next line of batch_; after its last, goes on where the
  // walk stopped.
  void deliver_found_line(Line* line, std::size_t* phrase_offset);
  // Chooses the loop for the next block from the one that ends.
  void choose_search_loop();

  int fd_;
  std::size_t block_size_;
  char* pages_ = nullptr;    // the block's pages, with the carry room before the first
  char* storage_ = nullptr;  // the carry room's start
  std::size_t pos_ = kCarryRoom;  // next byte to read
  std::size_t end_ = kCarryRoom;  // end of the bytes read so far
  bool at_end_of_file_ = false;
  bool finished_ = false;
  int read_errno_ = 0;
  // The file offset of storage_[end_]: where the next block is read.
  std::uint64_t file_offset_ = 0;
  std::uint64_t line_offset_ = 0;
  // For a chunk: its reads, whether its first line has yet to be found,
  // where its end is searched from, and whether that end was found.
  ReadAtFunction read_at_ = nullptr;
  bool skipping_first_line_ = false;
  std::uint64_t end_search_from_ = kToEndOfFile;
  bool end_found_ = false;

  // True while the next line must be walked byte by byte: inside a line (a
  // piece of an overlong one, or after a Ctrl-Z), or at a line that the
  // block search left to the walk. False only at the start of a line whose
  // bytes have not been looked at, where the block search may begin.
  bool walking_bytes_ = false;
  // The cached complete_lines_end(), while at or after pos_; kNone after a
  // new block was read.
  std::size_t complete_lines_end_ = kNone;
  // Set at the first CR LF line end that the block search stops at. The
  // search then passes over them instead of stopping once per line, which
  // costs a little on every byte, so a LF log never asks for it.
  bool crlf_line_ends_ = false;

  SearchLoop loop_;
  // The loop of the current block: the bit walk, or the skip search.
  bool bit_walk_ = false;
  // The lines with the phrase found since the current block was read.
  std::size_t lines_found_in_block_ = 0;
  // The lines that the bit walk found and that are not delivered yet, from
  // batch_next_ to batch_.count. pos_ stays at the walk's start until the
  // last of them is delivered, which spares the lines before it a store.
  LineBatch batch_{};
  std::size_t batch_next_ = 0;

  char line_[kMaxLineCharacters + 2];
};

#endif  // QUARN_ANALYSIS_LINE_READER_H_
