#ifndef QUARN_RUN_RUN_H_
#define QUARN_RUN_RUN_H_

// One run of quarn, from the command line to the exit status (ExitStatus,
// run/exit_status.h). This is the only place that chooses a status.

#include "run/exit_status.h"

struct Streams;

// Runs quarn on |argv| (the program's own name first), writing the report on
// streams.result and everything else on streams.diagnostic, and returns the
// exit status. Reads and sets the process-wide run settings.
ExitStatus run(int argc, const char* const* argv, Streams& streams);

#endif  // QUARN_RUN_RUN_H_
