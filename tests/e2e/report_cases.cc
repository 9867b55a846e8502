// The report: both layouts, the totals block, widths and signs.

#include "e2e_case.h"

namespace {

// The two logs add up to the same areas: LONGNAME gets its 120 here from one line, and in the
// noisy log from 100 + 20 on two lines. So the rows for either log expect the same figures, and a
// change to a count in one has to be made in the other too.
const char kAbcLog[] =
    "17:05 5 new messages in ABC\n"
    "17:06 120 new messages in LONGNAME\n";

// The same two areas, with a line without the phrase, a CR LF line end and
// words after a name among them.
const char kNoisyLog[] =
    "000001 5 new messages in ABC\n"
    "000002 noise without the phrase\n"
    "000003 100 new messages in LONGNAME trailing words\r\n"
    "000004 20 new messages in LONGNAME\n";
// The dotted layout pads each name with dots to the longest name plus two. LONGNAME has 8
// characters, so counts start after 10 columns and a space, and ABC gets 7 dots. A longer area
// name in the log would change the dots on both lines.
const std::string kNoisyDotted = "ABC....... 5\nLONGNAME.. 120\n";
// Here the count is right-aligned in nine columns, then comes one space and the name: 8 spaces
// before 5, 6 before 120.
const std::string kNoisyRight = "        5 ABC\n      120 LONGNAME\n";
// The leading line feed is the blank line between the areas and the total, so this can be appended
// to either layout. 5 + 100 + 20 gives the 125.
const std::string kNoisyTotals = "\nTotal 125 messages in 2 areas\n";

}  // namespace

