#ifndef QUARN_BENCH_RANDOM_H_
#define QUARN_BENCH_RANDOM_H_

// A small, fast and fully reproducible random source for the log generator:
// splitmix64. The same seed gives the same log on every machine.

#include <cstdint>

struct Random {
  std::uint64_t state;
};

inline std::uint64_t next_u64(Random& random) {
  std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A value in [0, bound) for 0 < bound < 2^32; the top 32 bits are scaled so
// that no division is needed.
inline std::uint32_t next_below(Random& random, std::uint32_t bound) {
  return static_cast<std::uint32_t>(((next_u64(random) >> 32) * bound) >> 32);
}

// A value in [low, high], low <= high < 2^32 - 1.
inline std::uint32_t next_between(Random& random, std::uint32_t low, std::uint32_t high) {
  return low + next_below(random, high - low + 1);
}

// True with the probability |percent| / 100.
inline bool chance(Random& random, double percent) {
  return static_cast<double>(next_u64(random) >> 11) * 0x1.0p-53 * 100.0 < percent;
}

// A hash of one value, the same mixing without the state: for things that
// must depend on an index alone, such as area names.
inline std::uint64_t mix(std::uint64_t value) {
  Random random{value};
  return next_u64(random);
}

#endif  // QUARN_BENCH_RANDOM_H_
