#include "base/huge_pages.h"

#include <cstdlib>

#include <sys/mman.h>

void* allocate_on_huge_pages(std::size_t bytes) {
  void* memory = std::aligned_alloc(kHugePageSize, bytes);
#ifdef MADV_HUGEPAGE
  if (memory != nullptr) ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  return memory;
}
