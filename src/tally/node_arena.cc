#include "tally/node_arena.h"

#include <cstdint>
#include <new>

#include "base/huge_pages.h"
#include "base/platform.h"

namespace {

// Chunks of 64 KiB to 1 MiB run a list of a million areas alike
// (bench/FIGURES.md): the middle size, since a small list pays only for the
// pages it touches.
constexpr std::size_t kChunkSize = 256 << 10;
// Once the list holds this much, it outgrows the caches and the TLB; later
// chunks are on huge pages, so that the lookups of a large list miss the
// TLB less often. Small lists stay small.
constexpr std::size_t kHugeChunkAfter = 8 << 20;
constexpr std::size_t kHugeChunkSize = kHugePageSize;
constexpr std::size_t kAlignment = alignof(std::max_align_t);

std::size_t round_up(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// The size of the chunk that comes after |reserved| bytes of chunks, for
// |needed| bytes: |ahead| when it is made ahead. |needed| is at most
// SIZE_MAX - kHugeChunkSize.
std::size_t chunk_size_after(std::size_t reserved, std::size_t needed, bool ahead) {
  const bool huge = reserved >= kHugeChunkAfter;
  std::size_t chunk_size = huge ? (ahead ? NodeArena::kChunkAheadSize : kHugeChunkSize)
                                : kChunkSize;
  // Names are at most a line long, far below a chunk; a larger request
  // gets a chunk of its own size.
  if (needed > chunk_size) chunk_size = needed;
  return huge ? round_up_to_huge_pages(chunk_size)
              : (chunk_size + kPageSize - 1) / kPageSize * kPageSize;
}

}  // namespace

struct NodeArena::Chunk {
  Chunk* next;
  std::size_t bytes;
};

struct NodeArena::SpareBlock {
  SpareBlock* next;
  std::size_t bytes;  // the whole block's, this header included
};

void* NodeArena::allocate(std::size_t size) {
  if (size > SIZE_MAX - kAlignment) return nullptr;
  size = round_up(size);
  // Too little is left of the block in use: the next one given.
  if (size > reused_size_ && spare_ != nullptr && size <= spare_->bytes) {
    reused_ = reinterpret_cast<char*>(spare_);
    reused_size_ = spare_->bytes;
    spare_ = spare_->next;
  }
  if (size <= reused_size_) {
    void* result = reused_;
    reused_ += size;
    reused_size_ -= size;
    return result;
  }
  if (size > free_size_) {
    const std::size_t header = round_up(sizeof(Chunk));
    if (size > SIZE_MAX - header - kHugeChunkSize) return nullptr;
    std::size_t chunk_size = chunk_size_after(reserved_, size + header, ahead_ != nullptr);
    void* memory = fresh_chunk(size + header, &chunk_size);
    if (memory == nullptr) return nullptr;
    reserved_ += chunk_size;
    Chunk* chunk = static_cast<Chunk*>(memory);
    chunk->next = chunks_;
    chunk->bytes = chunk_size;
    chunks_ = chunk;
    free_ = static_cast<char*>(memory) + header;
    free_size_ = chunk_size - header;
  }
  void* result = free_;
  free_ += size;
  free_size_ -= size;
  return result;
}

bool NodeArena::make_chunks_ahead(StartThreadFunction start, AllocatePagesFunction allocator) {
  ahead_.reset(new (std::nothrow) PagesAhead(start, allocator));
  return ahead_ != nullptr;
}

void* NodeArena::fresh_chunk(std::size_t needed, std::size_t* chunk_size) {
  if (ahead_ == nullptr) return allocate_pages(*chunk_size);
  void* pages = nullptr;
  // A larger request than the chunk being made gets a chunk of its own,
  // and the one made waits for the requests after it.
  if (ahead_->started() && needed <= ahead_->size()) {
    const std::size_t made = ahead_->size();
    pages = ahead_->take();
    // Memory ran out on its thread: the chunk is made here, and the next
    // one is not made ahead until this one has its memory.
    if (pages == nullptr) return allocate_pages(*chunk_size);
    *chunk_size = made;
  } else {
    pages = allocate_pages(*chunk_size);
    if (pages == nullptr && ahead_->started()) {
      // The chunk made for later holds memory that this one needs now.
      ahead_->discard();
      pages = allocate_pages(*chunk_size);
    }
    if (pages == nullptr) return nullptr;
  }
  // The next chunk, while this one fills; without its thread it is made
  // here when it is needed.
  if (!ahead_->started()) ahead_->start(chunk_size_after(reserved_ + *chunk_size, 0, true));
  return pages;
}

void NodeArena::release() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    release_pages(chunks_, chunks_->bytes);
    chunks_ = next;
  }
  free_ = nullptr;
  free_size_ = 0;
  reserved_ = 0;
  reused_ = nullptr;
  reused_size_ = 0;
  spare_ = nullptr;
}

void NodeArena::adopt(NodeArena& other) {
  if (other.chunks_ == nullptr) return;
  // Behind this arena's newest chunk, whose free rest stays in use.
  Chunk* last = other.chunks_;
  while (last->next != nullptr) last = last->next;
  if (chunks_ == nullptr) {
    chunks_ = other.chunks_;
    free_ = other.free_;
    free_size_ = other.free_size_;
  } else {
    last->next = chunks_->next;
    chunks_->next = other.chunks_;
  }
  reserved_ += other.reserved_;
  // The other's blocks for reuse stay unused: an arena is adopted once it
  // allocates no more, and little is then left to reuse.
  other.reused_ = nullptr;
  other.reused_size_ = 0;
  other.spare_ = nullptr;
  other.chunks_ = nullptr;
  other.free_ = nullptr;
  other.free_size_ = 0;
  other.reserved_ = 0;
}

void NodeArena::reuse(void* block, std::size_t bytes) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t aligned = (address + kAlignment - 1) / kAlignment * kAlignment;
  if (bytes < aligned - address) return;
  bytes -= aligned - address;
  if (bytes < sizeof(SpareBlock)) return;
  spare_ = new (reinterpret_cast<void*>(aligned)) SpareBlock{spare_, bytes};
}

void NodeArena::adopt_pages(void* pages, std::size_t bytes) {
  const std::size_t header = round_up(sizeof(Chunk));
  if (pages == nullptr || bytes <= header) {
    release_pages(pages, bytes);
    return;
  }
  Chunk* const chunk = new (pages) Chunk{nullptr, bytes};
  // Behind the newest chunk, whose free rest stays in use.
  if (chunks_ == nullptr) {
    chunks_ = chunk;
  } else {
    chunk->next = chunks_->next;
    chunks_->next = chunk;
  }
  reserved_ += bytes;
  reuse(static_cast<char*>(pages) + header, bytes - header);
}

void NodeArena::trim() {
  if (chunks_ == nullptr) return;
  char* const chunk_start = reinterpret_cast<char*>(chunks_);
  char* const chunk_end = chunk_start + chunks_->bytes;
  if (free_ < chunk_start || free_ > chunk_end) return;
  const auto used = static_cast<std::size_t>(free_ - chunk_start);
  const std::size_t kept = (used + kPageSize - 1) / kPageSize * kPageSize;
  if (kept >= chunks_->bytes) return;
  release_page_tail(chunk_start, kept, chunks_->bytes);
  chunks_->bytes = kept;
  free_size_ = static_cast<std::size_t>(chunk_start + kept - free_);
}
