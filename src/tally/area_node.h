#ifndef QUARN_TALLY_AREA_NODE_H_
#define QUARN_TALLY_AREA_NODE_H_

// One message area of the tally list, and the link that holds it.

#include <cstdint>

struct AreaEntry {
  // Sums of many 32-bit counts do not fit 32 bits, so the sum is kept in 64.
  std::int64_t count;
  char* name;  // NUL-terminated, private to the entry, set once at creation
};

struct AreaNode {
  AreaNode* next;
  AreaEntry entry;
};

#endif  // QUARN_TALLY_AREA_NODE_H_
