// The area list file: the -a option, the names it gives, and every way it
// ends a run.

#include "e2e_case.h"

using namespace std::string_literals;

namespace {

// What sample.log gives with areas.lst. The names are filled with dots to the longest one plus
// two: NET.UNUSED has 10 characters, so each count follows a field of 12 and a space, and
// NET.STAFF gets three dots. LOCAL shows that a sum may be negative, and NET.UNUSED that a listed
// area is reported even with nothing counted. The counts add up to 4 - 1 + 0 = 3, the total that
// the -t case appends. The CRLF case expects this same text, so a change here affects it too.
const char kSampleListReport[] =
    "NET.STAFF... 4\n"
    "LOCAL....... -1\n"
    "NET.UNUSED.. 0\n";

// Listed areas, unlisted ones with counts and with 0, and a listed name in
// other letter case.
const char kUnlistedLog[] =
    "000001 3 new messages in A\n"
    "000002 4 new messages in CCCCCC\n"
    "000003 0 new messages in B\n"
    "000004 0 new messages in DD\n"
    "000005 2 new messages in alpha\n";

// The trace of reading areas.lst, which names LOCAL twice: four names go in and three areas come
// out. Every name enters with a count of 0. The first one starts the list, a new one is appended,
// and a repeated one adds 0 to the entry it already has, hence 0+0. The case that uses it goes on
// to a missing log, which shows that the whole list is read before the log is opened. Text is
// appended to this array with an s literal, because two character arrays cannot be added.
const char kAreaListTrace[] =
    "Reading areas.lst\n"
    "add_entry(NET.STAFF,0)\nNew list\n"
    "add_entry(LOCAL,0)\nNew entry 0\n"
    "add_entry(NET.UNUSED,0)\nNew entry 0\n"
    "add_entry(LOCAL,0)\nOld entry 0+0\n";

}  // namespace

