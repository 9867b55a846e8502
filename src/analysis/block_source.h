#ifndef QUARN_ANALYSIS_BLOCK_SOURCE_H_
#define QUARN_ANALYSIS_BLOCK_SOURCE_H_

// Where a line reader's bytes come from: the next bytes of a stream, one
// block at a time. A file or a pipe is one source (FileSource); a decoder
// of a compressed log is another, and the reader above it never knows.

#include <cstddef>
#include <cstdint>

class ReadStop;

// Reads up to |size| bytes of |fd| at file offset |offset| into |buffer|,
// as read_at of base/platform.h does: the number of bytes read, 0 at the
// end of the file, or -1 with errno set. read_at itself but in tests, which
// make reads fail where they choose.
using ReadAtFunction = std::int64_t (*)(int fd, char* buffer, std::size_t size,
                                        std::uint64_t offset);

class BlockSource {
 public:
  // The next bytes of the stream, up to |size| of them: how many were
  // read, 0 at its end, or -1 with errno set.
  virtual std::int64_t read(char* buffer, std::size_t size) = 0;
  // After a read that gave -1: what is wrong, when the source can tell
  // better than errno (damaged compressed data), else null.
  virtual const char* failure() const { return nullptr; }

  // A source that fills blocks of its own in the layout of a BlockBuffer's
  // (|block_size| bytes after one page, from allocate_pages of base/
  // platform.h) may hand each block over whole instead of copying it out:
  // the read ahead of a decoder does.
  virtual bool lends_blocks(std::size_t /*block_size*/) const { return false; }
  // Only where lends_blocks: waits for the next block and returns its pages,
  // |spent| (pages of the same size that the caller reads no more) taking
  // their place in the source. *|got| is what read would have given: the
  // block's bytes, or 0 at the end or -1 on a failure, and then |spent|
  // itself comes back. A caller that exchanges blocks reads no other way
  // until the end.
  virtual char* exchange_block(char* spent, std::int64_t* got) {
    *got = 0;
    return spent;
  }

  // Whether a read may wait for a pipe's writer: its bytes are then better
  // passed on at once than held for more that may be long in coming, and a
  // thread that reads it needs a stop (set_read_stop) to be ended. A source
  // that reads another asks that one; one that never waits (a file read at
  // offsets, bytes in memory) says no.
  virtual bool reads_may_wait() const { return false; }
  // From now on, a read that waits for a pipe's writer ends with -1
  // (ECANCELED) once |stop| (of base/platform.h) is stopped, and so does
  // every read after it; null: reads wait as long as the pipe does. A
  // source that reads another passes it on; one that never waits has
  // nothing to do.
  virtual void set_read_stop(const ReadStop* /*stop*/) {}

 protected:
  ~BlockSource() = default;
};

// The bytes of a descriptor, which stays the caller's.
class FileSource final : public BlockSource {
 public:
  // Plain reads from where the descriptor stands: a pipe, a terminal, or a
  // file read once from its start.
  explicit FileSource(int fd) : fd_(fd) {}
  // Positioned reads through |read_at| from |offset| on, which leave the
  // descriptor's own offset alone: how threads read their chunks of a file.
  FileSource(int fd, ReadAtFunction read_at, std::uint64_t offset)
      : fd_(fd), read_at_(read_at), offset_(offset) {}

  std::int64_t read(char* buffer, std::size_t size) override;
  // Only plain reads wait: a file read at offsets has its bytes at hand.
  bool reads_may_wait() const override { return read_at_ == nullptr; }
  void set_read_stop(const ReadStop* stop) override { read_stop_ = stop; }

  // For positioned reads: the next read starts at |offset|.
  void seek(std::uint64_t offset) { offset_ = offset; }

 private:
  int fd_;
  ReadAtFunction read_at_ = nullptr;
  std::uint64_t offset_ = 0;
  const ReadStop* read_stop_ = nullptr;
};

// A source whose first bytes were read already (to tell its format, or
// its text's encoding) and are served again first: a pipe cannot go back,
// nor can a decoder.
class PeekedSource final : public BlockSource {
 public:
  static constexpr std::size_t kMaxPeek = 16;

  // |inner| must outlive this, and is only read through this from now on.
  explicit PeekedSource(BlockSource& inner) : inner_(inner) {}

  // Reads more of the first bytes, up to |size| (at most kMaxPeek) held in
  // all, in one read of the inner source: a pipe gives what it has. False
  // when that read failed; the first read past the bytes held then gives
  // its errno.
  bool peek(std::size_t size);
  const unsigned char* peeked() const { return peeked_; }
  std::size_t peeked_size() const { return size_; }
  // Whether the source ended within the bytes peeked.
  bool ended() const { return ended_; }
  // Before the first read: the first |size| bytes peeked (at most those
  // held) are never served.
  void skip(std::size_t size) { served_ = size < size_ ? size : size_; }

  std::int64_t read(char* buffer, std::size_t size) override;
  const char* failure() const override { return inner_.failure(); }
  bool reads_may_wait() const override { return inner_.reads_may_wait(); }
  void set_read_stop(const ReadStop* stop) override { inner_.set_read_stop(stop); }

 private:
  BlockSource& inner_;
  unsigned char peeked_[kMaxPeek] = {};
  std::size_t size_ = 0;
  std::size_t served_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

#endif  // QUARN_ANALYSIS_BLOCK_SOURCE_H_
