#include "tally/name_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

TEST(HashNameTest, EqualNamesHashEquallyWhereverTheyLie) {
  // The same bytes at every alignment, with different bytes around them: a
  // hash that read past the name or depended on its address would differ.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string name =
        std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq").substr(0, length);
    const std::uint64_t expected = hash_name(name);
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::string around(offset, '#');
      around += name;
      around += std::string(16, static_cast<char>('0' + offset));
      EXPECT_EQ(expected, hash_name(std::string_view(around).substr(offset, length)))
          << "length " << length << ", offset " << offset;
    }
  }
}

}  // namespace
