// How the log is cut into lines: line ends, carriage returns, Ctrl-Z, NUL
// bytes and the 510-character limit.

#include "e2e_case.h"

using namespace std::string_literals;

namespace {

const char kEmptyScanTrace[] = "Analyzing x.log\nstarting scan\nscan done, found 0 entries\n";

// A line of 29 + |filler| characters and a line feed, whose area name
// NAMEX ends it.
std::string padded_line(std::size_t filler) {
  return "17:05 5 " + std::string(filler, '.') + "new messages in NAMEX\n";
}

}  // namespace

std::vector<E2eCase> line_reading_cases() {
  return {
      {"crlf_log_reads_like_lf_log", {"sample_crlf.log", "-t"}, {fixture_file("sample_crlf.log")},
       0, kSampleReport, ""},
      {"carriage_return_inside_line_vanishes", {"x.log"},
       {inline_file("x.log", "17:05 1\r2 new messages in AL\rPHA\n")}, 0, "ALPHA.. 12\n", ""},
      // In a run of carriage returns every second one stays and ends the name.
      {"carriage_return_runs", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in AB\r\rCD\n"
                    "17:05 2 new messages in AB\r\r\rCD\n"
                    "17:05 4 new messages in AB\rCD\n"
                    "17:05 8 new messages in AB\r\r\r\rCD\n")},
       0, "AB.... 11\nABCD.. 4\n", ""},
      {"kept_carriage_return_stops_the_count", {"x.log"},
       {inline_file("x.log", "17:05 1\r\r2 new messages in ALPHA\n")}, 0, "ALPHA.. 1\n", ""},
      // Of two carriage returns the second stays in the line, and before a
      // count it is white space like a blank: at the seventh character, and
      // after a tab.
      {"kept_carriage_return_before_the_count_is_white_space", {"x.log"},
       {inline_file("x.log",
                    "000001\r\r7 new messages in ALPHA\n"
                    "17:05 \t\r\r-3 new messages in BETA\n")},
       0, "ALPHA.. 7\nBETA... -3\n", ""},
      {"two_carriage_returns_before_line_feed", {"x.log"},
       {inline_file("x.log",
                    "17:05 2 new messages in ALPHA\r\r\n"
                    "17:05 3 new messages in ALPHA\r\n")},
       0, "ALPHA.. 5\n", ""},
      {"carriage_return_at_end_of_file", {"x.log"},
       {inline_file("x.log", "17:05 2 new messages in ALPHA\r")}, 0, "ALPHA.. 2\n", ""},
      {"ctrl_z_ends_line_and_file", {"x.log", "-t"},
       {inline_file("x.log",
                    "17:05 1 new messages in P\r\n"
                    "17:05 2 new messages in Q\x1A"
                    "17:05 4 new messages in R\n"
                    "\x1A"
                    "17:05 8 new messages in S\n")},
       0, "P.. 1\nQ.. 2\nR.. 4\n\nTotal 7 messages in 3 areas\n", ""},
      // The byte taken in place of a dropped carriage return can be a Ctrl-Z.
      {"ctrl_z_after_carriage_return", {"x.log"},
       {inline_file("x.log", "17:05 1 new messages in AB\r\x1A" "CD new messages in EF\n")}, 0,
       "AB.. 1\nEF.. 0\n", ""},
      {"ctrl_z_first_byte_gives_no_line", {"-t", "x.log"},
       {inline_file("x.log", "\x1A" "17:05 1 new messages in A\n")}, 0,
       kEmptyReport, ""},
      // The bytes after the Ctrl-Z begin a line of their own, whose phrase
      // starts within its first six characters.
      {"ctrl_z_inside_name", {"x.log"},
       {inline_file("x.log", "17:05 3 new messages in AB\x1A" "CD new messages in EF\n")}, 0,
       "AB.. 3\nEF.. 0\n", ""},
      {"last_line_without_line_feed", {"x.log"},
       {inline_file("x.log", "17:05 1 new messages in A\n17:05 2 new messages in B")}, 0,
       "A.. 1\nB.. 2\n", ""},
      {"empty_log", {"x.log"}, {inline_file("x.log", "")}, 0, "", ""},
      {"empty_log_traced", {"-D", "x.log"}, {inline_file("x.log", "")}, 0, "",
       kEmptyScanTrace},
      {"empty_log_with_totals", {"x.log", "-t"}, {inline_file("x.log", "")}, 0,
       kEmptyReport, ""},
      {"log_without_matching_line", {"x.log", "-r", "-t"},
       {inline_file("x.log", "17:05 nothing to file\n\n17:06 done\n")}, 0,
       kEmptyReport, ""},
      {"line_of_509_characters", {"x.log"}, {inline_file("x.log", padded_line(480))}, 0,
       "NAMEX.. 5\n", ""},
      // 510 characters before the line feed: the line feed comes alone.
      {"line_of_510_characters", {"x.log"}, {inline_file("x.log", padded_line(481))}, 0,
       "NAMEX.. 5\n", ""},
      // The 511th character begins the next piece and is lost from the name.
      {"line_of_511_characters", {"x.log"}, {inline_file("x.log", padded_line(482))}, 0,
       "NAME.. 5\n", ""},
      {"phrase_in_continuation_of_long_line", {"x.log"},
       {inline_file("x.log", std::string(510, 'x') + "abcdef42 new messages in LONG\n")}, 0,
       "LONG.. 42\n", ""},
      {"phrase_cut_by_510_character_limit", {"-D", "x.log"},
       {inline_file("x.log", std::string(500, 'x') + "17:05 9 new messages in CUT\n")}, 0, "",
       kEmptyScanTrace},
      {"nul_hides_rest_of_line", {"x.log"},
       {inline_file("x.log",
                    "17:05 1 new messages in A\n"
                    "17:05 2\0 new messages in B\n"
                    "\0" "17:05 4 new messages in C\n"s)},
       0, "A.. 1\n", ""},
      {"nul_ends_name", {"x.log"},
       {inline_file("x.log", "17:05 3 new messages in AB\0CD\n17:05 4 new messages in AB\n"s)},
       0, "AB.. 7\n", ""},
  };
}
