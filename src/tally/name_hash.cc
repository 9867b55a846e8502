#include "tally/name_hash.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

#include <sys/random.h>
#include <unistd.h>

namespace {

// splitmix64: spreads whatever entropy the sources hold over all 64 bits.
std::uint64_t mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

std::uint64_t nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// False when the kernel cannot give the bytes now. GRND_NONBLOCK: a report
// must not wait for the entropy pool of a machine that is still booting.
bool fill_from_kernel(NameHashSeed& seed) {
  char* p = reinterpret_cast<char*>(seed.words);
  std::size_t missing = sizeof seed.words;
  while (missing > 0) {
    const ssize_t got = getrandom(p, missing, GRND_NONBLOCK);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    missing -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

NameHashSeed name_hash_detail::seed_from_clocks_and_addresses() {
  const int on_the_stack = 0;
  // Each source is mixed in on its own, so that none can cancel another.
  const std::uint64_t sources[] = {
      nanoseconds(CLOCK_REALTIME),
      nanoseconds(CLOCK_MONOTONIC),
      static_cast<std::uint64_t>(getpid()),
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
  if (fill_from_kernel(seed)) return seed;
  return name_hash_detail::seed_from_clocks_and_addresses();
}