// Options stand before the log's name in some rows and after it in others, because the report must
// not depend on their order. A row without -t expects no blank line and no total.
std::vector<E2eCase> report_cases() {
  // The figures in the three sample rows come from the fixture's contents, so an edit to that log
  // means working them out again, the total 19 + 4 - 1 = 22 included.
  const CaseFile sample = fixture_file("sample.log");
  // Five rows share this one log and differ only in their options; the name x.log has to match the
  // one in their arguments.
  const CaseFile noisy_log = inline_file("x.log", kNoisyLog);
  // The large counts are picked at the edges of 32 bits. 2147483647 twice plus 2 is 4294967296,
  // which would wrap to 0 in a 32-bit total; three times 2147483647 in a single area checks the
  // area's own sum in the same way. A count wider than nine columns is printed whole and pushes
  // its name to the right. Areas whose counts cancel out, 3 and -3, are still listed with 0.
  return {
      {"sample_dotted", {"sample.log"}, {sample}, 0,
       "NET.GENERAL.. 19\n"
       "NET.STAFF.... 4\n"
       "LOCAL........ -1\n",
       ""},
      {"sample_right_aligned", {"sample.log", "-r"}, {sample}, 0,
       "       19 NET.GENERAL\n"
       "        4 NET.STAFF\n"
       "       -1 LOCAL\n",
       ""},
      {"sample_right_aligned_with_totals", {"-t", "-r", "sample.log"}, {sample}, 0,
       "       19 NET.GENERAL\n"
       "        4 NET.STAFF\n"
       "       -1 LOCAL\n"
       "\n"
       "Total 22 messages in 3 areas\n",
       ""},
      {"longest_name_gets_two_dots", {"x.log", "-t"}, {inline_file("x.log", kAbcLog)}, 0,
       "ABC....... 5\nLONGNAME.. 120\n\nTotal 125 messages in 2 areas\n", ""},
      {"right_aligned_names_not_aligned", {"x.log", "-r", "-t"}, {inline_file("x.log", kAbcLog)},
       0, "        5 ABC\n      120 LONGNAME\n\nTotal 125 messages in 2 areas\n", ""},
      {"negative_counts", {"x.log", "-t"},
       {inline_file("x.log", "17:05 -4 new messages in ALPHA\n17:05 1 new messages in BETA\n")},
       0, "ALPHA.. -4\nBETA... 1\n\nTotal -3 messages in 2 areas\n", ""},
      {"negative_counts_right_aligned", {"x.log", "-t", "-r"},
       {inline_file("x.log", "17:05 -4 new messages in ALPHA\n17:05 1 new messages in BETA\n")},
       0, "       -4 ALPHA\n        1 BETA\n\nTotal -3 messages in 2 areas\n", ""},
      // One space of fill before a count of eight characters, sign included.
      {"eight_characters_leave_one_space", {"x.log", "-r"},
       {inline_file("x.log",
                    "17:05 12345678 new messages in EIGHT\n"
                    "17:05 -1234567 new messages in NEGSEVEN\n")},
       0, " 12345678 EIGHT\n -1234567 NEGSEVEN\n", ""},
      {"nine_characters_fill_the_field", {"x.log", "-r"},
       {inline_file("x.log",
                    "17:05 123456789 new messages in NINE\n"
                    "17:05 -12345678 new messages in NEGEIGHT\n")},
       0, "123456789 NINE\n-12345678 NEGEIGHT\n", ""},
      {"counts_wider_than_the_field", {"x.log", "-r", "-t"},
       {inline_file("x.log",
                    "17:05 1234567890 new messages in TEN\n"
                    "17:05 -123456789 new messages in NEGNINE\n"
                    "17:05 -2147483648 new messages in MIN\n")},
       0,
       "1234567890 TEN\n"
       "-123456789 NEGNINE\n"
       "-2147483648 MIN\n"
       "\n"
       "Total -1036372547 messages in 3 areas\n",
       ""},
      {"total_beyond_32_bits", {"x.log", "-t"},
       {inline_file("x.log",
                    "17:05 2147483647 new messages in A\n"
                    "17:05 2147483647 new messages in B\n"
                    "17:05 2 new messages in C\n")},
       0, "A.. 2147483647\nB.. 2147483647\nC.. 2\n\nTotal 4294967296 messages in 3 areas\n", ""},
      {"total_below_32_bits", {"x.log", "-t", "-r"},
       {inline_file("x.log",
                    "17:05 -2147483648 new messages in A\n"
                    "17:05 -2147483648 new messages in B\n"
                    "17:05 -1 new messages in C\n")},
       0,
       "-2147483648 A\n-2147483648 B\n       -1 C\n\nTotal -4294967297 messages in 3 areas\n",
       ""},
      {"zero_sum_is_an_area", {"x.log", "-t"},
       {inline_file("x.log", "17:05 3 new messages in A\n17:05 -3 new messages in A\n")}, 0,
       "A.. 0\n\nTotal 0 messages in 1 areas\n", ""},
      {"one_area_sum_beyond_32_bits", {"-t", "x.log"},
       {inline_file("x.log",
                    "000001 2147483647 new messages in A\n"
                    "000002 2147483647 new messages in A\n"
                    "000003 2147483647 new messages in A\n")},
       0, "A.. 6442450941\n\nTotal 6442450941 messages in 1 areas\n", ""},

      {"noisy_log_dotted", {"x.log"}, {noisy_log}, 0, kNoisyDotted, ""},
      {"noisy_log_right_aligned", {"-r", "x.log"}, {noisy_log}, 0, kNoisyRight, ""},
      {"noisy_log_dotted_with_totals", {"x.log", "-t"}, {noisy_log}, 0,
       kNoisyDotted + kNoisyTotals, ""},
      {"noisy_log_upper_case_options", {"-R", "-T", "x.log"}, {noisy_log}, 0,
       kNoisyRight + kNoisyTotals, ""},
      {"noisy_log_options_after_name", {"x.log", "-r", "-t"}, {noisy_log}, 0,
       kNoisyRight + kNoisyTotals, ""},
      {"noise_only", {"x.log"}, {inline_file("x.log", "no phrase here\n")}, 0, "", ""},
      {"noise_only_with_totals", {"-t", "x.log"}, {inline_file("x.log", "no phrase here\n")}, 0,
       kEmptyReport, ""},
  };
}
