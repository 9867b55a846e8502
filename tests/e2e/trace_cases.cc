// The -D trace over a whole run, and where the report falls among its lines
// when both streams share one descriptor.

#include <string>

#include "e2e_case.h"
#include "generated_log.h"

namespace {

// Each add_entry line is followed by its outcome: the first area starts the list, a new name shows
// its count, and a known name shows its total so far plus the new count. NET.GENERAL thus goes
// 12+7 to 19, and LOCAL 0+-1 to -1. The closing line counts the six matching log lines, not the
// three areas.
const std::string kSampleScanTrace =
    "Analyzing sample.log\n"
    "starting scan\n"
    "add_entry(NET.GENERAL,12)\nNew list\n"
    "add_entry(NET.STAFF,3)\nNew entry 3\n"
    "add_entry(LOCAL,0)\nNew entry 0\n"
    "add_entry(NET.GENERAL,7)\nOld entry 12+7\n"
    "add_entry(LOCAL,-1)\nOld entry 0+-1\n"
    "add_entry(NET.STAFF,1)\nOld entry 3+1\n"
    "scan done, found 6 entries\n";
// Comes after the report, in the order in which the areas were first met, not sorted.
const std::string kSampleDeleting =
    "Deleting NET.GENERAL\nDeleting NET.STAFF\nDeleting LOCAL\n";

// The area list goes through the same add_entry step as the log, with a count of 0, so its second
// LOCAL shows as 0+0 and makes no second entry. NET.GENERAL is not listed: both its lines are
// refused, yet they still count among the 6 entries found.
const std::string kFilteredTrace =
    "Reading areas.lst\n"
    "add_entry(NET.STAFF,0)\nNew list\n"
    "add_entry(LOCAL,0)\nNew entry 0\n"
    "add_entry(NET.UNUSED,0)\nNew entry 0\n"
    "add_entry(LOCAL,0)\nOld entry 0+0\n"
    "Analyzing sample.log\n"
    "starting scan\n"
    "add_entry(NET.GENERAL,12)\nNot added\n"
    "add_entry(NET.STAFF,3)\nOld entry 0+3\n"
    "add_entry(LOCAL,0)\nOld entry 0+0\n"
    "add_entry(NET.GENERAL,7)\nNot added\n"
    "add_entry(LOCAL,-1)\nOld entry 0+-1\n"
    "add_entry(NET.STAFF,1)\nOld entry 3+1\n"
    "scan done, found 6 entries\n";
// With -r the count comes first, right-aligned in nine columns. NET.UNUSED has no log line but
// keeps its listed 0 and counts as an area: 4 - 1 + 0 = 3 messages in 3 areas.
const std::string kFilteredReport =
    "        4 NET.STAFF\n"
    "       -1 LOCAL\n"
    "        0 NET.UNUSED\n"
    "\n"
    "Total 3 messages in 3 areas\n";
// NET.GENERAL is absent because a refused area has no entry to delete.
const std::string kFilteredDeleting =
    "Deleting NET.STAFF\nDeleting LOCAL\nDeleting NET.UNUSED\n";

// Used with a list of ALPHA and BETA, and without a list. With it, GAMMA's 4 is refused but
// DELTA's 0 is accepted although unlisted; without it, both become entries. ALPHA ends at 17 - 2 =
// 15 either way.
const std::string kMixedLog =
    "17:05 17 new messages in ALPHA\n"
    "17:06 4 new messages in GAMMA\n"
    "17:07 0 new messages in DELTA\n"
    "17:08 -2 new messages in ALPHA\n";

// More areas than the scan looks up one line at a time: from the 4097th area
// on, lines are added in batches, and the last batch, cut short by the end
// of the log, is added (and traced) before the scan's closing line.
E2eCase trace_past_the_batch_threshold() {
  // Must exceed 4096 for new areas to reach the batches: 5000 leaves 904 first-time lines past the
  // threshold.
  constexpr std::size_t kAreas = 5000;
  // 904 + 45 = 949 = 29 * 32 + 21. A sum divisible by 32 would leave no short last batch, so
  // change the two constants together.
  constexpr std::size_t kRepeated = 45;  // leaves 949 batched lines: 29 batches and 21 more
  std::string log;
  TracedOutput output{"Analyzing x.log\nstarting scan\n", "", ""};
  for (std::size_t i = 0; i < kAreas; ++i) {
    const std::string name = generated_area_name(i);
    log += "17:05 1 new messages in " + name + "\n";
    output.before += "add_entry(" + name + ",1)\n" + (i == 0 ? "New list\n" : "New entry 1\n");
  }
  // These are the earliest areas, entered long before the batches began, so each line must find
  // the old total 1 and add 2.
  for (std::size_t i = 0; i < kRepeated; ++i) {
    const std::string name = generated_area_name(i);
    log += "17:05 2 new messages in " + name + "\n";
    output.before += "add_entry(" + name + ",2)\nOld entry 1+2\n";
  }
  output.before += "scan done, found " + std::to_string(kAreas + kRepeated) + " entries\n";
  for (std::size_t i = 0; i < kAreas; ++i) {
    const std::string name = generated_area_name(i);
    // Two dots follow the longest name, so this fixed text holds only while the generated names
    // are equally long.
    output.report += name + (i < kRepeated ? ".. 3\n" : ".. 1\n");
    output.after += "Deleting " + name + "\n";
  }
  return traced_case("trace_past_the_batch_threshold", {"-D", "x.log"},
                     {inline_file("x.log", log)}, 0, output);
}

}  // namespace

