#ifndef QUARN_TALLY_LIST_BUILDING_H_
#define QUARN_TALLY_LIST_BUILDING_H_

// How a scan on several threads builds the tally list: its threads make
// records apart, in arenas of their own, and add to their shared sums; once
// they are done, the records are linked in first-seen order and the sums
// added. add_entry (tally.h) is the way of one pass; these keep the list's
// rules (its order, its length, max_name_length) where the threads work
// around add_entry.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tally/tally.h"

// Adds |addend| to the entry's count where no sum can reach the int64
// limits, which the scan on several threads proves before it adds its sums:
// no carry can arise, and the unsigned addition is the exact one.
inline void add_within_limits(AreaEntry& entry, std::int64_t addend) {
  entry.count = static_cast<std::int64_t>(static_cast<std::uint64_t>(entry.count) +
                                          static_cast<std::uint64_t>(addend));
}

// A record for |name| with count 0 and |first_line|, in |arena|, linked to
// nothing and in no index; null when memory ran out. Unlike the entries of
// add_entry, it leaves max_name_length alone: the threads of a scan make
// records apart and link them afterwards with link_chain.
AreaRecord* make_record(NodeArena& arena, std::string_view name, std::uint64_t first_line);

// Appends the |nodes| nodes from |first| to |last|, linked already, at the
// tail of |list|, and raises max_name_length to |longest|, their longest
// name.
void link_chain(TallyList& list, AreaNode* first, AreaNode* last, std::int64_t nodes,
                std::size_t longest);

// Exchanges the whole of |a| and |b|: lists, indexes and storage.
void swap_lists(TallyList& a, TallyList& b);

// Moves every node of |from| into |to|, which holds none, with the storage
// that owns them and their carries, and indexes them in |to|'s index where
// they lie: no record is copied. |from|'s index gives its memory back
// first, so that the two are never held at once; a shared index takes its
// tables from |index_room|, which must outlive its use. |from| is empty
// afterwards. False when memory for the index ran out: the nodes are then
// |to|'s, and moving them back indexes them again.
bool move_list(TallyList& from, TallyList& to, NodeArena& index_room);

#endif  // QUARN_TALLY_LIST_BUILDING_H_
