#ifndef QUARN_ANALYSIS_BLOCK_BUFFER_H_
#define QUARN_ANALYSIS_BLOCK_BUFFER_H_

// The block buffer of a line reader: the bytes of a source in large
// page-aligned blocks, with room in front of each block for the unfinished
// line of the block before, cut to the chunk of the stream that the reader
// scans.

#include <cstddef>
#include <cstdint>

class BlockSource;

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

class BlockBuffer {
 public:
  // Room in front of each block for the unfinished line of the block
  // before: a line of the rules, its line feed and one carriage return.
  static constexpr std::size_t kCarryRoom = 512;
  static constexpr std::uint64_t kToEndOfFile = UINT64_MAX;

  // |block_size| is rounded up to a multiple of 64.
  explicit BlockBuffer(std::size_t block_size);
  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // False when the pages could not be obtained; the buffer must then not
  // be used.
  bool allocated() const { return storage_ != nullptr; }

  // Reads the chunk |bounds| of |source|, whose next byte is the one at
  // stream offset bounds.start, from nothing read.
  void start(BlockSource* source, const ChunkBounds& bounds);

  // The bytes yet to be taken lie in [data() + pos(), data() + end());
  // the carry room and the block follow each other from data() on, and
  // every byte from data() on may be read.
  char* data() const { return storage_; }
  std::size_t pos() const { return pos_; }
  std::size_t end() const { return end_; }
  void set_pos(std::size_t pos) { pos_ = pos; }

  // Reads the next block; the bytes from |keep| (at most kCarryRoom of
  // them) to end() are moved in front of it first. False when nothing
  // more can come: the end of the stream or the chunk, or a failed read.
  bool refill(std::size_t keep);
  // The next byte, or -1 at the end or on a failed read.
  int next_byte() {
    if (pos_ == end_ && !refill(end_)) return -1;
    return static_cast<unsigned char>(storage_[pos_++]);
  }

  // The stream offset of the byte at |index| of data().
  std::uint64_t offset_of(std::size_t index) const { return read_offset_ - (end_ - index); }
  // The stream offset of the current block's first byte.
  std::uint64_t block_offset() const { return offset_of(kCarryRoom); }
  // Whether no block follows the bytes read.
  bool at_end() const { return at_end_; }
  // The errno of a failed read, or 0.
  int error() const { return read_errno_; }
  // For a chunk with an end, once every byte is taken: whether it read up
  // to that end, and did not end before (the stream ending first).
  bool reached_chunk_end() const { return end_found_ && pos_ == end_; }

 private:
  // For a chunk, on the block just read: skips what comes before its first
  // line, and ends the block after the line feed that ends the chunk. False
  // when the block held nothing of the chunk, and the next must be read.
  bool trim_to_chunk();
  // Ends the chunk at |end|, with nothing after it read.
  void end_chunk(std::size_t end);
  // Takes the source's next block in exchange for the pages held, with
  // the |carried| bytes from |from| in front of it; read's result.
  std::int64_t exchange_block(std::size_t from, std::size_t carried);

  std::size_t block_size_;
  char* pages_ = nullptr;    // the block's pages, with the carry room before the first
  char* storage_ = nullptr;  // the carry room's start
  BlockSource* source_ = nullptr;
  // Whether the source hands its blocks over (BlockSource::lends_blocks):
  // the pages are then the source's and this buffer's by turns.
  bool exchanging_ = false;
  std::size_t pos_ = kCarryRoom;
  std::size_t end_ = kCarryRoom;
  bool at_end_ = false;
  int read_errno_ = 0;
  // The stream offset of storage_[end_]: where the next block starts.
  std::uint64_t read_offset_ = 0;
  // Whether the chunk's first line has yet to be found, where its end is
  // searched from, and whether that end was found.
  bool skipping_first_line_ = false;
  std::uint64_t end_search_from_ = kToEndOfFile;
  bool end_found_ = false;
};

#endif  // QUARN_ANALYSIS_BLOCK_BUFFER_H_