#ifdef _WIN32
const std::string kDirectoryAsLogEnd = "Unable to open .\n";
#else
// Opening a directory for reading succeeds here and the read fails, so the scan's own lines come
// before the error.
const std::string kDirectoryAsLogEnd =
    "starting scan\nscan done, found 0 entries\nquarn: cannot read .: Is a directory\n";
#endif

// Runs with a report go through traced_case, which takes the trace before it, the report and the
// trace after it. The two directory cases are written out directly: they end with status 1 and
// have no report to place.
std::vector<E2eCase> trace_cases() {
  const CaseFile sample = fixture_file("sample.log");
  const CaseFile areas = fixture_file("areas.lst");
  return {
      traced_case("trace_of_a_whole_run", {"-D", "sample.log", "-t"}, {sample}, 0,
                  {kSampleScanTrace, kSampleReport, kSampleDeleting}),
      traced_case("trace_of_a_filtered_run", {"-D", "-aareas.lst", "sample.log", "-t", "-r"},
                  {sample, areas}, 0, {kFilteredTrace, kFilteredReport, kFilteredDeleting}),
      // -D last on the command line still traces the area list step.
      traced_case("trace_option_last", {"sample.log", "-r", "-aareas.lst", "-t", "-D"},
                  {sample, areas}, 0, {kFilteredTrace, kFilteredReport, kFilteredDeleting}),
      traced_case("trace_of_every_add_entry_outcome", {"-D", "-al.lst", "x.log"},
                  {inline_file("l.lst", "ALPHA\nBETA\n"), inline_file("x.log", kMixedLog)}, 0,
                  {"Reading l.lst\n"
                   "add_entry(ALPHA,0)\nNew list\n"
                   "add_entry(BETA,0)\nNew entry 0\n"
                   "Analyzing x.log\n"
                   "starting scan\n"
                   "add_entry(ALPHA,17)\nOld entry 0+17\n"
                   "add_entry(GAMMA,4)\nNot added\n"
                   "add_entry(DELTA,0)\nNew entry 0\n"
                   "add_entry(ALPHA,-2)\nOld entry 17+-2\n"
                   "scan done, found 4 entries\n",
                   "ALPHA.. 15\nBETA... 0\nDELTA.. 0\n",
                   "Deleting ALPHA\nDeleting BETA\nDeleting DELTA\n"}),
      traced_case("trace_without_area_list", {"x.log", "-D"}, {inline_file("x.log", kMixedLog)},
                  0,
                  {"Analyzing x.log\n"
                   "starting scan\n"
                   "add_entry(ALPHA,17)\nNew list\n"
                   "add_entry(GAMMA,4)\nNew entry 4\n"
                   "add_entry(DELTA,0)\nNew entry 0\n"
                   "add_entry(ALPHA,-2)\nOld entry 17+-2\n"
                   "scan done, found 4 entries\n",
                   "ALPHA.. 15\nGAMMA.. 4\nDELTA.. 0\n",
                   "Deleting ALPHA\nDeleting GAMMA\nDeleting DELTA\n"}),
      // A log that cannot be read ends the scan as its end would: the scan's
      // closing line comes before the failure, and no report is written.
      // Windows refuses to open a directory at all.
      {"trace_of_a_directory_as_log", {"-D", "-t", "."}, {}, 1, "",
       "Analyzing .\n" + kDirectoryAsLogEnd},
      {"trace_of_a_directory_as_log_after_area_list", {"-D", "-al.lst", "."},
       {inline_file("l.lst", "ALPHA\n")}, 1, "",
       "Reading l.lst\nadd_entry(ALPHA,0)\nNew list\n"
       "Analyzing .\n" + kDirectoryAsLogEnd},
      traced_case("trace_of_a_noisy_log", {"-D", "-t", "x.log"},
                  {inline_file("x.log",
                               "000001 5 new messages in ABC\n"
                               "000002 noise without the phrase\n"
                               "000003 100 new messages in LONGNAME trailing words\r\n"
                               "000004 20 new messages in LONGNAME\n")},
                  0,
                  {"Analyzing x.log\n"
                   "starting scan\n"
                   "add_entry(ABC,5)\nNew list\n"
                   "add_entry(LONGNAME,100)\nNew entry 100\n"
                   "add_entry(LONGNAME,20)\nOld entry 100+20\n"
                   "scan done, found 3 entries\n",
                   "ABC....... 5\nLONGNAME.. 120\n\nTotal 125 messages in 2 areas\n",
                   "Deleting ABC\nDeleting LONGNAME\n"}),
      traced_case("trace_of_empty_report_with_totals", {"-D", "-t", "x.log"},
                  {inline_file("x.log", "17:05 nothing\n")}, 0,
                  {"Analyzing x.log\nstarting scan\nscan done, found 0 entries\n",
                   kEmptyReport, ""}),
      trace_past_the_batch_threshold(),
  };
}
