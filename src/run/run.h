#ifndef QUARN_RUN_RUN_H_
#define QUARN_RUN_RUN_H_

// One run of quarn, from the command line to the exit status. This is the
// only place that chooses a status:
//
//   0  the report was written
//   1  the log file cannot be opened or read, the report cannot be written,
//      or memory ran out
//   2  a command-line error or a request for help
//   3  the area list file cannot be opened or read, or names no area

struct Streams;

constexpr int kSuccessStatus = 0;
constexpr int kLogFailureStatus = 1;
constexpr int kAreaListFailureStatus = 3;

// Runs quarn on |argv| (the program's own name first), writing the report on
// streams.result and everything else on streams.diagnostic, and returns the
// exit status. Reads and sets the process-wide run settings.
int run(int argc, const char* const* argv, Streams& streams);

#endif  // QUARN_RUN_RUN_H_
