#include "tally/node_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "thread_starters.h"

namespace {

// Every block is aligned, usable in full and apart from every other, across
// many chunks of both kinds and for a request larger than a chunk.
TEST(NodeArenaTest, BlocksAreAlignedAndApart) {
  NodeArena arena;
  std::vector<std::pair<unsigned char*, std::size_t>> blocks;
  // Past 8 MiB the chunks are huge pages where the kernel offers them.
  for (std::size_t i = 0; i < 60000; ++i) {
    const std::size_t size = i == 777 ? (1 << 20) : 1 + i % 530;
    auto* block = static_cast<unsigned char*>(arena.allocate(size));
    ASSERT_NE(nullptr, block);
    ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t));
    std::memset(block, static_cast<int>(i & 0xFF), size);
    blocks.emplace_back(block, size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto [block, size] = blocks[i];
    for (std::size_t j = 0; j < size; ++j) {
      ASSERT_EQ(static_cast<unsigned char>(i & 0xFF), block[j]) << "block " << i;
    }
  }
  arena.release();
  EXPECT_NE(nullptr, arena.allocate(16));
}

// Blocks given back at different times are all handed out again before a
// fresh chunk: the outgrown tables of a shared index come back one by one,
// and each one dropped would stay in memory unused.
TEST(NodeArenaTest, EveryBlockGivenBackIsUsedUp) {
  struct Case {
    std::size_t given_bytes[3];  // the blocks given back, in this order
    std::size_t request;
  };
  const Case cases[] = {
      {{1024, 1024, 1024}, 64},  // equal blocks: each used to its end
      {{512, 2048, 1024}, 48},   // larger and smaller ones after another
      {{4096, 256, 256}, 256},   // a request that uses a block up exactly
  };
  for (const Case& c : cases) {
    NodeArena arena;
    std::vector<std::pair<char*, std::size_t>> given;
    std::size_t room = 0;
    for (const std::size_t bytes : c.given_bytes) {
      auto* block = static_cast<char*>(arena.allocate(bytes));
      ASSERT_NE(nullptr, block);
      given.emplace_back(block, bytes);
    }
    for (const auto& [block, bytes] : given) {
      arena.reuse(block, bytes);
      room += bytes / c.request;
    }
    std::size_t inside = 0;
    for (std::size_t i = 0; i < room; ++i) {
      char* const block = static_cast<char*>(arena.allocate(c.request));
      ASSERT_NE(nullptr, block);
      for (const auto& [start, bytes] : given) {
        if (block >= start && block + c.request <= start + bytes) ++inside;
      }
    }
    EXPECT_EQ(room, inside) << "request of " << c.request;
  }
}

// Blocks given back, some of them at an odd address and of an odd size,
// and then handed out again among fresh ones, never overlap one another
// nor the blocks still in use: no block is handed out twice, and none
// reaches past the memory given back.
TEST(NodeArenaTest, BlocksGivenBackAreHandedOutOnce) {
  NodeArena arena;
  struct Block {
    unsigned char* start;
    std::size_t size;
  };
  std::vector<Block> live;
  std::vector<Block> given;
  for (std::size_t i = 0; i < 600; ++i) {
    const std::size_t size = 48 + i * 37 % 700;
    auto* block = static_cast<unsigned char*>(arena.allocate(size));
    ASSERT_NE(nullptr, block);
    if (i % 3 == 0) {
      // A table's memory starts where its alignment puts it, and may end
      // anywhere: what lies around it is still in use.
      const std::size_t head = i % 4 == 0 ? 0 : 1 + i % 15;
      const std::size_t tail = i % 5 == 0 ? 0 : 1 + i % 13;
      if (head != 0) live.push_back(Block{block, head});
      given.push_back(Block{block + head, size - head - tail});
      if (tail != 0) live.push_back(Block{block + size - tail, tail});
    } else {
      live.push_back(Block{block, size});
    }
  }
  std::size_t given_bytes = 0;
  for (const Block& block : given) {
    arena.reuse(block.start, block.size);
    given_bytes += block.size;
  }
  // Enough to use up every block given back, and fresh chunks after them.
  std::size_t handed_out = 0;
  for (std::size_t i = 0; handed_out < 2 * given_bytes; ++i) {
    const std::size_t size = 1 + i * 13 % 200;
    auto* block = static_cast<unsigned char*>(arena.allocate(size));
    ASSERT_NE(nullptr, block);
    live.push_back(Block{block, size});
    handed_out += size;
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    std::memset(live[i].start, static_cast<int>(i * 151 % 251), live[i].size);
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    const auto pattern = static_cast<unsigned char>(i * 151 % 251);
    for (std::size_t j = 0; j < live[i].size; ++j) {
      ASSERT_EQ(pattern, live[i].start[j]) << "block " << i << " of " << live[i].size
                                            << " bytes, overwritten at " << j;
    }
  }
  std::sort(live.begin(), live.end(),
            [](const Block& a, const Block& b) { return std::less<>()(a.start, b.start); });
  for (std::size_t i = 1; i < live.size(); ++i) {
    ASSERT_FALSE(std::less<>()(live[i].start, live[i - 1].start + live[i - 1].size))
        << "a block of " << live[i].size << " bytes overlaps one of " << live[i - 1].size;
  }
}

