#include "base/pages_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "thread_starters.h"

namespace {

bool all_zero(const void* pages, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(pages);
  return std::all_of(bytes, bytes + size, [](unsigned char byte) { return byte == 0; });
}

// The pages come whole, zero and writable, of the size asked for, a page
// or more than a huge page, one making after another.
TEST(PagesAheadTest, MakesZeroPagesOfTheSizeAskedFor) {
  PagesAhead ahead;
  for (const std::size_t size : {kPageSize, 3 * kPageSize, std::size_t{2} << 20,
                                 (std::size_t{4} << 20) + kPageSize}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(ahead.start(size));
    EXPECT_TRUE(ahead.started());
    EXPECT_EQ(size, ahead.size());
    // One making at a time.
    EXPECT_FALSE(ahead.start(kPageSize));
    void* const pages = ahead.take();
    ASSERT_NE(nullptr, pages);
    EXPECT_FALSE(ahead.started());
    EXPECT_TRUE(all_zero(pages, size));
    static_cast<unsigned char*>(pages)[size - 1] = 1;
    release_pages(pages, size);
  }
}

TEST(PagesAheadTest, ReadyOnceMade) {
  PagesAhead ahead;
  ASSERT_TRUE(ahead.start(std::size_t{8} << 20));
  while (!ahead.ready()) {
  }
  void* const pages = ahead.take();
  ASSERT_NE(nullptr, pages);
  release_pages(pages, std::size_t{8} << 20);
}

// Without its thread nothing is started, and the caller makes its pages.
TEST(PagesAheadTest, SaysSoWhenItsThreadCannotStart) {
  PagesAhead ahead(cannot_start);
  EXPECT_FALSE(ahead.start(kPageSize));
  EXPECT_FALSE(ahead.started());
  EXPECT_FALSE(ahead.ready());
}

void* no_pages(std::size_t) { return nullptr; }

// Where memory runs out on its thread, take() gives null, and the next
// making may start.
TEST(PagesAheadTest, SaysSoWhenItsPagesCannotBeAllocated) {
  PagesAhead ahead(start_thread, no_pages);
  for (int making = 0; making < 2; ++making) {
    ASSERT_TRUE(ahead.start(kPageSize));
    EXPECT_EQ(nullptr, ahead.take());
    EXPECT_FALSE(ahead.started());
  }
  ASSERT_TRUE(ahead.start(kPageSize));
  ahead.discard();
  EXPECT_FALSE(ahead.started());
}

// Pages made and not taken go with it, or with discard(), which leaves it
// ready for another making.
TEST(PagesAheadTest, DropsPagesNotTaken) {
  {
    PagesAhead ahead;
    ASSERT_TRUE(ahead.start(std::size_t{2} << 20));
  }
  PagesAhead ahead;
  ASSERT_TRUE(ahead.start(std::size_t{2} << 20));
  ahead.discard();
  EXPECT_FALSE(ahead.started());
  ASSERT_TRUE(ahead.start(kPageSize));
  void* const pages = ahead.take();
  ASSERT_NE(nullptr, pages);
  EXPECT_TRUE(all_zero(pages, kPageSize));
  release_pages(pages, kPageSize);
}

}  // namespace
