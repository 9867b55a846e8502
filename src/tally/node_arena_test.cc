#include "tally/node_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

}  // namespace
