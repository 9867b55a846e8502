// The command line: options, the log file name, and which argument ends a run.

#include "e2e_case.h"

namespace {

// A single entry, so the reports expected below show 5 messages in 1 area. A change of its count
// or name has to be carried into those texts and into alpha_trace.
const char kAlphaLog[] = "17:05 5 new messages in ALPHA\n";

}  // namespace

// Each row gives the case's name, its arguments, the files it needs, the exit status and the
// expected standard output and standard error. Status 2 goes with a usage or invalid-argument
// message, 1 with a log that cannot be opened and 0 with a report.
std::vector<E2eCase> command_line_cases() {
  const CaseFile a_log = inline_file("a.log", kAlphaLog);
  // Same content as a.log under another name, so that the case with two log names differs from the
  // one that repeats a name in nothing but the name.
  const CaseFile b_log = inline_file("b.log", kAlphaLog);
  // Shared by the two traced runs that succeed, so "-Debug" and a repeated "-D" are held to
  // exactly the same texts as each other.
  const TracedOutput alpha_trace{
      "Analyzing a.log\nstarting scan\nadd_entry(ALPHA,5)\nNew list\nscan done, found 1 entries\n",
      "ALPHA.. 5\n", "Deleting ALPHA\n"};
  // The order of arguments matters, and many rows come in pairs to pin it down: the first argument
  // that ends the run decides the message. "-x" before "-h" reports -x as invalid, while "-h"
  // before "-x" shows the usage; a second log name likewise wins over a later "-x" but loses to an
  // earlier one. An empty argument counts as a log name, so alone it fails to open with status 1,
  // and followed by a.log it is one name too many, with status 2.
  return {
      {"no_arguments", {}, {}, 2, "", kUsageMessage},
      {"help_lower_h", {"-h"}, {}, 2, "", kUsageMessage},
      {"help_upper_h", {"-H"}, {}, 2, "", kUsageMessage},
      {"help_question_mark", {"-?"}, {}, 2, "", kUsageMessage},
      {"help_word", {"-help"}, {}, 2, "", kUsageMessage},
      // Non-ASCII arguments reach quarn as their UTF-8 bytes: a name opens,
      // and a full-width letter after the dash is no option letter.
      {"utf8_log_name", {"\xe6\x97\xa5\xe6\x9c\xac.log", "-t"},
       {inline_file("\xe6\x97\xa5\xe6\x9c\xac.log", kAlphaLog)}, 0,
       "ALPHA.. 5\n\nTotal 5 messages in 1 areas\n", ""},
      {"full_width_letter_is_no_option", {"a.log", "-\xef\xbd\x94"}, {a_log}, 2, "",
       invalid_argument_lines("-\xef\xbd\x94")},
      {"help_after_log_and_options", {"a.log", "-t", "-r", "-h"}, {a_log}, 2, "", kUsageMessage},
      {"help_after_totals_prints_no_report", {"-t", "-h"}, {}, 2, "", kUsageMessage},
      {"lower_d_is_invalid", {"-d", "a.log"}, {a_log}, 2, "", invalid_argument_lines("-d")},
      {"lone_dash_is_invalid", {"-"}, {}, 2, "", invalid_argument_lines("-")},
      {"double_dash_is_invalid", {"--"}, {}, 2, "", invalid_argument_lines("--")},
      {"invalid_shows_whole_argument", {"-xyz"}, {}, 2, "", invalid_argument_lines("-xyz")},
      {"invalid_with_high_byte", {"-\xE9t"}, {}, 2, "", invalid_argument_lines("-\xE9t")},
      {"invalid_after_log", {"a.log", "-q"}, {a_log}, 2, "", invalid_argument_lines("-q")},
      {"invalid_after_trace_writes_no_trace", {"-D", "-d", "a.log"}, {a_log}, 2, "",
       invalid_argument_lines("-d")},
      {"invalid_before_help", {"-x", "-h"}, {}, 2, "", invalid_argument_lines("-x")},
      {"help_before_invalid", {"-h", "-x"}, {}, 2, "", kUsageMessage},
      {"two_log_names", {"a.log", "b.log"}, {a_log, b_log}, 2, "", kUsageMessage},
      {"same_log_name_twice", {"a.log", "a.log"}, {a_log}, 2, "", kUsageMessage},
      {"two_log_names_then_invalid", {"a.log", "a.log", "-x"}, {a_log}, 2, "", kUsageMessage},
      // The second name ends the run before anything is opened.
      {"two_different_log_names_then_invalid", {"a.log", "other.log", "-x"}, {a_log}, 2, "",
       kUsageMessage},
      {"invalid_then_two_log_names", {"-x", "a.log", "a.log"}, {a_log}, 2, "",
       invalid_argument_lines("-x")},
      {"empty_argument_is_a_log_name", {""}, {}, 1, "", "Unable to open \n"},
      {"empty_argument_then_log_name", {"", "a.log"}, {a_log}, 2, "", kUsageMessage},
      {"totals_without_log_name", {"-t"}, {}, 1, "", "Unable to open \n"},
      {"trace_without_log_name", {"-D"}, {}, 1, "", "Analyzing \nUnable to open \n"},
      {"missing_log", {"missing.log"}, {}, 1, "", "Unable to open missing.log\n"},
      {"missing_log_with_blank_in_name", {"no such.log"}, {}, 1, "",
       "Unable to open no such.log\n"},
      {"missing_log_traced", {"-D", "missing.log"}, {}, 1, "",
       "Analyzing missing.log\nUnable to open missing.log\n"},
      {"log_name_before_option", {"a.log", "-t"}, {a_log}, 0,
       "ALPHA.. 5\n\nTotal 5 messages in 1 areas\n", ""},
      {"log_name_after_option", {"-t", "a.log"}, {a_log}, 0,
       "ALPHA.. 5\n\nTotal 5 messages in 1 areas\n", ""},
      {"log_name_between_options", {"-r", "a.log", "-t"}, {a_log}, 0,
       "        5 ALPHA\n\nTotal 5 messages in 1 areas\n", ""},
      {"upper_case_options", {"-T", "-R", "a.log"}, {a_log}, 0,
       "        5 ALPHA\n\nTotal 5 messages in 1 areas\n", ""},
      {"only_second_character_decides", {"-totals", "-rx", "a.log"}, {a_log}, 0,
       "        5 ALPHA\n\nTotal 5 messages in 1 areas\n", ""},
      {"repeated_options_change_nothing", {"-t", "-r", "-t", "-r", "a.log"}, {a_log}, 0,
       "        5 ALPHA\n\nTotal 5 messages in 1 areas\n", ""},
      traced_case("trace_word_option", {"-Debug", "a.log"}, {a_log}, 0, alpha_trace),
      traced_case("trace_twice_traces_once", {"-D", "a.log", "-D"}, {a_log}, 0, alpha_trace),
      {"plain_run", {"a.log"}, {a_log}, 0, "ALPHA.. 5\n", ""},
  };
}
