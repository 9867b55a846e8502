#ifndef QUARN_RUN_RUN_H_
#define QUARN_RUN_RUN_H_

// One run of quarn, from the command line to the exit status (ExitStatus,
// run/exit_status.h). This is the only place that chooses a status.

#include "run/exit_status.h"
#include "run/scan_plan.h"

struct Streams;

// Runs quarn on |argv| (the program's own name first), writing the report on
// streams.result and everything else on streams.diagnostic, and returns the
// exit status. Reads and sets the process-wide run settings. |sizing| decides
// when the log is scanned by several threads; a test build gives its own.
ExitStatus run(int argc, const char* const* argv, Streams& streams,
               const ScanSizing& sizing = kDefaultScanSizing);

#ifdef _WIN32
class Utf8Arguments;
// run() on the wide command line as |arguments| converted it; out of memory
// when they could not be converted.
ExitStatus run(const Utf8Arguments& arguments, Streams& streams,
               const ScanSizing& sizing = kDefaultScanSizing);
#endif

#endif  // QUARN_RUN_RUN_H_
