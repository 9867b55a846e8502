#ifndef QUARN_TALLY_NODE_ARENA_H_
#define QUARN_TALLY_NODE_ARENA_H_

// Storage for the nodes of the tally list and their names. The list only
// grows until it is destroyed as a whole, so its storage is handed out from
// large chunks in order and released all at once: a log of a million areas
// then costs a few hundred allocations instead of a million, and no
// per-allocation overhead. Chunks are whole pages from the system
// (allocate_pages), so that a thread of the scan can have an arena of its
// own that leaves nothing behind when it is released.

#include <cstddef>
#include <utility>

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

  // Exchanges everything with |other|.
  void swap(NodeArena& other) {
    std::swap(chunks_, other.chunks_);
    std::swap(free_, other.free_);
    std::swap(free_size_, other.free_size_);
    std::swap(reserved_, other.reserved_);
    std::swap(reused_, other.reused_);
    std::swap(reused_size_, other.reused_size_);
    std::swap(spare_, other.spare_);
  }

 private:
  struct Chunk;
  struct SpareBlock;

  Chunk* chunks_ = nullptr;  // the newest first
  char* free_ = nullptr;     // the unused rest of the newest chunk
  std::size_t free_size_ = 0;
  std::size_t reserved_ = 0;  // bytes of all chunks
  char* reused_ = nullptr;    // the unused rest of the reused block in use
  std::size_t reused_size_ = 0;
  // The blocks given to reuse() that wait for the current one to run out,
  // the newest first, each holding its link in its first bytes.
  SpareBlock* spare_ = nullptr;
};

#endif  // QUARN_TALLY_NODE_ARENA_H_
