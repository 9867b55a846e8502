#ifndef QUARN_RUN_EXIT_STATUS_H_
#define QUARN_RUN_EXIT_STATUS_H_

// The exit statuses of quarn. Scripts tell the outcomes of a run apart by
// them, so their values never change; the run step alone chooses one.

#include <optional>

enum class ExitStatus : int {
  // The report was written in full.
  kSuccess = 0,
  // The log, the report or memory failed: the log file cannot be opened or
  // read, the report cannot be written, or memory ran out (in any step).
  kLogReportOrMemoryFailure = 1,
  // A command-line error, or the usage message was asked for.
  kUsage = 2,
  // The area list file cannot be opened or read, or names no area.
  kAreaListFailure = 3,
};

// What the process ends with.
constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

// What a step of the run gives: no status while the run goes on, else the
// status that ends it.
using StepResult = std::optional<ExitStatus>;
inline constexpr StepResult kContinueRun = std::nullopt;

#endif  // QUARN_RUN_EXIT_STATUS_H_
