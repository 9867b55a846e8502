#ifndef QUARN_BASE_HUGE_PAGES_H_
#define QUARN_BASE_HUGE_PAGES_H_

// Memory on huge pages, for the large blocks that a large tally list reaches
// at random (the index's table, the later chunks of the node storage): their
// lookups then miss the TLB less often. A block is aligned to a huge page
// and offered to the kernel as huge pages; the offer is only a hint, and a
// refusal costs that speed and nothing else. Each caller decides from what
// size on a block is worth it.

#include <cstddef>

inline constexpr std::size_t kHugePageSize = 2 << 20;

// |bytes| rounded up to whole huge pages; |bytes| is at most
// SIZE_MAX - kHugePageSize.
inline std::size_t round_up_to_huge_pages(std::size_t bytes) {
  return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

// |bytes| bytes, a multiple of kHugePageSize, aligned to a huge page; null
// when memory runs out. Released with release_aligned (base/platform.h).
void* allocate_on_huge_pages(std::size_t bytes);

#endif  // QUARN_BASE_HUGE_PAGES_H_
