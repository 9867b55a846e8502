#ifndef QUARN_BASE_HUGE_PAGES_H_
#define QUARN_BASE_HUGE_PAGES_H_

// The size of a huge page, for the large blocks that a large tally list
// reaches at random (the later chunks of the node storage): offered to the
// kernel as huge pages (allocate_pages, base/platform.h), their lookups miss
// the TLB less often. The offer is only a hint, and a refusal costs that
// speed and nothing else. Each caller decides from what size on a block is
// worth it.

#include <cstddef>

inline constexpr std::size_t kHugePageSize = 2 << 20;

// |bytes| rounded up to whole huge pages; |bytes| is at most
// SIZE_MAX - kHugePageSize.
inline std::size_t round_up_to_huge_pages(std::size_t bytes) {
  return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

#endif  // QUARN_BASE_HUGE_PAGES_H_
