#ifndef QUARN_RUN_COMMAND_LINE_H_
#define QUARN_RUN_COMMAND_LINE_H_

// The command line: one log file name (any argument that does not begin with
// a dash, an empty one included) and one-letter options told apart by their
// second character alone:
//
//   -a<file>, -A<file>  area list file; turns area_filter on
//   -t, -T              totals block (show_totals)
//   -r, -R              right-aligned layout (right_layout)
//   -D                  trace of every step (debug_trace)
//   -h, -H, -?          usage message
//
// Arguments are taken from left to right; the first one that ends the run
// decides, and those after it are not looked at.

#include "run/exit_status.h"

class OutputStream;

struct CommandLine {
  // Both point into the argument vector, which outlives the run; null while
  // none was given.
  const char* log_file_name = nullptr;
  const char* area_list_name = nullptr;
};

// Parses |argv| (the program's own name first, not looked at) into
// |command_line| and the run settings. Returns kContinueRun, or
// ExitStatus::kUsage after its message was written on |diagnostic|.
StepResult parse_command_line(int argc, const char* const* argv, CommandLine* command_line,
                       OutputStream& diagnostic);

// "Vuzoro v0.2", then the usage text, as one message.
void write_usage_message(OutputStream& diagnostic);

#endif  // QUARN_RUN_COMMAND_LINE_H_
