#include "tally/node_arena.h"

#include <cstdint>
#include <cstddef>

#include "base/huge_pages.h"
#include "base/platform.h"

namespace {

// 64 KiB, 256 KiB and 1 MiB chunks ran the benchmark's log B (a million
// areas) alike, 1.30, 1.20 and 1.32 s (median of 15): the middle one, since a
// small list pays only for the pages it touches.
constexpr std::size_t kChunkSize = 256 << 10;
// Once the list holds this much, it outgrows the caches and the TLB; later
// chunks are on huge pages, so that the lookups of a large list miss the
// TLB less often. Small lists stay small.
constexpr std::size_t kHugeChunkAfter = 8 << 20;
constexpr std::size_t kHugeChunkSize = kHugePageSize;
constexpr std::size_t kAlignment = alignof(std::max_align_t);

std::size_t round_up(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

struct NodeArena::Chunk {
  Chunk* next;
};

void* NodeArena::allocate(std::size_t size) {
  if (size > SIZE_MAX - kAlignment) return nullptr;
  size = round_up(size);
  if (size > free_size_) {
    // Names are at most a line long, far below a chunk; a larger request
    // gets a chunk of its own size.
    const std::size_t header = round_up(sizeof(Chunk));
    if (size > SIZE_MAX - header - kHugeChunkSize) return nullptr;
    const bool huge = reserved_ >= kHugeChunkAfter;
    std::size_t chunk_size = huge ? kHugeChunkSize : kChunkSize;
    if (size + header > chunk_size) chunk_size = size + header;
    void* memory = nullptr;
    if (huge) {
      chunk_size = round_up_to_huge_pages(chunk_size);
      memory = allocate_on_huge_pages(chunk_size);
    } else {
      memory = allocate_aligned(kAlignment, chunk_size);
    }
    if (memory == nullptr) return nullptr;
    reserved_ += chunk_size;
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunks_ = chunk;
    free_ = static_cast<char*>(memory) + header;
    free_size_ = chunk_size - header;
  }
  void* result = free_;
  free_ += size;
  free_size_ -= size;
  return result;
}

void NodeArena::release() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    release_aligned(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
  free_size_ = 0;
  reserved_ = 0;
}
