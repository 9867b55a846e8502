#ifndef QUARN_TALLY_LIST_STRETCHES_H_
#define QUARN_TALLY_LIST_STRETCHES_H_

// Stretches of the tally list that can be walked apart from one another: a
// table beside the list, each a node and the number of nodes from it on,
// in list order, together the whole list. The scan on several threads makes
// it as it links the list, and a list of one pass is cut into stretches
// afterwards, so that the report can be made on as many threads; a list
// without one, or with one that no longer covers its length, is walked
// from its head.

#include <cstddef>
#include <cstdint>
#include <memory>

struct AreaNode;

struct ListStretch {
  const AreaNode* first;
  std::size_t nodes;
};

struct ListStretches {
  std::unique_ptr<ListStretch[]> each;
  std::size_t count = 0;
  std::int64_t nodes = 0;  // of them all: the list's length when they were made
};

// A list shorter than this many full stretches gets none: one thread
// writes its report in less time than the threads take to start.
inline constexpr std::size_t kFewestStretches = 8;

// Cuts the list of |length| nodes from |head| into |stretches| of
// |stretch_nodes| nodes each, the last one of the rest. False, and
// |stretches| left alone, for a list shorter than kFewestStretches full
// stretches, or where memory ran out.
bool cut_into_stretches(const AreaNode* head, std::int64_t length, std::size_t stretch_nodes,
                        ListStretches& stretches);

// True when |stretches| covers the whole of a list of |length| nodes in more
// than one stretch.
inline bool covers_in_parts(const ListStretches& stretches, std::int64_t length) {
  return stretches.count > 1 && stretches.nodes == length;
}

#endif  // QUARN_TALLY_LIST_STRETCHES_H_
