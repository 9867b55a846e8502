#ifndef QUARN_TALLY_NAME_HASH_H_
#define QUARN_TALLY_NAME_HASH_H_

// The hash of an area name, by which the name index places and finds it.
//
// Equal names hash equally, wherever they lie in memory, and only the
// name's own bytes are read, none before or after it. Different names may
// hash equally: the index compares the names themselves. The hash is never
// stored or shown, so it may change from one build to the next.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes_equal.h"

namespace name_hash_detail {

__extension__ using Wide = unsigned __int128;

// The high and the low half of the 128-bit product, folded: one
// multiplication mixes every bit of both words.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t kSeeds[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                            0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};

}  // namespace name_hash_detail

// Inline: it runs once for every matching line of the log. Fixed-size loads
// only, overlapping where the name is no multiple of their size: a memcpy of
// a variable size would be a call. Names up to 32 bytes, nearly all of them,
// take two independent multiplications.
inline std::uint64_t hash_name(std::string_view name) {
  using bytes_equal_detail::load;
  using name_hash_detail::fold;
  using name_hash_detail::kSeeds;
  const char* p = name.data();
  const std::size_t size = name.size();
  const std::uint64_t seed = kSeeds[0] ^ (size * name_hash_detail::kMultiplier);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size >= 8) {
    if (size > 32) {
      // Long names: fold 16 bytes a round into a running value.
      std::uint64_t h = seed;
      std::size_t i = 0;
      for (; i + 16 < size; i += 16) {
        h = fold(load<std::uint64_t>(p + i) ^ kSeeds[1], load<std::uint64_t>(p + i + 8) ^ h);
      }
      return fold(load<std::uint64_t>(p + size - 16) ^ kSeeds[2],
                  load<std::uint64_t>(p + size - 8) ^ h ^ kSeeds[3]);
    }
    a = load<std::uint64_t>(p);
    b = load<std::uint64_t>(p + size - 8);
    if (size > 16) {
      a ^= fold(load<std::uint64_t>(p + 8) ^ kSeeds[2], load<std::uint64_t>(p + size - 16) ^ seed);
    }
  } else if (size >= 4) {
    a = load<std::uint32_t>(p);
    b = load<std::uint32_t>(p + size - 4);
  } else if (size > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    a = byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1);
  }
  return fold(a ^ kSeeds[1], b ^ seed);
}

#endif  // QUARN_TALLY_NAME_HASH_H_
