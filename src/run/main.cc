#include "base/output_stream.h"
#include "base/platform.h"
#include "run/run.h"

#ifdef _WIN32

// The arguments as given, each a UTF-8 string; no wildcard is expanded.
int _dowildcard = 0;

int wmain(int argc, wchar_t** argv) {
  Streams streams(kStandardOutput, kStandardError, LineEnds::kPlatformText);
  const Utf8Arguments arguments(argc, argv);
  return exit_code(run(arguments, streams));
}

#else

int main(int argc, char** argv) {
  Streams streams(kStandardOutput, kStandardError, LineEnds::kPlatformText);
  return exit_code(run(argc, argv, streams));
}

#endif
