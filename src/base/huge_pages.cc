/*
 * Allocates memory aligned to a huge page and, unless that failed, advises huge pages for it.
 */
#include "base/huge_pages.h"

#include "base/platform.h"

void* allocate_on_huge_pages(std::size_t bytes) {
  void* memory = allocate_aligned(kHugePageSize, bytes);
  if (memory != nullptr) advise_huge_pages(memory, bytes);
  return memory;
}
