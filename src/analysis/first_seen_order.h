#ifndef QUARN_ANALYSIS_FIRST_SEEN_ORDER_H_
#define QUARN_ANALYSIS_FIRST_SEEN_ORDER_H_

// After a scan on several threads: the list of the scan gets the areas that
// the threads added (those whose record has a first line) linked behind the
// ones it holds, in the order of their first lines, as one pass appends
// them, and every count gets the threads' sum of its area. The sums must be
// known to stay below the int64 limits. The work is spread over |threads|
// threads; nothing may add to the list meanwhile.

#include <cstddef>
#include <cstdint>

struct TallyList;

// |chunk_size| and |chunk_count| are the scan's: the areas are put in order
// chunk by chunk. A list of at least eight times |stretch_nodes| nodes gets
// its stretches too, of |stretch_nodes| nodes or fewer, where memory allows.
// False when memory ran out; the list and its counts are then as they were,
// and the threads' records are of no use.
bool link_in_first_seen_order(TallyList& scanned, std::uint64_t chunk_size,
                              std::uint64_t chunk_count, std::size_t threads,
                              std::size_t stretch_nodes);

#endif  // QUARN_ANALYSIS_FIRST_SEEN_ORDER_H_
