#ifndef QUARN_ANALYSIS_PARALLEL_SCAN_H_
#define QUARN_ANALYSIS_PARALLEL_SCAN_H_

// The log scan of a regular file spread over several threads, with exactly
// the effects of scan_log on the list.
//
// The log is cut into chunks of a fixed size, which the threads take one at
// a time from a shared counter; each thread finds its chunk's first line
// itself (ChunkBounds) and reads it in whole pages. All threads tally into
// one table of areas (NameIndex of shared shards): each area has an atomic
// sum and the atomic minimum of the file offset of its first line. Each
// line goes through a thread's own table of recent areas first, as in one
// pass, where the thread keeps its counts until it passes them on. After
// the scan the new areas are linked behind those of the area list in the
// order of their first lines, as one pass appends them. The records of the
// area list are the caller's, indexed where they lie: a list of a million
// names is never copied. The list gets its stretches
// (tally/list_stretches.h), and the result the number of threads, so that
// the report can be made on them too.
//
// The area list: an area the list does not name enters at its first line
// with count 0, and only its lines from there on count. The first pass
// finds those lines; where it found any, a second one, from the chunk that
// took the first such line on, adds the counts of those areas' later
// lines. Neither keeps anything per line.
//
// What crosses chunks is settled after the threads, in file order: a chunk
// that ends the file early (a Ctrl-Z at the start of a line, or the file
// ending before the chunk's last line feed) ends the scan there, and a
// failed read ends it with an error unless a chunk before it ended the
// file. Where the threads' result cannot be proven equal to one pass (a
// chunk after the end that counted lines, a running sum that could reach a
// limit, memory that ran out), every bit of their memory is released and
// the log is scanned again in one pass, which then decides.
//
// Without debug_trace only: the trace of one pass cannot be rebuilt.

#include <cstddef>
#include <cstdint>

#include "analysis/line_reader.h"
#include "analysis/log_scan.h"
#include "analysis/scan_threads.h"

class OutputStream;
struct TallyList;

struct ChunkedScan {
  std::size_t threads;      // 2 to kMaxScanThreads, the calling thread among them
  std::uint64_t chunk_size;  // a multiple of block_size, for reads of whole pages
  std::size_t block_size;
  ReadAtFunction read;      // read_at but in tests
  // Nodes in a stretch of the list for the report: enough that starting
  // its threads is paid many times over, few enough that the texts of a
  // round of stretches take a few MiB. A list of fewer than eight
  // stretches' worth is reported on one thread. Smaller in tests.
  std::size_t stretch_nodes = 4096;
  // Where the text starts: after the byte order mark of a UTF-8 log, which
  // one pass passes over as well. Less than chunk_size.
  std::uint64_t text_start = 0;
};

// Scans the regular file |fd|, |log_size| bytes long when the scan begins,
// from plan.text_start into |list| as |plan| says. Does not move the
// descriptor's offset.
ScanResult scan_log_in_chunks(int fd, std::uint64_t log_size, const ChunkedScan& plan,
                              TallyList& list, OutputStream& diagnostic);

#endif  // QUARN_ANALYSIS_PARALLEL_SCAN_H_
