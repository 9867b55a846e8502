#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "failing_new.h"
#include "run/run.h"
#include "tally/tally.h"
#include "test_support.h"
#include "utf16_text.h"

namespace {

using quarn_test::CapturedStreams;
using quarn_test::Failing;
using quarn_test::FailingAllocations;
using quarn_test::TempFile;

// Chunks of 64 bytes on eight threads, and the report on them from eight
// areas on: every allocation of the threaded scan and report is made.
constexpr ScanSizing kSmallShares{1, 64, 64, 64, 8, 1};

struct Outcome {
  int status = -1;
  bool threw = false;
  bool failed_any = false;
  std::string result;
  std::string diagnostic;
};

Outcome run_failing_after(std::size_t succeeding, Failing failing,
                          const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quarn"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // As a process starts: a run sets both.
  run_settings = RunSettings{};
  max_name_length = 0;
  Outcome outcome;
  CapturedStreams io;
  {
    // Nothing here allocates but the run: a failed check would.
    FailingAllocations failures(succeeding, failing);
    try {
      outcome.status =
          exit_code(run(static_cast<int>(argv.size() - 1), argv.data(), *io.streams, kSmallShares));
    } catch (...) {
      outcome.threw = true;
    }
    outcome.failed_any = failures.failed_any();
  }
  io.streams->result.flush();
  io.streams->diagnostic.flush();
  outcome.result = io.result();
  outcome.diagnostic = io.diagnostic();
  return outcome;
}

class RunOutOfMemoryTest : public quarn_test::QuarnTest {};

// Whichever allocation of a run fails, the run either gives the report of a
// run without failures (the threads fall back on one pass) or ends with the
// one line and status 1; it never throws.
TEST_F(RunOutOfMemoryTest, EveryFailedAllocationIsOneLineAndStatus1) {
  std::string log;
  for (int i = 0; i < 300; ++i) {
    log += "0000" + std::to_string(i) + " " + std::to_string(i % 7) + " new messages in AREA" +
           std::to_string(i * 37 % 41) + "\n";
  }
  TempFile log_file(log);
  const std::string area_names = "AREA3\nAREA40\nAREA0\n";
  TempFile areas(area_names);
  // Both in UTF-16, as PowerShell writes them: converted on their way in.
  TempFile utf16_log(utf16_le(log));
  TempFile utf16_areas(utf16_le(area_names));
  struct Run {
    std::vector<std::string> arguments;
    // The run allocates more than this: not a sweep of nothing. The
    // threads and the report on them allocate most; a UTF-16 log is read
    // in one pass, by its converter and the thread ahead of the scan.
    std::size_t allocations;
  };
  const std::vector<Run> runs = {
      {{log_file.path(), "-t"}, 10},
      {{"-a" + areas.path(), log_file.path(), "-r", "-t"}, 10},
      {{"-a" + utf16_areas.path(), utf16_log.path(), "-t"}, 5},
  };
  for (const Run& run : runs) {
    const std::vector<std::string>& arguments = run.arguments;
    for (const Failing failing : {Failing::kFromThenOn, Failing::kThatOneAlone}) {
      const std::string what =
          arguments[0] + (failing == Failing::kFromThenOn ? ", from then on" : ", that one alone");
      const Outcome whole = run_failing_after(SIZE_MAX, failing, arguments);
      ASSERT_EQ(0, whole.status) << what;
      ASSERT_EQ("", whole.diagnostic) << what;
      std::size_t failed_runs = 0;
      for (std::size_t succeeding = 0;; ++succeeding) {
        const Outcome outcome = run_failing_after(succeeding, failing, arguments);
        ASSERT_FALSE(outcome.threw) << what << ": allocation " << succeeding << " failed";
        if (!outcome.failed_any) {
          EXPECT_EQ(0, outcome.status) << what;
          EXPECT_EQ(whole.result, outcome.result) << what;
          break;
        }
        ++failed_runs;
        if (outcome.status == 0) {
          EXPECT_EQ(whole.result, outcome.result) << what << ": allocation " << succeeding;
          EXPECT_EQ("", outcome.diagnostic) << what << ": allocation " << succeeding;
        } else {
          EXPECT_EQ(1, outcome.status) << what << ": allocation " << succeeding;
          EXPECT_EQ("", outcome.result) << what << ": allocation " << succeeding;
          EXPECT_EQ("quarn: out of memory\n", outcome.diagnostic)
              << what << ": allocation " << succeeding;
        }
      }
      EXPECT_GT(failed_runs, run.allocations) << what;
    }
  }
}

}  // namespace
