#ifndef QUARN_TALLY_NODE_ARENA_H_
#define QUARN_TALLY_NODE_ARENA_H_

// Storage for the nodes of the tally list and their names. The list only
// grows until it is destroyed as a whole, so its storage is handed out from
// large chunks in order and released all at once: a log of a million areas
// then costs a few hundred allocations instead of a million, and no
// per-allocation overhead. Chunks are whole pages from the system
// (allocate_pages), so that a thread of the scan can have an arena of its
// own that leaves nothing behind when it is released. An arena that a
// thread waits on may have its chunks made on a thread of their own
// (make_chunks_ahead): each chunk it takes starts the making of the next,
// and it waits only where that one is not ready yet.

#include <cstddef>
#include <memory>
#include <utility>

#include "base/pages_ahead.h"
#include "base/platform.h"

class NodeArena {
 public:
  NodeArena() = default;
  ~NodeArena() { release(); }
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // |size| bytes aligned for any node, valid until release(); null when
  // memory runs out.
  void* allocate(std::size_t size);

  // Releases everything allocate() handed out.
  void release();

  // Takes over every chunk of |other|, which is left empty: what it handed
  // out stays valid until this arena is released.
  void adopt(NodeArena& other);

  // Hands out |block|, |bytes| long, before the chunks from now on: memory
  // of a chunk of this or another arena that was handed out and is no
  // longer used. It stays owned by its chunk. Each block given waits its
  // turn, none is dropped for a larger one: memory given back at many
  // times, as the tables that a shared index outgrew, is not lost.
  void reuse(void* block, std::size_t bytes);
  // Takes over |pages|, |bytes| of them from allocate_pages that their
  // owner uses no more, as a chunk of its own, released with the others,
  // and hands them out before the chunks from now on as reuse() does: the
  // tables that an index of one shard outgrows, already written, hold the
  // records that come after them in place of fresh pages.
  void adopt_pages(void* pages, std::size_t bytes);

  // Gives the unused whole pages at the end of the newest chunk back to the
  // kernel: for an arena that allocates no more. On threads it keeps R's
  // peak 6 to 7 % lower (bench/FIGURES.md).
  void trim();

  // From now on each fresh chunk after the first is made, its pages
  // allocated with |allocator| and written through, on a thread that
  // |start| starts, while the chunk before it fills; chunks past the first
  // few MiB are then larger, kChunkAheadSize, and on small pages, which
  // are far cheaper to write through where fresh pages are dear
  // (base/platform.h). For a scan that another thread waits on: the
  // records of a million areas take some 34 MiB of fresh pages, whose
  // first writes cost the scan thread as much as its search there
  // (bench/FIGURES.md). A chunk that cannot be made there, its thread not
  // started or its memory short, is made here, and a chunk being made for
  // later gives its memory back to one that this thread cannot have
  // otherwise. False where memory ran out; the chunks are then made here,
  // as before.
  bool make_chunks_ahead(StartThreadFunction start = start_thread_apart,
                         AllocatePagesFunction allocator = allocate_small_pages);
  // Waits for a chunk being made, releases it, and makes the chunks here
  // again.
  void stop_making_chunks_ahead() { ahead_.reset(); }
  // The chunks made ahead once the arena holds a few MiB: large enough
  // that one making lasts while a growing list fills the chunk before.
  static constexpr std::size_t kChunkAheadSize = 4 << 20;

  // Exchanges everything with |other|.
  void swap(NodeArena& other) {
    std::swap(chunks_, other.chunks_);
    std::swap(free_, other.free_);
    std::swap(free_size_, other.free_size_);
    std::swap(reserved_, other.reserved_);
    std::swap(reused_, other.reused_);
    std::swap(reused_size_, other.reused_size_);
    std::swap(spare_, other.spare_);
    ahead_.swap(other.ahead_);
  }

 private:
  struct Chunk;
  struct SpareBlock;

  // A fresh chunk for |needed| bytes, its header included, of
  // *|chunk_size| bytes or of the size made ahead, which it then gives in
  // *|chunk_size|; null when memory runs out.
  void* fresh_chunk(std::size_t needed, std::size_t* chunk_size);

  Chunk* chunks_ = nullptr;  // the newest first
  char* free_ = nullptr;     // the unused rest of the newest chunk
  std::size_t free_size_ = 0;
  std::size_t reserved_ = 0;  // bytes of all chunks
  char* reused_ = nullptr;    // the unused rest of the reused block in use
  std::size_t reused_size_ = 0;
  // The blocks given to reuse() that wait for the current one to run out,
  // the newest first, each holding its link in its first bytes.
  SpareBlock* spare_ = nullptr;
  // Where the chunks are made ahead; null while they are made here.
  std::unique_ptr<PagesAhead> ahead_;
};

#endif  // QUARN_TALLY_NODE_ARENA_H_
