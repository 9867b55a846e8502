#ifndef QUARN_TALLY_AREA_NODE_H_
#define QUARN_TALLY_AREA_NODE_H_

// One message area of the tally list, and the link that holds it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/bytes_equal.h"

struct AreaEntry {
  // Sums of many 32-bit counts do not fit 32 bits, so the sum is kept in 64.
  std::int64_t count;
  char* name;  // NUL-terminated, private to the entry, set once at creation
};

// True when the entry's name, |name_length| bytes long, and |name| are equal
// byte for byte over their whole length: the one comparison of names. The
// index calls it with the length it keeps beside each node.
inline bool matches(const AreaEntry& entry, std::size_t name_length, std::string_view name) {
  return name_length == name.size() && bytes_equal(entry.name, name.data(), name.size());
}

// The same, measuring the entry's name first.
inline bool matches(const AreaEntry& entry, std::string_view name) {
  return matches(entry, std::strlen(entry.name), name);
}

struct AreaNode {
  AreaNode* next;
  AreaEntry entry;
};

#endif  // QUARN_TALLY_AREA_NODE_H_
