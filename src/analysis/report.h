#ifndef QUARN_ANALYSIS_REPORT_H_
#define QUARN_ANALYSIS_REPORT_H_

// The report: one line per area of the tally list, in list order, in one of
// two layouts, optionally followed by the totals block.
//
//   dotted (default):   the name padded with dots to max_name_length + 2
//                       characters, a space, the count
//   right-aligned (-r): the count right-aligned in nine characters, a space,
//                       the name
//   totals (-t):        an empty line, then
//                       "Total <sum> messages in <areas> areas"

#include <cstddef>
#include <cstdint>

class OutputStream;
struct TallyList;

// Writes the report of |list| on |result| and returns the number of areas
// written. Widens max_name_length by 2 for good. A list made by the scan on
// several threads is formatted on |threads| threads, stretch by stretch
// (tally/list_stretches.h), and written in list order: the same bytes.
std::int64_t traverse(const TallyList& list, OutputStream& result, std::size_t threads = 1);

#endif  // QUARN_ANALYSIS_REPORT_H_
