// quarn with shares of 64 bytes, as many as a log needs whatever the CPUs:
// the end-to-end table runs it to put share boundaries into small logs.
// Built for the tests only, from the same run library as quarn.

#include <unistd.h>

#include "base/output_stream.h"
#include "run/run.h"

namespace {

constexpr ShareSizing kSmallShares{1, 64, true};

}  // namespace

int main(int argc, char** argv) {
  Streams streams(STDOUT_FILENO, STDERR_FILENO);
  return exit_code(run(argc, argv, streams, kSmallShares));
}
