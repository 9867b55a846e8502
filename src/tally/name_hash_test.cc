#include "tally/name_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr NameHashSeed kSeedA{{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                               0x0F1E2D3C4B5A6978ull, 0x8796A5B4C3D2E1F0ull}};
constexpr NameHashSeed kSeedB{{0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                               0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull}};

bool same_seed(const NameHashSeed& a, const NameHashSeed& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.words[i] != b.words[i]) return false;
  }
  return true;
}

TEST(HashNameTest, EqualNamesHashEquallyWhereverTheyLie) {
  // The same bytes at every alignment, with different bytes around them: a
  // hash that read past the name or depended on its address would differ.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string name =
        std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq").substr(0, length);
    const std::uint64_t expected = hash_name(name, kSeedA);
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::string around(offset, '#');
      around += name;
      around += std::string(16, static_cast<char>('0' + offset));
      EXPECT_EQ(expected, hash_name(std::string_view(around).substr(offset, length), kSeedA))
          << "length " << length << ", offset " << offset;
    }
  }
}

TEST(HashNameTest, EveryNameHashesOtherwiseUnderAnotherSeed) {
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string name(length, 'n');
    EXPECT_NE(hash_name(name, kSeedA), hash_name(name, kSeedB)) << "length " << length;
  }
}

// A word of the seed that the hash left out would be a constant that names
// could be chosen against (a name whose bytes cancel it out).
TEST(HashNameTest, EveryWordOfTheSeedCounts) {
  for (int word = 0; word < 4; ++word) {
    NameHashSeed other = kSeedA;
    other.words[word] ^= 0x8000000000000001ull;
    bool changed = false;
    for (std::size_t length = 0; length <= 48 && !changed; ++length) {
      const std::string name(length, 'w');
      changed = hash_name(name, kSeedA) != hash_name(name, other);
    }
    EXPECT_TRUE(changed) << "word " << word << " of the seed changes no hash";
  }
}

// Names chosen, as a hostile log would choose them, to share one slot of a
// table of 256 under one seed are spread over the table under another, in
// each of the hash's ways through a name (up to 3, 7, 16, 32 and more bytes).
TEST(HashNameTest, NamesCraftedForOneSeedSpreadUnderAnother) {
  constexpr std::uint64_t kMask = 255;
  constexpr std::size_t kNames = 32;
  for (const std::size_t length : {3u, 6u, 13u, 24u, 41u}) {
    // The candidates differ in their last two bytes, their first and, where
    // it is another one, their middle byte.
    std::vector<std::size_t> varied{length - 1, length - 2, 0};
    if (length > 4) varied.push_back(length / 2);
    std::string name(length, 'A');
    const std::uint64_t slot = hash_name(name, kSeedA) & kMask;
    std::vector<std::string> crafted;
    for (std::uint32_t number = 0; crafted.size() < kNames; ++number) {
      std::uint32_t digits = number;
      for (const std::size_t at : varied) {
        name[at] = static_cast<char>('A' + digits % 32);
        digits /= 32;
      }
      ASSERT_EQ(0u, digits) << "too few candidates of length " << length;
      if ((hash_name(name, kSeedA) & kMask) == slot) crafted.push_back(name);
    }
    std::set<std::uint64_t> slots;
    for (const std::string& one : crafted) slots.insert(hash_name(one, kSeedB) & kMask);
    // 32 names at random in 256 slots fill about 30 of them.
    EXPECT_GE(slots.size(), 24u) << "length " << length;
  }
}

TEST(RandomNameHashSeedTest, EveryCallDrawsAnotherSeed) {
  EXPECT_FALSE(same_seed(random_name_hash_seed(), random_name_hash_seed()));
}

// Without the kernel's random source the seed must still change from one
// run, and one call, to the next: a fixed fall-back would be the seed an
// attacker needs.
TEST(RandomNameHashSeedTest, FallBackDiffersFromCallToCall) {
  const NameHashSeed first = name_hash_detail::seed_from_clocks_and_addresses();
  const NameHashSeed second = name_hash_detail::seed_from_clocks_and_addresses();
  EXPECT_FALSE(same_seed(first, second));
  std::set<std::uint64_t> words(std::begin(first.words), std::end(first.words));
  EXPECT_EQ(4u, words.size()) << "the four words must differ from each other";
}

}  // namespace
