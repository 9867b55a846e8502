#ifndef QUARN_BENCH_FIXED_SEED_HASH_H_
#define QUARN_BENCH_FIXED_SEED_HASH_H_

// The name hash that quarn used before each run drew its own seed: the same
// function with fixed seeds, so the same name landed in the same slot of
// every run. Kept here, apart from quarn's sources, to craft names that all
// collide under it, which is what anyone who writes lines into a log could
// have done.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fixed_seed_hash_detail {

__extension__ using Wide = unsigned __int128;

inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

template <typename Word>
inline std::uint64_t load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t kSeeds[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                            0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};

}  // namespace fixed_seed_hash_detail

inline std::uint64_t fixed_seed_hash(std::string_view name) {
  using fixed_seed_hash_detail::fold;
  using fixed_seed_hash_detail::kSeeds;
  using fixed_seed_hash_detail::load;
  const char* p = name.data();
  const std::size_t size = name.size();
  const std::uint64_t seed = kSeeds[0] ^ (size * fixed_seed_hash_detail::kMultiplier);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size >= 8) {
    if (size > 32) {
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

#endif  // QUARN_BENCH_FIXED_SEED_HASH_H_
