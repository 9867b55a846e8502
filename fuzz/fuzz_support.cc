/*
 * Prints a failed check to stderr before aborting, and puts two process-wide globals back to their
 * starting values.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "base/run_settings.h"
#include "tally/tally.h"

void fuzz_check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

void reset_process_state() {
  run_settings = RunSettings{};
  max_name_length = 0;
}
