/*
 * Checks bytes_equal on two separate buffers, first with equal contents and then with a single
 * byte changed, so a byte left out of the comparison fails an expectation.
 */
#include "base/bytes_equal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each length, with a difference at each position, over every word path.
TEST(BytesEqualTest, FindsADifferenceAtEveryPositionOfEveryLength) {
  for (std::size_t size = 0; size <= 72; ++size) {
    std::string a(size, 'x');
    for (std::size_t i = 0; i < size; ++i) a[i] = static_cast<char>('a' + i % 26);
    const std::string same = a;
    EXPECT_TRUE(bytes_equal(a.data(), same.data(), size)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = a;
      // Flipping the top bit changes whatever letter stands here: 'a' (0x61) becomes 0xE1.
      other[at] = static_cast<char>(other[at] ^ 0x80);
      EXPECT_FALSE(bytes_equal(a.data(), other.data(), size)) << size << " at " << at;
    }
  }
}

}  // namespace
