#ifndef QUARN_TESTS_E2E_E2E_CASE_H_
#define QUARN_TESTS_E2E_E2E_CASE_H_

// One run of the quarn binary and every byte it must produce.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expected_usage.h"

// A file placed in the run's working directory before the run.
struct CaseFile {
  std::string name;
  std::string contents;  // the file's bytes, unless |fixture| names a file
  std::string fixture;   // when not empty: copied from the fixture directory
};

struct E2eCase {
  std::string name;  // a test name: letters, digits and underscores
  std::vector<std::string> arguments;
  std::vector<CaseFile> files;
  int status;
  std::string out;
  std::string err;
  // Both streams on one descriptor. Left out only when one of the two
  // streams is empty, and then it is the other one.
  std::optional<std::string> merged = std::nullopt;
};

inline CaseFile inline_file(std::string name, std::string contents) {
  return {std::move(name), std::move(contents), ""};
}
inline CaseFile fixture_file(std::string name) { return {name, "", name}; }

// The path of a file in the fixture directory.
inline std::string fixture_path(std::string_view name) {
  return std::string(QUARN_FIXTURE_DIR) + "/" + std::string(name);
}

// What a traced run writes when its report stands between two parts of the
// trace: standard error holds |before| and |after|, and with both streams on
// one descriptor the report comes between them.
struct TracedOutput {
  std::string before;  // the trace up to the end of the scan
  std::string report;  // all of standard output
  std::string after;   // the "Deleting " lines and what follows them
};

inline E2eCase traced_case(std::string name, std::vector<std::string> arguments,
                           std::vector<CaseFile> files, int status, const TracedOutput& output) {
  return {std::move(name), std::move(arguments), std::move(files), status, output.report,
          output.before + output.after, output.before + output.report + output.after};
}

// What several parts of the table expect: the report of the fixture
// sample.log with its totals (-t), and that of a log without a line that
// counts, which is its totals alone.
inline constexpr char kSampleReport[] =
    "NET.GENERAL.. 19\n"
    "NET.STAFF.... 4\n"
    "LOCAL........ -1\n"
    "\n"
    "Total 22 messages in 3 areas\n";
inline constexpr char kEmptyReport[] = "\nTotal 0 messages in 0 areas\n";

// Printed by gtest when a case fails.
inline void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

// The parts of the table, one per area of behaviour.
std::vector<E2eCase> command_line_cases();
std::vector<E2eCase> line_reading_cases();
std::vector<E2eCase> log_scan_cases();
std::vector<E2eCase> report_cases();
std::vector<E2eCase> area_list_cases();
std::vector<E2eCase> trace_cases();
std::vector<E2eCase> share_boundary_cases();
std::vector<E2eCase> text_encoding_cases();

#endif  // QUARN_TESTS_E2E_E2E_CASE_H_
