// quarn with the bit walk for every block of a log, however few of its lines
// match: quarn itself searches the first block of a log, and so every small
// log of the end-to-end table, with the skip search. Built for the tests
// only, from the same run library as quarn; this file's default_search_loop
// takes the place of the library's, which the linker then leaves out.

#include "analysis/line_reader.h"
#include "base/output_stream.h"
#include "base/platform.h"
#include "run/run.h"

SearchLoop default_search_loop() { return SearchLoop::kBitWalk; }

#ifdef _WIN32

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
