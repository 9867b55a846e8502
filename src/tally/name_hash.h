#ifndef QUARN_TALLY_NAME_HASH_H_
#define QUARN_TALLY_NAME_HASH_H_

// The hash of an area name, by which the name index places and finds it.
//
// Equal names hash equally under one seed, wherever they lie in memory, and
// only the name's own bytes are read, none before or after it. Different
// names may hash equally: the index compares the names themselves. The hash
// is never stored or shown, so it may change from one build to the next.
//
// Area names come from whoever wrote the log. Under a seed known in advance
// anyone could choose thousands of names that share one slot of the index
// and turn each lookup into a walk over all of them; so every run draws its
// own seed from the system (random_name_hash_seed), and every word of it is
// folded in wherever the name's bytes are.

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

}  // namespace name_hash_detail

// Four random words. A word that meets the name's bytes is never known to
// the writer of the log, so none of them can be cancelled out (a product
// with a word that the name made zero would be zero whatever else it held).
struct NameHashSeed {
  std::uint64_t words[4];
};

// A seed for this run, from the system's random source; where that gives
// nothing (a kernel without getrandom, or an entropy pool not yet ready at
// boot), from the clocks, the process id and addresses that differ from
// run to run. It never blocks and never fails.
NameHashSeed random_name_hash_seed();

namespace name_hash_detail {
// The fall-back of random_name_hash_seed, apart so that it can be tried.
NameHashSeed seed_from_clocks_and_addresses();
}  // namespace name_hash_detail

// Inline: it runs once for every matching line of the log. Fixed-size loads
// only, overlapping where the name is no multiple of their size: a memcpy of
// a variable size would be a call. Names up to 32 bytes, nearly all of them,
// take two independent multiplications.
inline std::uint64_t hash_name(std::string_view name, const NameHashSeed& seeds) {
  using bytes_equal_detail::load;
  using name_hash_detail::fold;
  const std::uint64_t* const key = seeds.words;
  const char* p = name.data();
  const std::size_t size = name.size();
  const std::uint64_t seed = key[0] ^ (size * name_hash_detail::kMultiplier);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size >= 8) {
    if (size > 32) {
      // Long names: fold 16 bytes a round into a running value.
      std::uint64_t h = seed;
      std::size_t i = 0;
      for (; i + 16 < size; i += 16) {
        h = fold(load<std::uint64_t>(p + i) ^ key[1], load<std::uint64_t>(p + i + 8) ^ h);
      }
      return fold(load<std::uint64_t>(p + size - 16) ^ key[2],
                  load<std::uint64_t>(p + size - 8) ^ h ^ key[3]);
    }
    a = load<std::uint64_t>(p);
    b = load<std::uint64_t>(p + size - 8);
    if (size > 16) {
      a ^= fold(load<std::uint64_t>(p + 8) ^ key[2], load<std::uint64_t>(p + size - 16) ^ seed);
    }
  } else if (size >= 4) {
    a = load<std::uint32_t>(p);
    b = load<std::uint32_t>(p + size - 4);
  } else if (size > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    a = byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1);
  }
  return fold(a ^ key[1], b ^ seed);
}

#endif  // QUARN_TALLY_NAME_HASH_H_
