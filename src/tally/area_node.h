#ifndef QUARN_TALLY_AREA_NODE_H_
#define QUARN_TALLY_AREA_NODE_H_

// One message area of the tally list, and the link that holds it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/bytes_equal.h"

struct AreaEntry {
  // The sum of the counts added, modulo 2^64: sums of many 32-bit counts do
  // not fit 32 bits, and the rare sum beyond 64 keeps its carry in the list
  // (tally.h, entry_sum).
  std::int64_t count;
  char* name;  // NUL-terminated, private to the entry, set once at creation
};

struct AreaNode {
  AreaNode* next;
  AreaEntry entry;
};

// What the name index finds: a node of the list, and what a scan on several
// threads keeps for its area while the list is not yet linked. The node's
// name is stored right behind the record.
struct AreaRecord {
  AreaNode node;
  // One more than the file offset of the area's first line, lowered by the
  // threads to the smallest they meet; 0 for an area of the area list, which
  // comes before every line. One pass leaves it alone.
  std::atomic<std::uint64_t> first_line;
  // The threads' sum of the area's counts, wrapping: it is only used where
  // no running sum can reach the int64 limits.
  std::atomic<std::uint64_t> shared_sum;
};

// The name of |record|, right behind it: a lookup that reads it from there
// waits for one load less than through the entry's pointer to it.
inline const char* name_behind(const AreaRecord* record) {
  return reinterpret_cast<const char*>(record + 1);
}

// Whether |record|, whose name is |length| bytes long, is named |name|: equal
// byte for byte over their whole length, the one comparison of names.
inline bool is_named(const AreaRecord* record, std::size_t length, std::string_view name) {
  return length == name.size() && bytes_equal(name_behind(record), name.data(), name.size());
}

// The record of a node that the index found, or that a scan made: the node
// is the record's first member, so the two share their address.
inline AreaRecord* record_of(AreaNode* node) {
  static_assert(std::is_standard_layout_v<AreaRecord> && offsetof(AreaRecord, node) == 0);
  return reinterpret_cast<AreaRecord*>(node);
}

#endif  // QUARN_TALLY_AREA_NODE_H_