// Pages taken over (the tables that an index of one shard outgrows) are
// handed out before any fresh chunk, nearly to their end, in an arena that
// has chunks already or none; what was handed out before stays as it was,
// and the arena still trims its newest chunk.
TEST(NodeArenaTest, PagesTakenOverAreHandedOutFirst) {
  // A multiple of the alignment, so that the blocks lie end to end.
  constexpr std::size_t kRequest = 64;
  for (const std::size_t pages_size : {kPageSize, 5 * kPageSize, std::size_t{2} << 20}) {
    for (const bool fresh_arena : {true, false}) {
      SCOPED_TRACE(testing::Message() << pages_size << " bytes, fresh arena " << fresh_arena);
      NodeArena arena;
      unsigned char* before = nullptr;
      if (!fresh_arena) {
        before = static_cast<unsigned char*>(arena.allocate(kRequest));
        ASSERT_NE(nullptr, before);
        std::memset(before, 0xA5, kRequest);
      }
      auto* const pages = static_cast<unsigned char*>(allocate_pages(pages_size));
      ASSERT_NE(nullptr, pages);
      arena.adopt_pages(pages, pages_size);
      // All but the chunk's header and the alignment's rest.
      const std::size_t room = pages_size / kRequest - 2;
      for (std::size_t i = 0; i < room; ++i) {
        auto* const block = static_cast<unsigned char*>(arena.allocate(kRequest));
        ASSERT_TRUE(block >= pages && block + kRequest <= pages + pages_size) << "block " << i;
        std::memset(block, static_cast<int>(i & 0xFF), kRequest);
      }
      if (before != nullptr) {
        for (std::size_t j = 0; j < kRequest; ++j) ASSERT_EQ(0xA5, before[j]);
      }
      arena.trim();
      EXPECT_NE(nullptr, arena.allocate(kRequest));
    }
  }
}

// The thread that makes a chunk ahead is started by the platform, not at
// all (cannot_start), or late enough that the arena waits for the chunk.


// Allocators of the chunks made ahead, which note every block they give,
// so that a test tells the chunks made ahead from those made where they
// were needed: the platform's, one whose memory has run out, and one whose
// every other allocation fails.
struct MadeChunks {
  std::mutex lock;
  std::size_t asked = 0;
  std::vector<std::pair<const char*, std::size_t>> given;
};

MadeChunks& made_chunks() {
  static MadeChunks made;
  return made;
}

void* note_made(std::size_t size, bool fail) {
  MadeChunks& made = made_chunks();
  std::lock_guard<std::mutex> guard(made.lock);
  ++made.asked;
  void* const pages = fail ? nullptr : allocate_pages(size);
  if (pages != nullptr) made.given.emplace_back(static_cast<const char*>(pages), size);
  return pages;
}

