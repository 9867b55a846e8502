#ifndef QUARN_ANALYSIS_READ_AHEAD_SOURCE_H_
#define QUARN_ANALYSIS_READ_AHEAD_SOURCE_H_

// Reads another source ahead on a thread of its own, a few blocks at most,
// so that producing the bytes (decompressing them) and scanning them
// overlap. The bytes, and where they end or fail, are exactly those of the
// source read directly: the end or the failure comes after the last byte
// before it, whenever the thread met it.
//
// The blocks have a BlockBuffer's layout, and a reader of blocks that size
// takes each whole in exchange for the one it has read (lends_blocks): the
// scan reads the decoded bytes where they were decoded.
//
// What a read of a pipe gives is passed on at once, not held until its
// block is full, and the thread may wait in the next read when the reader
// has had enough (the lines ended at a Ctrl-Z, or the scan failed): that
// read is ended when this source goes, through a stop of its reads (a
// descriptor pair on POSIX systems), so the run never waits for the pipe's
// writer. A source whose reads never wait (a regular file, compressed or
// UTF-16) has its thread without such a stop.
//
// When the thread cannot be started, or the blocks cannot be had, or the
// source's reads may wait and their stop cannot be had, the source is read
// directly on the caller's thread, with the same bytes and the same end:
// only the overlap is lost. A thread left to wait in a pipe's read with
// nothing to end it would keep the run until the writer writes or goes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "analysis/block_source.h"
#include "base/platform.h"

class ReadAheadSource final : public BlockSource {
 public:
  // Blocks of 1 MiB, the line reader's own size (256 KiB made gzip and zstd
  // logs 15 % slower). Sixteen of them: the scan of a log of a million areas
  // stops for milliseconds at a time while its index grows, and with four
  // the decoder waited 0.15 to 0.26 s of B's 1.3 (bench/FIGURES.md).
  static constexpr std::size_t kBlockSize = 1 << 20;
  static constexpr std::size_t kBlocks = 16;

  // |inner| must outlive this, and is only read through this from now on.
  explicit ReadAheadSource(BlockSource& inner, StartThreadFunction start = start_thread_beside);
  // Stops the thread, which may be in the middle of a block or waiting in a
  // read of a pipe, and joins it.
  ~ReadAheadSource();
  ReadAheadSource(const ReadAheadSource&) = delete;
  ReadAheadSource& operator=(const ReadAheadSource&) = delete;

  std::int64_t read(char* buffer, std::size_t size) override;
  const char* failure() const override;
  bool lends_blocks(std::size_t block_size) const override;
  char* exchange_block(char* spent, std::int64_t* got) override;

  // Whether a thread reads ahead (for tests).
  bool threaded() const { return started_; }

 private:
  struct Block {
    // From allocate_pages: a page of room, then kBlockSize bytes of data.
    char* pages = nullptr;
    std::size_t size = 0;
    // The last block: the source's end (result 0) or its failure (-1).
    bool last = false;
    std::int64_t result = 0;
    int error = 0;
    const char* failure = nullptr;
  };

  static void run_thread(void* self);
  void fill_blocks();
  void release_blocks();
  // The consumer's side: the block at taken_, once filled; hands it back
  // to the thread; gives the end that the last block holds.
  Block& wait_for_block();
  void pass_block();
  std::int64_t end_of(const Block& block);

  BlockSource& inner_;
  Block blocks_[kBlocks];
  std::mutex lock_;
  std::condition_variable filled_signal_;
  std::condition_variable emptied_signal_;
  // Guarded by lock_: the blocks filled and not yet taken, from taken_.
  std::size_t filled_ = 0;
  bool stopping_ = false;
  // The consumer's own: the block it reads (the one at taken_) and where.
  std::size_t taken_ = 0;
  std::size_t position_ = 0;
  bool holding_ = false;
  const char* failure_ = nullptr;

  // Whether the inner source's reads may wait on a pipe; only then is
  // there a stop of them, while the thread runs.
  bool reads_wait_;
  std::optional<ReadStop> read_stop_;
  NativeThread thread_{};
  bool started_ = false;
};

#endif  // QUARN_ANALYSIS_READ_AHEAD_SOURCE_H_
