#include <unistd.h>

#include "base/output_stream.h"
#include "run/run.h"

int main(int argc, char** argv) {
  Streams streams(STDOUT_FILENO, STDERR_FILENO);
  return exit_code(run(argc, argv, streams));
}
