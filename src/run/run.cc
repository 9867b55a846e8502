/*
 * Carries out a whole run and chooses its exit status. run() parses the command line, reads the
 * area list if one was named, scans the log, writes the report and flushes it; the first step that
 * fails returns its status and the later ones are skipped. One TallyList passes through these
 * steps: the area list step fills it, the scan works on it, traverse() reports from it and
 * deltree() takes it last. Failures go to the diagnostic stream, the report to the result stream.
 */
#include "run/run.h"

#include <cstring>

#include "analysis/area_list.h"
#include "analysis/log_scan.h"
#include "analysis/report.h"
#include "base/output_stream.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "run/command_line.h"
#include "run/file_io.h"
#include "run/scan_plan.h"
#include "tally/tally.h"

namespace {

// The line of a failure: what failed, on which file, and why: |failure|
// when given, else the text of |error| when not 0.
ExitStatus report_failure(OutputStream& diagnostic, ExitStatus status, const char* what,
                          const char* name, int error, const char* failure = nullptr) {
  diagnostic.write("quarn: ");
  diagnostic.write(what);
  if (name != nullptr) {
    diagnostic.write(" ");
    diagnostic.write(name);
  }
  // The parts after |what| are optional: with a null name, no failure text and error 0 the line is
  // just "quarn: out of memory".
  if (failure != nullptr) {
    diagnostic.write(": ");
    diagnostic.write(failure);
  } else if (error != 0) {
    diagnostic.write(": ");
    diagnostic.write(std::strerror(error));
  }
  diagnostic.end_line();
  return status;
}

ExitStatus out_of_memory(OutputStream& diagnostic) {
  return report_failure(diagnostic, ExitStatus::kLogReportOrMemoryFailure, "out of memory",
                        nullptr, 0);
}

// Fills |list| from the area list file; returns kContinueRun or the status
// that ends the run.
StepResult take_area_list_step(const char* name, TallyList& list, OutputStream& diagnostic) {
  if (run_settings.debug_trace) {
    diagnostic.write("Reading ");
    diagnostic.write(name);
    diagnostic.end_line();
  }
  File file = open_file(name, diagnostic);
  // open_file() has already written its line, so only the status is left to give.
  if (!file.is_open()) return ExitStatus::kAreaListFailure;
  const AreaListResult result = read_area_list(file.fd(), list, diagnostic);
  // Closed as soon as it has been read: the list is not kept open for the scan.
  close_file(file);
  switch (result.status) {
    case AreaListStatus::kRead:
      return kContinueRun;
    case AreaListStatus::kNoAreas:
      return ExitStatus::kAreaListFailure;
    case AreaListStatus::kReadError:
      return report_failure(diagnostic, ExitStatus::kAreaListFailure, "cannot read", name,
                            result.read_errno);
    case AreaListStatus::kCompressed:
      diagnostic.write("quarn: cannot read ");
      diagnostic.write(name);
      diagnostic.write(": ");
      diagnostic.write(format_name(result.format));
      diagnostic.write(" data; the area list is read as plain text");
      diagnostic.end_line();
      return ExitStatus::kAreaListFailure;
    case AreaListStatus::kOutOfMemory:
      return out_of_memory(diagnostic);
  }
  // The switch has no default, so a compiler can warn when a new status is not handled; this
  // return covers a value that matches no case.
  return ExitStatus::kAreaListFailure;
}

}  // namespace

ExitStatus run(int argc, const char* const* argv, Streams& streams, const ScanSizing& sizing) {
  OutputStream& diagnostic = streams.diagnostic;
  CommandLine command_line;
  StepResult status = parse_command_line(argc, argv, &command_line, diagnostic);
  if (status != kContinueRun) return *status;

  // Built only after the parse, so a usage error allocates no list. A failed allocation shows in
  // allocated() and must be tested before the list is used.
  TallyList list;
  if (!list.allocated()) return out_of_memory(diagnostic);
  if (command_line.area_list_name != nullptr) {
    status = take_area_list_step(command_line.area_list_name, list, diagnostic);
    if (status != kContinueRun) return *status;
  }

  // Without a log name the empty string is opened, so the run ends through the ordinary open
  // failure below; a null pointer could not be written or opened.
  const char* log_name = command_line.log_file_name != nullptr ? command_line.log_file_name : "";
  if (run_settings.debug_trace) {
    diagnostic.write("Analyzing ");
    diagnostic.write(log_name);
    diagnostic.end_line();
  }
  File log = open_file(log_name, diagnostic);
  if (!log.is_open()) return ExitStatus::kLogReportOrMemoryFailure;

  const ScanResult scan = scan_log_file(log.fd(), list, diagnostic, sizing);
  if (scan.status == ScanStatus::kReadError) {
    return report_failure(diagnostic, ExitStatus::kLogReportOrMemoryFailure, "cannot read",
                          log_name, scan.read_errno, scan.read_failure);
  }
  if (scan.status == ScanStatus::kOutOfMemory) return out_of_memory(diagnostic);

  const std::int64_t areas_reported = traverse(list, streams.result, scan.threads);
  const std::int64_t nodes_deleted = deltree(list, diagnostic);
  if (nodes_deleted != areas_reported) {
    diagnostic.write("Traverse was ");
    diagnostic.write_number(areas_reported);
    diagnostic.write(" and deltree was ");
    diagnostic.write_number(nodes_deleted);
    diagnostic.write(" ???");
    diagnostic.end_line();
  }
  // The early returns above leave this to the destructor of |log|.
  close_file(log);

  // The report is only complete once it has reached the descriptor.
  streams.result.flush();
  if (streams.result.failed()) {
    return report_failure(diagnostic, ExitStatus::kLogReportOrMemoryFailure,
                          "cannot write the report", nullptr, streams.result.error());
  }
  return ExitStatus::kSuccess;
}

#ifdef _WIN32
ExitStatus run(const Utf8Arguments& arguments, Streams& streams, const ScanSizing& sizing) {
  // Null values mean the arguments could not be converted for lack of memory, so the run ends
  // before anything is parsed.
  if (arguments.values() == nullptr) return out_of_memory(streams.diagnostic);
  return run(arguments.count(), arguments.values(), streams, sizing);
}
#endif
