// quarn with chunks of 64 bytes on eight threads whatever the CPUs, and its
// report on them from eight areas on, an area a stretch: the end-to-end
// table runs it to put chunk and stretch boundaries into small logs.
// Built for the tests only, from the same run library as quarn.

#include "base/output_stream.h"
#include "base/platform.h"
#include "run/run.h"

namespace {

constexpr ScanSizing kSmallShares{1, 64, 64, 64, 8, 1};

}  // namespace

#ifdef _WIN32

int _dowildcard = 0;

int wmain(int argc, wchar_t** argv) {
  Streams streams(kStandardOutput, kStandardError, LineEnds::kPlatformText);
  const Utf8Arguments arguments(argc, argv);
  return exit_code(run(arguments, streams, kSmallShares));
}

#else

int main(int argc, char** argv) {
  Streams streams(kStandardOutput, kStandardError, LineEnds::kPlatformText);
  return exit_code(run(argc, argv, streams, kSmallShares));
}

#endif