void* allocate_noted(std::size_t size) { return note_made(size, false); }
void* allocate_nothing(std::size_t size) { return note_made(size, true); }
void* allocate_every_other(std::size_t size) {
  bool fail;
  {
    std::lock_guard<std::mutex> guard(made_chunks().lock);
    fail = made_chunks().asked % 2 == 1;
  }
  return note_made(size, fail);
}

void forget_made_chunks() {
  MadeChunks& made = made_chunks();
  std::lock_guard<std::mutex> guard(made.lock);
  made.asked = 0;
  made.given.clear();
}

bool in_made_chunk(const unsigned char* block, std::size_t size) {
  MadeChunks& made = made_chunks();
  std::lock_guard<std::mutex> guard(made.lock);
  const char* const start = reinterpret_cast<const char*>(block);
  for (const auto& [pages, bytes] : made.given) {
    if (!std::less<>()(start, pages) && !std::less<>()(pages + bytes, start + size)) return true;
  }
  return false;
}

struct AheadCase {
  const char* what;
  StartThreadFunction start;
  AllocatePagesFunction allocate;
  // Whether the allocator is asked at all, whether every chunk after the
  // first comes from it, and whether any does.
  bool asked;
  bool all_after_first;
  bool any;
};

const AheadCase kAheadCases[] = {
    {"on a thread", start_thread, allocate_noted, true, true, true},
    {"on a late thread", start_late<5>, allocate_noted, true, true, true},
    {"here, the thread not started", cannot_start, allocate_noted, false, false, false},
    {"here, memory short on the thread", start_thread, allocate_nothing, true, false, false},
    {"on a thread or here, memory short every other time", start_thread, allocate_every_other,
     true, false, true},
};

struct Block {
  unsigned char* start;
  std::size_t size;
};

// However its chunks are made, every block the arena hands out is usable
// in full and apart from every other, past the size from which chunks are
// larger and for requests larger than any chunk; where the thread makes
// them, only the first chunk and a request larger than a chunk made are
// made here. Trimmed at the end, it keeps every block.
TEST(NodeArenaTest, ChunksMadeAheadHoldEveryBlock) {
  // Several chunks of kChunkAheadSize beyond the smaller ones.
  constexpr std::size_t kBytes = 5 * NodeArena::kChunkAheadSize + (std::size_t{8} << 20);
  constexpr std::size_t kSmallLarger = 1 << 20;
  constexpr std::size_t kLarger = NodeArena::kChunkAheadSize + kPageSize;
  for (const AheadCase& c : kAheadCases) {
    SCOPED_TRACE(c.what);
    forget_made_chunks();
    NodeArena arena;
    ASSERT_TRUE(arena.make_chunks_ahead(c.start, c.allocate));
    std::vector<Block> blocks;
    std::size_t handed_out = 0;
    for (std::size_t i = 0; handed_out < kBytes; ++i) {
      std::size_t size = 1 + i * 31 % 530;
      // Larger than the chunk being made: first one of the small chunks,
      // then one of kChunkAheadSize.
      if (handed_out < (1 << 20) && handed_out + size >= (1 << 20)) size = kSmallLarger;
      if (handed_out < (16 << 20) && handed_out + size >= (16 << 20)) size = kLarger;
      auto* const block = static_cast<unsigned char*>(arena.allocate(size));
      ASSERT_NE(nullptr, block) << "block " << i;
      ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t));
      std::memset(block, static_cast<int>(i * 151 % 251), size);
      blocks.push_back(Block{block, size});
      handed_out += size;
    }
    std::size_t made_here = 0;  // before the first block of a chunk made ahead
    std::size_t made_ahead = 0;
    bool here_after_ahead = false;
    // A larger request's chunk of its own, whose rest is handed out
    // before the next chunk.
    bool in_larger_chunk = false;
    for (const Block& block : blocks) {
      if (in_made_chunk(block.start, block.size)) {
        ++made_ahead;
        in_larger_chunk = false;
      } else if (made_ahead == 0) {
        ++made_here;
      } else if (block.size == kSmallLarger || block.size == kLarger) {
        in_larger_chunk = true;
      } else if (!in_larger_chunk) {
        here_after_ahead = true;
      }
    }
    {
      std::lock_guard<std::mutex> guard(made_chunks().lock);
      EXPECT_EQ(c.asked, made_chunks().asked > 0);
    }
    EXPECT_EQ(c.any, made_ahead > 0);
    if (c.all_after_first) {
      EXPECT_FALSE(here_after_ahead);
      // The first chunk's blocks alone.
      EXPECT_LT(made_here, blocks.size() / 10);
    }
    arena.stop_making_chunks_ahead();
    arena.trim();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto pattern = static_cast<unsigned char>(i * 151 % 251);
      for (std::size_t j = 0; j < blocks[i].size; ++j) {
        ASSERT_EQ(pattern, blocks[i].start[j]) << "block " << i << ", byte " << j;
      }
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& a, const Block& b) { return std::less<>()(a.start, b.start); });
    for (std::size_t i = 1; i < blocks.size(); ++i) {
      ASSERT_FALSE(std::less<>()(blocks[i].start, blocks[i - 1].start + blocks[i - 1].size))
          << "a block of " << blocks[i].size << " bytes overlaps one of " << blocks[i - 1].size;
    }
    EXPECT_NE(nullptr, arena.allocate(64));
  }
}

