/*
 * Turns the argument vector into a CommandLine and the switches in run_settings.
 * parse_command_line() hands each dashed argument to parse_option() and keeps the first other one
 * as the log name. A result other than kContinueRun ends the loop at once, and whatever earlier
 * arguments had set stays set.
 */
#include "run/command_line.h"

#include "base/output_stream.h"
#include "base/run_settings.h"

namespace {

constexpr const char* kBanner = "Vuzoro v0.2";
// The line feed that opens it ends the banner.
constexpr const char* kUsageText = "\n\rUsage: quarn logfile [-aArealist] [-t] [-r] [-D]";

ExitStatus usage_error(OutputStream& diagnostic) {
  write_usage_message(diagnostic);
  return ExitStatus::kUsage;
}

// Quotes the whole argument, not just its letter, and leaves out the banner that usage_error()
// writes.
ExitStatus invalid_argument(OutputStream& diagnostic, const char* argument) {
  diagnostic.write("Invalid argument ");
  diagnostic.write(argument);
  diagnostic.end_line();
  diagnostic.write(kUsageText);
  diagnostic.end_line();
  return ExitStatus::kUsage;
}

// Handles one option argument; returns kContinueRun or the status that ends the run.
StepResult parse_option(const char* argument, CommandLine* command_line, OutputStream& diagnostic) {
  // A lone dash has the terminating NUL here, which matches no option and ends in the default
  // case.
  switch (argument[1]) {
    case 'a':
    case 'A':
      // The name is attached; the next argument is never taken as one.
      if (command_line->area_list_name != nullptr || argument[2] == '\0') {
        // Refused before anything is changed: a bare -a, or a second list even if it has the same
        // name.
        return usage_error(diagnostic);
      }
      run_settings.area_filter = true;
      command_line->area_list_name = argument + 2;
      return kContinueRun;
    case 't':
    case 'T':
      run_settings.show_totals = true;
      return kContinueRun;
    case 'r':
    case 'R':
      run_settings.right_layout = true;
      return kContinueRun;
    case 'D':
      run_settings.debug_trace = true;
      return kContinueRun;
    case 'h':
    case 'H':
    case '?':
      return usage_error(diagnostic);
    default:
      return invalid_argument(diagnostic, argument);
  }
}

}  // namespace

void write_usage_message(OutputStream& diagnostic) {
  diagnostic.write(kBanner);
  diagnostic.write(kUsageText);
  diagnostic.end_line();
}

StepResult parse_command_line(int argc, const char* const* argv, CommandLine* command_line,
                       OutputStream& diagnostic) {
  if (argc < 2) return usage_error(diagnostic);
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] == '-') {
      const StepResult status = parse_option(argument, command_line, diagnostic);
      if (status != kContinueRun) return status;
    } else if (command_line->log_file_name != nullptr) {
      return usage_error(diagnostic);
    } else {
      // The test is for null, not for an empty name, so an empty argument also uses up the one
      // place for a log name.
      command_line->log_file_name = argument;
    }
  }
  return kContinueRun;
}
