/*
 * Checks the rounding around a page boundary: one byte takes a whole page, an exact multiple stays
 * as it is, and one byte more takes another page.
 */
#include "base/huge_pages.h"

#include <gtest/gtest.h>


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

}  // namespace