// Each entry gives a name, the arguments, the files, the exit status and the expected texts. The
// name becomes a GoogleTest parameter name, so it must be unique across the whole table, not just
// here, and hold only letters, digits and underscores. A case runs in a directory of its own with
// just the files it lists, so a missing file is made by leaving it out. In the compressed runs a
// file is taken for the log when an argument equals its name; one named through -a stays plain
// text. Write the log's name the same way in both places.
std::vector<E2eCase> area_list_cases() {
  // A fixture's contents are loaded when a case runs, not when this table is built, and an empty
  // or unreadable fixture fails the case. Cases that expect a usage message or a missing area list
  // still supply this log, so that nothing but the option under test can be what ends the run.
  const CaseFile sample = fixture_file("sample.log");
  // Several of the status 2 cases supply this list although it must not be read. In
  // trace_and_help_after_area_list the file exists and -D is on, so a Reading line would appear if
  // the list were opened before the command line had been parsed to its end. The two-option case
  // names other.lst without supplying it, and still expects status 2, not the 3 of a list that
  // cannot be opened.
  const CaseFile areas = fixture_file("areas.lst");
  // An empty log has to be inline, since the runner rejects a fixture without contents. It serves
  // the cases that look only at how names are cut out of the area list: with nothing to count,
  // every area read from the list is reported with 0, and the report shows just the names and
  // their order.
  const CaseFile empty_log = inline_file("x.log", "");
  // With B and A listed, the 3 for A is counted, CCCCCC and alpha are dropped because they are
  // unlisted and not 0, and DD gets in with its 0. The report is then B 0, A 3, DD 0, a total of 3
  // in 3 areas. The dropped CCCCCC does not widen the name column, which stays at DD plus two
  // dots. The scan still reports 5 entries, since it counts the lines it found, not the areas
  // kept. With only ALPHA listed, A is dropped too, and alpha does not match it.
  const CaseFile unlisted_log = inline_file("x.log", kUnlistedLog);
  // The trace of the scan of that log, after an area list that holds B and A.
  const std::string unlisted_scan_trace =
      "Analyzing x.log\n"
      "starting scan\n"
      "add_entry(A,3)\nOld entry 0+3\n"
      "add_entry(CCCCCC,4)\nNot added\n"
      "add_entry(B,0)\nOld entry 0+0\n"
      "add_entry(DD,0)\nNew entry 0\n"
      "add_entry(alpha,2)\nNot added\n"
      "scan done, found 5 entries\n";
  // A traced case takes three pieces: the trace up to the end of the scan, the report, and the
  // Deleting lines, which follow the report's order. Some literals are split after \x1A because a
  // hex escape would swallow a following A or C. Those with a NUL inside need the s suffix, or
  // they would end at the NUL. In the long line case 508 blanks and AB make 510 characters, where
  // the line is cut; CD then counts as the next line's name, and the log's ABCD matches neither.
  return {
      {"area_list_fixture", {"-aareas.lst", "sample.log"}, {sample, areas}, 0, kSampleListReport,
       ""},
      {"upper_case_area_list_option", {"sample.log", "-Aareas.lst", "-t"}, {sample, areas}, 0,
       kSampleListReport + "\nTotal 3 messages in 3 areas\n"s, ""},
      {"crlf_area_list_and_log", {"-aareas_crlf.lst", "sample_crlf.log"},
       {fixture_file("sample_crlf.log"), fixture_file("areas_crlf.lst")}, 0, kSampleListReport,
       ""},
      {"area_list_right_aligned", {"-r", "-aareas.lst", "sample.log"}, {sample, areas}, 0,
       "        4 NET.STAFF\n       -1 LOCAL\n        0 NET.UNUSED\n", ""},

      // Status 2: the option used wrongly.
      {"area_list_option_alone", {"-a", "sample.log"}, {sample}, 2, "", kUsageMessage},
      {"upper_case_area_list_option_alone", {"sample.log", "-A"}, {sample}, 2, "",
       kUsageMessage},
      {"area_list_option_never_takes_next_argument", {"-a", "areas.lst", "sample.log"},
       {sample, areas}, 2, "", kUsageMessage},
      {"two_area_list_options", {"-aareas.lst", "-aother.lst", "sample.log"}, {sample, areas}, 2,
       "", kUsageMessage},
      {"same_area_list_option_twice", {"-aareas.lst", "-Aareas.lst", "sample.log"},
       {sample, areas}, 2, "", kUsageMessage},
      {"area_list_option_then_bare_option", {"-aareas.lst", "-a", "sample.log"}, {sample, areas},
       2, "", kUsageMessage},
      // The file is read only once the whole command line has been parsed.
      {"help_after_missing_area_list", {"-amissing.lst", "sample.log", "-h"}, {sample}, 2, "",
       kUsageMessage},
      {"invalid_after_missing_area_list", {"-amissing.lst", "-x"}, {}, 2, "",
       invalid_argument_lines("-x")},
      {"trace_and_invalid_after_missing_area_list", {"-amissing.lst", "-D", "x.log", "-x"},
       {inline_file("x.log", "000001 5 new messages in ABC\n")}, 2, "",
       invalid_argument_lines("-x")},
      {"second_log_after_missing_area_list", {"-amissing.lst", "a.log", "b.log"}, {}, 2, "",
       kUsageMessage},
      {"trace_and_help_after_area_list", {"-D", "-aareas.lst", "-?"}, {areas}, 2, "",
       kUsageMessage},

      // Status 3: the file cannot be opened or names no area.
      {"missing_area_list", {"-amissing.lst", "sample.log"}, {sample}, 3, "",
       "Unable to open missing.lst\n"},
      {"missing_area_list_traced", {"sample.log", "-D", "-amissing.lst"}, {sample}, 3, "",
       "Reading missing.lst\nUnable to open missing.lst\n"},
      {"missing_area_list_and_missing_log", {"-amissing.lst", "missing.log"}, {}, 3, "",
       "Unable to open missing.lst\n"},
      {"empty_area_list", {"-aempty.lst", "sample.log"}, {sample, inline_file("empty.lst", "")},
       3, "", ""},
      {"empty_area_list_traced", {"-D", "-aempty.lst", "sample.log"},
       {sample, inline_file("empty.lst", "")}, 3, "", "Reading empty.lst\n"},
      {"blank_area_list", {"-D", "-ablank.lst", "sample.log"},
       {sample, inline_file("blank.lst", " \n\t\n\r\n\n\x01\x02 \x1F\n   ")}, 3, "",
       "Reading blank.lst\n"},
      {"area_list_starting_with_ctrl_z", {"-D", "-az.lst", "sample.log"},
       {sample, inline_file("z.lst", "\x1A" "ALPHA\n")}, 3, "", "Reading z.lst\n"},
      {"area_list_of_nul_lines", {"-anul.lst", "sample.log"},
       {sample, inline_file("nul.lst", "\0ALPHA\n\0\n"s)}, 3, "", ""},

      // Status 1 after a usable area list.
      {"area_list_then_missing_log", {"-D", "-aareas.lst", "missing.log"}, {areas}, 1, "",
       kAreaListTrace + "Analyzing missing.log\nUnable to open missing.log\n"s},
      {"area_list_then_missing_log_untraced", {"-al.lst", "missing.log"},
       {inline_file("l.lst", "ABC\n")}, 1, "", "Unable to open missing.log\n"},
      {"area_list_without_log_name", {"-aareas.lst"}, {areas}, 1, "", "Unable to open \n"},

      // The names of the file.
      {"first_word_of_each_line", {"-al.lst", "x.log"},
       {inline_file("l.lst", "\x01\x02" "ALPHA\x1FREST\n  \tBETA GAMMA\n"),
        inline_file("x.log",
                    "17:05 1 new messages in ALPHA\n"
                    "17:05 2 new messages in GAMMA\n"
                    "17:05 4 new messages in BETA\n"
                    "17:05 8 new messages in REST\n")},
       0, "ALPHA.. 1\nBETA... 4\n", ""},
      traced_case("name_listed_twice", {"-D", "-al.lst", "x.log"},
                  {inline_file("l.lst", "ALPHA\nBETA\nALPHA\n"),
                   inline_file("x.log",
                               "17:05 3 new messages in BETA\n17:05 1 new messages in ALPHA\n")},
                  0,
                  {"Reading l.lst\n"
                   "add_entry(ALPHA,0)\nNew list\n"
                   "add_entry(BETA,0)\nNew entry 0\n"
                   "add_entry(ALPHA,0)\nOld entry 0+0\n"
                   "Analyzing x.log\nstarting scan\n"
                   "add_entry(BETA,3)\nOld entry 0+3\n"
                   "add_entry(ALPHA,1)\nOld entry 0+1\n"
                   "scan done, found 2 entries\n",
                   "ALPHA.. 1\nBETA... 3\n", "Deleting ALPHA\nDeleting BETA\n"}),
      traced_case("letter_case_matters", {"-D", "-al.lst", "x.log"},
                  {inline_file("l.lst", "alpha\n"),
                   inline_file("x.log", "17:05 5 new messages in ALPHA\n")},
                  0,
                  {"Reading l.lst\nadd_entry(alpha,0)\nNew list\n"
                   "Analyzing x.log\nstarting scan\nadd_entry(ALPHA,5)\nNot added\n"
                   "scan done, found 1 entries\n",
                   "alpha.. 0\n", "Deleting alpha\n"}),
      // A count of 0 lets an unlisted area in; from then on it counts.
      traced_case("zero_count_adds_unlisted_area", {"-al.lst", "-D", "x.log"},
                  {inline_file("l.lst", "ALPHA\n"),
                   inline_file("x.log",
                               "17:05 0 new messages in ZERO\n"
                               "17:05 3 new messages in ZERO\n"
                               "17:05 -2 new messages in OTHER\n"
                               "17:05 0 new messages in OTHER\n")},
                  0,
                  {"Reading l.lst\nadd_entry(ALPHA,0)\nNew list\n"
                   "Analyzing x.log\nstarting scan\n"
                   "add_entry(ZERO,0)\nNew entry 0\n"
                   "add_entry(ZERO,3)\nOld entry 0+3\n"
                   "add_entry(OTHER,-2)\nNot added\n"
                   "add_entry(OTHER,0)\nNew entry 0\n"
                   "scan done, found 4 entries\n",
                   "ALPHA.. 0\nZERO... 3\nOTHER.. 0\n",
                   "Deleting ALPHA\nDeleting ZERO\nDeleting OTHER\n"}),
      {"dropped_name_leaves_width", {"-al.lst", "x.log"},
       {inline_file("l.lst", "AB\n"),
        inline_file("x.log", "17:05 5 new messages in VERYLONGNAME\n")},
       0, "AB.. 0\n", ""},
      {"dropped_empty_name", {"-al.lst", "x.log", "-t"},
       {inline_file("l.lst", "AB\n"), inline_file("x.log", "17:05 5 new messages in\n")}, 0,
       "AB.. 0\n\nTotal 0 messages in 1 areas\n", ""},
      {"long_area_list_line_gives_two_names", {"-al.lst", "x.log"},
       {inline_file("l.lst", std::string(508, ' ') + "ABCD\n"),
        inline_file("x.log",
                    "17:05 1 new messages in ABCD\n"
                    "17:05 2 new messages in CD\n"
                    "17:05 4 new messages in AB\n")},
       0, "AB.. 4\nCD.. 2\n", ""},
      {"nul_ends_area_list_name", {"-al.lst", "x.log"},
       {inline_file("l.lst", "AB\0CD\nEF\n"s),
        inline_file("x.log", "17:05 1 new messages in AB\n17:05 2 new messages in CD\n")},
       0, "AB.. 1\nEF.. 0\n", ""},
      {"ctrl_z_in_area_list", {"-al.lst", "x.log"},
       {inline_file("l.lst", "AB\x1A" "CD\nEF\n\x1A" "GH\n"), empty_log}, 0,
       "AB.. 0\nCD.. 0\nEF.. 0\n", ""},
      {"carriage_returns_in_area_list", {"-al.lst", "x.log"},
       {inline_file("l.lst", "AL\r\rPHA\r\nBE\rTA\r\n"), empty_log}, 0, "AL.... 0\nBETA.. 0\n",
       ""},
      {"high_bytes_in_area_list", {"-al.lst", "x.log"},
       {inline_file("l.lst", "\xC3\xA9t\xC3\xA9\n\x7F\n"),
        inline_file("x.log", "17:05 3 new messages in \xC3\xA9t\xC3\xA9\n")},
       0, "\xC3\xA9t\xC3\xA9.. 3\n\x7F...... 0\n", ""},
      {"area_list_last_line_without_line_feed", {"-al.lst", "x.log"},
       {inline_file("l.lst", "ALPHA\nBETA"), empty_log}, 0, "ALPHA.. 0\nBETA... 0\n", ""},

      // The report: the listed areas in file order, then the unlisted ones
      // that came with a count of 0.
      {"listed_then_unlisted_zero_counts", {"-al.lst", "x.log"},
       {inline_file("l.lst", "B\nA\n"), unlisted_log}, 0, "B... 0\nA... 3\nDD.. 0\n", ""},
      {"upper_case_area_list_option_with_totals", {"x.log", "-Al.lst", "-t"},
       {inline_file("l.lst", "B\nA\n"), unlisted_log}, 0,
       "B... 0\nA... 3\nDD.. 0\n\nTotal 3 messages in 3 areas\n", ""},
      {"listed_name_in_other_letter_case", {"-al.lst", "x.log"},
       {inline_file("l.lst", "ALPHA\n"), unlisted_log}, 0, "ALPHA.. 0\nB...... 0\nDD..... 0\n",
       ""},
      traced_case("trace_of_area_list_words_and_repeats", {"-D", "-al.lst", "x.log"},
                  {inline_file("l.lst", "B\n  A second word\r\nB\n"), unlisted_log}, 0,
                  {"Reading l.lst\n"
                   "add_entry(B,0)\nNew list\n"
                   "add_entry(A,0)\nNew entry 0\n"
                   "add_entry(B,0)\nOld entry 0+0\n" +
                       unlisted_scan_trace,
                   "B... 0\nA... 3\nDD.. 0\n", "Deleting B\nDeleting A\nDeleting DD\n"}),
      traced_case("trace_of_unlisted_zero_counts_with_totals", {"-D", "-t", "-al.lst", "x.log"},
                  {inline_file("l.lst", "B\nA\n"), unlisted_log}, 0,
                  {"Reading l.lst\n"
                   "add_entry(B,0)\nNew list\n"
                   "add_entry(A,0)\nNew entry 0\n" +
                       unlisted_scan_trace,
                   "B... 0\nA... 3\nDD.. 0\n\nTotal 3 messages in 3 areas\n",
                   "Deleting B\nDeleting A\nDeleting DD\n"}),
  };
}
