// What one log line adds: where the count and the area name are taken from.

#include "e2e_case.h"

using namespace std::string_literals;

// Each entry gives a case name, the arguments, the input files, the exit status and the expected
// output; the last string is the trace that -D adds, empty without it. A traced case splits its
// text in three: the scan trace, the report, and the deletion lines that follow the report. Counts
// within a case are often powers of two, so a sum shows which lines were added: AB.. 15 needs all
// of 1, 2, 4 and 8. Keep that when adding lines, or a missed line could be masked by another.
std::vector<E2eCase> log_scan_cases() {
  // Wrapping applies to each line's count, not to sums: 99999999999 less 23 times 4294967296
  // leaves 1215752191, while two counts of 2147483647 add up to 4294967294. In the plain report,
  // dots pad names to the longest plus two, so a new long name shifts every row of its case. With
  // -r, counts are padded to nine columns and longer ones run over uncut. Literals are split after
  // escapes such as \x1F because a following C or D would be read as more hex digits, and the s
  // suffix keeps the text after an embedded NUL.
  return {
      {"count_from_seventh_character", {"x.log"},
       {inline_file("x.log", "1234567 new messages in P\n")}, 0, "P.. 7\n", ""},
      // The seventh character lies inside the phrase: these lines add 0.
      traced_case("phrase_within_first_six_characters", {"-D", "x.log"},
                  {inline_file("x.log",
                               "new messages in ALPHA\n"
                               "12 new messages in ALPHA\n"
                               "17:05 3 new messages in ALPHA\n")},
                  0,
                  {"Analyzing x.log\nstarting scan\n"
                   "add_entry(ALPHA,0)\nNew list\n"
                   "add_entry(ALPHA,0)\nOld entry 0+0\n"
                   "add_entry(ALPHA,3)\nOld entry 0+3\n"
                   "scan done, found 3 entries\n",
                   "ALPHA.. 3\n", "Deleting ALPHA\n"}),
      {"count_forms", {"x.log"},
       {inline_file("x.log",
                    "17:05  \t\v\f 7 new messages in SPACED\n"
                    "17:05 +8 new messages in PLUS\n"
                    "17:05 -4 new messages in MINUS\n"
                    "17:05 - 9 new messages in SIGNBLANK\n"
                    "17:05 --5 new messages in TWOSIGNS\n"
                    "17:05 many new messages in NODIGITS\n"
                    "17:05 12abc new messages in TRAILING\n"
                    "17:05 007 new messages in ZEROS\n")},
       0,
       "SPACED..... 7\n"
       "PLUS....... 8\n"
       "MINUS...... -4\n"
       "SIGNBLANK.. 0\n"
       "TWOSIGNS... 0\n"
       "NODIGITS... 0\n"
       "TRAILING... 12\n"
       "ZEROS...... 7\n",
       ""},
      // Each line's count wraps to 32 bits; nothing is reported.
      {"count_wraps_to_32_bits", {"x.log", "-t"},
       {inline_file("x.log",
                    "17:05 2147483647 new messages in MAX\n"
                    "17:05 2147483648 new messages in OVER\n"
                    "17:05 4294967297 new messages in WRAP\n"
                    "17:05 -2147483648 new messages in MIN\n"
                    "17:05 -2147483649 new messages in UNDER\n"
                    "17:05 99999999999 new messages in BIG\n")},
       0,
       "MAX.... 2147483647\n"
       "OVER... -2147483648\n"
       "WRAP... 1\n"
       "MIN.... -2147483648\n"
       "UNDER.. 2147483647\n"
       "BIG.... 1215752191\n"
       "\n"
       "Total 1215752190 messages in 6 areas\n",
       ""},
      {"count_wraps_to_32_bits_right_aligned", {"x.log", "-r"},
       {inline_file("x.log",
                    "17:05 2147483648 new messages in OVER\n"
                    "17:05 4294967297 new messages in WRAP\n"
                    "17:05 -2147483649 new messages in UNDER\n")},
       0, "-2147483648 OVER\n        1 WRAP\n2147483647 UNDER\n", ""},
      // Two wrapped-size counts for one area sum past 32 bits in full.
      traced_case("area_sum_beyond_32_bits", {"-D", "-r", "-t", "x.log"},
                  {inline_file("x.log",
                               "17:05 2147483647 new messages in BIG\n"
                               "17:05 2147483647 new messages in BIG\n"
                               "17:05 1 new messages in BIG\n")},
                  0,
                  {"Analyzing x.log\nstarting scan\n"
                   "add_entry(BIG,2147483647)\nNew list\n"
                   "add_entry(BIG,2147483647)\nOld entry 2147483647+2147483647\n"
                   "add_entry(BIG,1)\nOld entry 4294967294+1\n"
                   "scan done, found 3 entries\n",
                   "4294967295 BIG\n\nTotal 4294967295 messages in 1 areas\n",
                   "Deleting BIG\n"}),
      {"two_max_counts_sum_in_full", {"x.log"},
       {inline_file("x.log",
                    "17:05 2147483647 new messages in BIG\n"
                    "17:05 2147483647 new messages in BIG\n")},
       0, "BIG.. 4294967294\n", ""},
      {"negative_area_sum_beyond_32_bits", {"x.log", "-r"},
       {inline_file("x.log",
                    "17:05 -2147483648 new messages in NEG\n"
                    "17:05 -2147483648 new messages in NEG\n")},
       0, "-4294967296 NEG\n", ""},
      // With the phrase ending the text, or two blanks after it, the name is empty.
      traced_case("empty_names", {"-D", "x.log"},
                  {inline_file("x.log",
                               "17:05 6 new messages in\n"
                               "17:05 2 new messages in  ALPHA\n"
                               "17:05 1 new messages in")},
                  0,
                  {"Analyzing x.log\nstarting scan\n"
                   "add_entry(,6)\nNew list\n"
                   "add_entry(,2)\nOld entry 6+2\n"
                   "add_entry(,1)\nOld entry 8+1\n"
                   "scan done, found 3 entries\n",
                   ".. 9\n", "Deleting \n"}),
      // The name starts 16 characters after the phrase only while the text
      // lasts that long; nothing past the end of the text is taken.
      {"name_never_read_past_end_of_text", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in\0ABC\n"
                    "17:05 2 new messages in \0ABC\n"
                    "17:05 4 new messages inX"s)},
       0, ".. 7\n", ""},
      {"empty_name_right_aligned", {"x.log", "-r"},
       {inline_file("x.log", "17:05 6 new messages in\n")}, 0, "        6 \n", ""},
      {"empty_name_beside_others", {"x.log"},
       {inline_file("x.log", "17:05 3 new messages in ALPHA\n17:05 4 new messages in\n")}, 0,
       "ALPHA.. 3\n....... 4\n", ""},
      // The one character after the phrase is passed over, whatever it is.
      {"any_separator_after_phrase", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in\tTAB\n"
                    "17:05 2 new messages inXLPHA\n"
                    "17:05 4 new messages in_BC\n")},
       0, "TAB... 1\nLPHA.. 2\nBC.... 4\n", ""},
      {"name_ends_at_blank_or_control", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in AB\tCD\n"
                    "17:05 2 new messages in AB\x1F" "CD\n"
                    "17:05 4 new messages in AB CD\n"
                    "17:05 8 new messages in AB\x01" "CD\n")},
       0, "AB.. 15\n", ""},
      {"delete_and_high_bytes_are_name_bytes", {"x.log"},
       {inline_file("x.log",
                    "17:05 8 new messages in \x7F" "AB\n"
                    "17:05 16 new messages in \xC3\xA9t\xC3\xA9\n"
                    "17:05 32 new messages in \x80\xFF\n")},
       0,
       "\x7F" "AB.... 8\n"
       "\xC3\xA9t\xC3\xA9.. 16\n"
       "\x80\xFF..... 32\n",
       ""},
      {"first_phrase_counts", {"x.log"},
       {inline_file("x.log", "17:05 2 new messages in A new messages in B\n")}, 0, "A.. 2\n",
       ""},
      {"phrase_in_other_letter_case_not_found", {"-D", "x.log"},
       {inline_file("x.log",
                    "17:05 2 New messages in A\n"
                    "17:05 3 new Messages in A\n"
                    "17:05 4 new messages In A\n"
                    "17:05 5 newmessages in A\n")},
       0, "", "Analyzing x.log\nstarting scan\nscan done, found 0 entries\n"},
      {"names_differ_by_case_and_prefix", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in ALPHA\n"
                    "17:05 2 new messages in alpha\n"
                    "17:05 4 new messages in ALPH\n"
                    "17:05 8 new messages in ALPHAB\n"
                    "17:05 16 new messages in ALPHA\n")},
       0, "ALPHA... 17\nalpha... 2\nALPH.... 4\nALPHAB.. 8\n", ""},
  };
}
