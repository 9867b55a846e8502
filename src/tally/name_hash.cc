#include "tally/name_hash.h"

#include <chrono>
#include <cstdint>

#include "base/platform.h"

namespace {

// splitmix64: spreads whatever entropy the sources hold over all 64 bits.
std::uint64_t mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

template <typename Clock>
std::uint64_t nanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

}  // namespace

NameHashSeed name_hash_detail::seed_from_clocks_and_addresses() {
  const int on_the_stack = 0;
  // Each source is mixed in on its own, so that none can cancel another.
  const std::uint64_t sources[] = {
      nanoseconds<std::chrono::system_clock>(),
      nanoseconds<std::chrono::steady_clock>(),
      process_id(),
      reinterpret_cast<std::uintptr_t>(&on_the_stack),                    // stack placement
      reinterpret_cast<std::uintptr_t>(&seed_from_clocks_and_addresses),  // load address
  };
  std::uint64_t state = 0;
  for (const std::uint64_t source : sources) state = mix(state ^ source);
  NameHashSeed seed{};
  for (std::uint64_t& word : seed.words) word = state = mix(state);
  return seed;
}

NameHashSeed random_name_hash_seed() {
  NameHashSeed seed{};
  if (fill_random(seed.words, sizeof seed.words)) return seed;
  return name_hash_detail::seed_from_clocks_and_addresses();
}