// A chunk being made when the arena is stopped, released, swapped or
// destroyed is waited for and dropped or kept for later; the arena goes
// on, and a request beyond any memory fails alone.
TEST(NodeArenaTest, ChunkBeingMadeIsDroppedOrKept) {
  enum Ending { kStopped, kReleased, kSwapped, kDestroyed };
  for (const Ending ending : {kStopped, kReleased, kSwapped, kDestroyed}) {
    SCOPED_TRACE(ending);
    forget_made_chunks();
    NodeArena arena;
    ASSERT_TRUE(arena.make_chunks_ahead(start_late<5>, allocate_noted));
    // The first chunk, made here, starts the making of the next.
    auto* const first = static_cast<unsigned char*>(arena.allocate(100));
    ASSERT_NE(nullptr, first);
    std::memset(first, 0x5A, 100);
    if (ending == kDestroyed) continue;
    NodeArena other;
    if (ending == kStopped) {
      arena.stop_making_chunks_ahead();
      // Its pages are given back, and may come again as chunks made here.
      forget_made_chunks();
    }
    if (ending == kReleased) arena.release();
    if (ending == kSwapped) arena.swap(other);
    EXPECT_EQ(nullptr, arena.allocate(SIZE_MAX / 4));
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < 20000; ++i) {
      const std::size_t size = 16 + i % 200;
      auto* const block = static_cast<unsigned char*>(arena.allocate(size));
      ASSERT_NE(nullptr, block);
      std::memset(block, static_cast<int>(i & 0xFF), size);
      blocks.push_back(Block{block, size});
    }
    std::size_t made_ahead = 0;
    for (const Block& block : blocks) made_ahead += in_made_chunk(block.start, block.size);
    // Stopped or swapped away, the arena makes its chunks here; released,
    // it takes the one being made, and makes the next ones ahead.
    EXPECT_EQ(ending == kReleased, made_ahead > 0);
    // The arena swapped with takes the making, and asks for nothing else.
    other.stop_making_chunks_ahead();
    {
      std::lock_guard<std::mutex> guard(made_chunks().lock);
      const std::size_t asked = made_chunks().asked;
      if (ending == kReleased) {
        EXPECT_GT(asked, 1u);
      } else {
        EXPECT_EQ(ending == kSwapped ? 1u : 0u, asked);
      }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      for (std::size_t j = 0; j < blocks[i].size; ++j) {
        ASSERT_EQ(static_cast<unsigned char>(i & 0xFF), blocks[i].start[j]) << "block " << i;
      }
    }
    if (ending != kReleased) {
      for (std::size_t j = 0; j < 100; ++j) ASSERT_EQ(0x5A, first[j]);
    }
  }
}

}  // namespace
