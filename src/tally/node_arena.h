#ifndef QUARN_TALLY_NODE_ARENA_H_
#define QUARN_TALLY_NODE_ARENA_H_

// Storage for the nodes of the tally list and their names. The list only
// grows until it is destroyed as a whole, so its storage is handed out from
// large chunks in order and released all at once: a log of a million areas
// then costs a few hundred allocations instead of a million, and no
// per-allocation overhead.

#include <cstddef>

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

 private:
  struct Chunk;

  Chunk* chunks_ = nullptr;  // the newest first
  char* free_ = nullptr;     // the unused rest of the newest chunk
  std::size_t free_size_ = 0;
  std::size_t reserved_ = 0;  // bytes of all chunks
};

#endif  // QUARN_TALLY_NODE_ARENA_H_
