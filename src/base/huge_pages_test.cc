#include "base/huge_pages.h"

#include "base/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(HugePagesTest, RoundsUpToWholePages) {
  struct Case {
    std::size_t bytes;
    std::size_t rounded;
  };
  for (const Case& c : {Case{1, kHugePageSize}, Case{kHugePageSize - 1, kHugePageSize},
                        Case{kHugePageSize, kHugePageSize},
                        Case{kHugePageSize + 1, 2 * kHugePageSize},
                        Case{5 * kHugePageSize, 5 * kHugePageSize}}) {
    EXPECT_EQ(c.rounded, round_up_to_huge_pages(c.bytes)) << c.bytes;
  }
}

TEST(HugePagesTest, BlockIsAlignedToAPageAndUsableToItsEnd) {
  const std::size_t bytes = 2 * kHugePageSize;
  char* block = static_cast<char*>(allocate_on_huge_pages(bytes));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % kHugePageSize);
  std::memset(block, 0x5a, bytes);
  EXPECT_EQ(0x5a, block[bytes - 1]);
  release_aligned(block);
}

}  // namespace
