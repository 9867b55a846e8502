#ifndef QUARN_TALLY_TALLY_H_
#define QUARN_TALLY_TALLY_H_

// The tally list: one entry per message area, in the order in which each area
// was first added, each holding the sum of the counts added for it.
//
// Nodes are only ever appended at the tail and none is removed before
// deltree; the list counts them as they are linked. Each node holds its
// entry and each entry a private copy of its name, so callers may reuse
// their buffers as soon as add_entry returns; the list's storage owns them
// all and releases them together.
// Names are found through a hash index kept beside the list; the index never
// changes the order of the list, which alone decides the report.
// Sums are exact at any size: a count holds its sum modulo 2^64, and the
// rare sums that left that range keep the rest in the list's carries;
// entry_sum gives the whole.
//
// With the debug_trace run flag on, add_entry and deltree write one trace line
// per event on the diagnostic stream they are given.

#include <cstdint>
#include <string_view>

#include "base/exact_sum.h"
#include "base/run_settings.h"
#include "tally/area_node.h"
#include "tally/count_carries.h"
#include "tally/list_stretches.h"
#include "tally/name_hash.h"
#include "tally/name_index.h"
#include "tally/node_arena.h"
#include "tally/recent_areas.h"

class OutputStream;

// Length in bytes of the longest name of any entry created in this run; 0 at
// start. Raised when an entry is created; the report widens it by 2.
extern std::int32_t max_name_length;

// The list, the index beside it and the storage of its nodes. Destroying it
// releases what deltree has not, without trace lines: an early end of the
// run takes the list with it.
struct TallyList {
  // |shard_bits| as NameIndex takes them: 0 for a list that one thread fills.
  // Its owner checks allocated() before anything else.
  explicit TallyList(unsigned shard_bits = 0) : index(shard_bits) {}
  TallyList(const TallyList&) = delete;
  TallyList& operator=(const TallyList&) = delete;

  // False when memory for the index ran out as the list was made: it may
  // then only be destroyed.
  bool allocated() const { return index.allocated(); }

  AreaNode* head = nullptr;
  AreaNode* tail = nullptr;
  std::int64_t length = 0;  // the nodes linked from head to tail
  // Where the list may be walked from apart, when it was made on threads.
  ListStretches stretches;
  NameIndex index;
  NodeArena storage;  // owns every record, with its node, entry and name
  CountCarries carries;
};

// The exact sum of the counts added for |node|, an entry of |list|.
inline ExactSum entry_sum(const TallyList& list, const AreaNode& node) {
  return list.carries.exact(&node, node.entry.count);
}

namespace tally_detail {
// Stores |wrapped|, the sum of |node|'s count and |count| modulo 2^64, with
// its carry. False when memory ran out; nothing changed then.
bool add_with_carry(TallyList& list, AreaNode& node, std::int64_t wrapped, std::int64_t count);
}  // namespace tally_detail

// Adds |count| to the sum of |node|, an entry of |list|. False when memory
// ran out; the sum is then unchanged.
inline bool add_to_entry(TallyList& list, AreaNode& node, std::int64_t count) {
  std::int64_t wrapped;
  if (__builtin_add_overflow(node.entry.count, count, &wrapped)) {
    return tally_detail::add_with_carry(list, node, wrapped, count);
  }
  node.entry.count = wrapped;
  return true;
}

// The area list's rule for a name that |list| does not hold: with
// area_filter on, only a count of 0 enters it, but the first entry of an
// empty list is always made.
inline bool admits_new_name(const TallyList& list, std::int32_t count) {
  return list.head == nullptr || !run_settings.area_filter || count == 0;
}

namespace tally_detail {
// The parts of add_entry that are not inlined: a name that is not in the list
// yet (filtered out or appended), and every call while the trace is on.
bool add_missing_entry(TallyList& list, std::string_view name, std::uint64_t name_hash,
                       std::int32_t count, OutputStream& diagnostic);
bool add_entry_traced(TallyList& list, std::string_view name, std::uint64_t name_hash,
                      std::int32_t count, OutputStream& diagnostic);
}  // namespace tally_detail

// Adds |count| to the entry named |name|, or appends a new entry at the tail;
// with area_filter on, a name not in the list is dropped unless |count| is 0
// (the first entry of an empty list is always created). |name| holds no NUL
// byte and is only read; |name_hash| is list.index.hash(name). Returns false when
// memory for a new entry ran out; the list is then unchanged.
inline bool add_entry(TallyList& list, std::string_view name, std::uint64_t name_hash,
                      std::int32_t count, OutputStream& diagnostic) {
  if (run_settings.debug_trace) {
    return tally_detail::add_entry_traced(list, name, name_hash, count, diagnostic);
  }
  // A name met before is by far the most common case of a log; it stays
  // inline in the scan, and the lookup is made once.
  if (AreaRecord* found = list.index.find(name, name_hash)) {
    return add_to_entry(list, found->node, count);
  }
  return tally_detail::add_missing_entry(list, name, name_hash, count, diagnostic);
}

// The same, hashing |name| itself.
inline bool add_entry(TallyList& list, std::string_view name, std::int32_t count,
                      OutputStream& diagnostic) {
  return add_entry(list, name, list.index.hash(name), count, diagnostic);
}

// add_entry without the trace for a name that |recent| does not hold: the
// index finds it, and |recent| remembers it, or it is a new name. Out of
// line: the lookup in |recent| that comes first, inline, finds most names.
bool add_entry_not_recent(TallyList& list, RecentAreas& recent, std::string_view name,
                          std::int32_t count, OutputStream& diagnostic);

// The same as add_entry, for a scan that keeps |recent| in front of the
// list's index: the list and the trace lines are those of add_entry.
inline bool add_entry(TallyList& list, RecentAreas& recent, std::string_view name,
                      std::int32_t count, OutputStream& diagnostic) {
  if (run_settings.debug_trace) return add_entry(list, name, count, diagnostic);
  if (AreaRecord* found = recent.find(name)) return add_to_entry(list, found->node, count);
  return add_entry_not_recent(list, recent, name, count, diagnostic);
}

// Appends an entry for |name|, which the list does not hold, with |count|,
// whatever area_filter says and without trace lines: for a list that takes
// over the areas of another. False when memory ran out; the list is then
// unchanged.
bool append_entry(TallyList& list, std::string_view name, std::uint64_t name_hash,
                  std::int64_t count);

// Destroys the whole list and returns the number of nodes destroyed, its
// length; with debug_trace on, its trace lines come in list order. The list
// is empty afterwards.
std::int64_t deltree(TallyList& list, OutputStream& diagnostic);

#endif  // QUARN_TALLY_TALLY_H_
