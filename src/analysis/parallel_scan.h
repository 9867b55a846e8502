#ifndef QUARN_ANALYSIS_PARALLEL_SCAN_H_
#define QUARN_ANALYSIS_PARALLEL_SCAN_H_

// The log scan of a regular file spread over several threads, with exactly
// the effects of scan_log on the list.
//
// The log is cut into contiguous shares, each of whole lines: share i > 0
// starts right after the first line feed at or after its nominal start (a
// share whose start no line feed follows is empty), and a line feed ends a
// line whatever came before it, so each share reads its lines as one pass
// would. Each thread reads its share with read_at() into its own block and
// tallies it apart (share_tally.h); the shares are then merged in log order.
// The last share reads on to the end of the file as the file is then.
//
// What crosses shares is settled at the merge, in log order: a share that
// ends the file early (a Ctrl-Z at the start of a line, or the file ending
// before the share does) drops the shares after it; a failed read ends the
// scan, unless a share before it ended the file. Where the result of the
// shares cannot be proven equal to one pass (a running sum that could reach
// a limit, memory that ran out in a share, a share boundary that cannot be
// read), the log is scanned again by scan_log in one pass, which then
// decides; so is a log whose lines name new areas nearly every time when
// only a few threads scan it, where one pass is faster.
//
// Without debug_trace only: the trace of one pass cannot be rebuilt.

#include <cstddef>
#include <cstdint>

#include "analysis/log_scan.h"

class OutputStream;
struct TallyList;

inline constexpr std::size_t kMaxShares = 64;

// Scans the regular file |fd| from its start into |list|, in |share_count|
// shares (1 to kMaxShares) whose nominal starts are |nominal_starts| (the
// first 0, rising). Does not move the descriptor's offset.
ScanResult scan_log_in_shares(int fd, const std::uint64_t* nominal_starts, std::size_t share_count,
                              TallyList& list, OutputStream& diagnostic);

#endif  // QUARN_ANALYSIS_PARALLEL_SCAN_H_
