#include "tally/node_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/platform.h"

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

}  // namespace
