// Logs whose lines fall across the boundaries of the chunks that several
// threads scan. The table runs every case through quarn and through
// quarn_small_shares, whose chunks start after the first line feed at or
// after each multiple of 64 bytes: both must give the bytes of one pass.
//
// With lines of exactly 32 bytes, chunk 0 holds lines 0 to 2 and chunk i > 0
// lines 2i + 1 and 2i + 2.

#include "e2e_case.h"

namespace {

// A line of exactly |size| bytes, |end| included: |count| new messages in
// |name|, then a blank and filler.
std::string line_of(std::size_t size, const std::string& count, const std::string& name,
                    const std::string& end = "\n") {
  std::string line = "17:05 " + count + " new messages in " + name + " ";
  if (line.size() + end.size() < size) line.append(size - line.size() - end.size(), 'x');
  return line + end;
}

std::string line32(const std::string& count, const std::string& name) {
  return line_of(32, count, name);
}

// Lines that each later share would count, if the file went on.
std::string later_shares() {
  std::string lines;
  for (int i = 0; i < 6; ++i) lines += line32("100", "LATE");
  return lines;
}

}  // namespace

std::vector<E2eCase> share_boundary_cases() {
  return {
      // The line feed of line 0 stands at offset 64, the first split point;
      // that of line 1 right before the second, at 127.
      {"line_feed_at_split_point", {"x.log", "-t"},
       {inline_file("x.log", line_of(65, "1", "A") + line_of(63, "2", "B") +
                                 line_of(64, "4", "A") + line32("8", "C"))},
       0, "A.. 5\nB.. 2\nC.. 8\n\nTotal 15 messages in 3 areas\n", ""},
      // CR LF with its line feed at the first split point (64); two
      // carriage returns right before the second (128), of which the
      // second stays and ends the name B.
      {"carriage_return_at_split_point", {"x.log"},
       {inline_file("x.log", line_of(65, "1", "A", "\r\n") + line_of(64, "2", "B", "\r\r\n") +
                                 line_of(63, "4", "A", "\r\n") +
                                 "17:05 8 new messages in C\r\rD\n")},
       0, "A.. 5\nB.. 2\nC.. 8\n", ""},
      // A line of more than 510 characters runs over several split points;
      // its continuation holds a phrase, and a phrase cut by the limit
      // counts nowhere.
      {"long_line_across_split_points", {"x.log", "-r"},
       {inline_file("x.log", line32("1", "FIRST") + std::string(510, 'x') +
                                 "abcdef42 new messages in LONG\n" + std::string(500, 'y') +
                                 "17:05 9 new messages in CUT\n" + line32("2", "AFTER"))},
       0, "        1 FIRST\n       42 LONG\n        2 AFTER\n", ""},
      // The start of a 510-character piece is the start of a line: a
      // Ctrl-Z there ends the file, in a share after the first.
      {"ctrl_z_at_start_of_continuation", {"x.log", "-t"},
       {inline_file("x.log", line32("1", "FIRST") + std::string(510, 'x') + "\x1A" +
                                 line32("5", "GONE") + later_shares())},
       0, "FIRST.. 1\n\nTotal 1 messages in 1 areas\n", ""},
      // Line 5 opens share 2 with a Ctrl-Z: lines 0 to 4 count, nothing
      // after.
      {"ctrl_z_at_start_of_middle_share", {"x.log", "-t"},
       {inline_file("x.log", line32("1", "A") + line32("2", "B") + line32("4", "A") +
                                 line32("8", "C") + line32("16", "D") + "\x1A" +
                                 line32("32", "E").substr(1) + later_shares())},
       0, "A.. 5\nB.. 2\nC.. 8\nD.. 16\n\nTotal 31 messages in 4 areas\n", ""},
      // Line 6, the second line of share 2, begins with a Ctrl-Z: line 5
      // still counts.
      {"ctrl_z_inside_middle_share", {"x.log", "-t"},
       {inline_file("x.log", line32("1", "A") + line32("2", "B") + line32("4", "A") +
                                 line32("8", "C") + line32("16", "D") + line32("32", "E") +
                                 "\x1A" + line32("64", "F").substr(1) + later_shares())},
       0, "A.. 5\nB.. 2\nC.. 8\nD.. 16\nE.. 32\n\nTotal 63 messages in 5 areas\n", ""},
      // A Ctrl-Z inside a line ends only that line, also in a middle share.
      {"ctrl_z_inside_line_of_middle_share", {"x.log"},
       {inline_file("x.log", line32("1", "A") + line32("2", "B") + line32("4", "A") +
                                 "17:05 8 new messages in C\x1A" "D new messages in E\n" +
                                 line32("16", "F"))},
       0, "A.. 5\nB.. 2\nC.. 8\nE.. 0\nF.. 16\n", ""},
      // Areas first seen in later shares follow those of earlier shares,
      // in the order of their first lines.
      {"areas_first_seen_in_later_shares", {"x.log", "-r", "-t"},
       {inline_file("x.log", line32("1", "A") + line32("2", "B") + line32("3", "A") +
                                 line32("4", "C") + line32("5", "A") + line32("6", "D") +
                                 line32("7", "B") + line32("8", "E") + line32("9", "C"))},
       0,
       "        9 A\n        9 B\n       13 C\n        6 D\n        8 E\n"
       "\nTotal 45 messages in 5 areas\n",
       ""},
      // UNL, not in the list, has a count in share 0 (dropped), its line
      // with 0 in share 1, then counts in shares 1 and 2 (7 + 11). OTHER
      // enters in share 3, after UNL.
      {"area_list_zero_rule_across_shares", {"-al.lst", "x.log", "-t"},
       {inline_file("l.lst", "LISTED\n"),
        inline_file("x.log", line32("1", "LISTED") + line32("5", "UNL") + line32("2", "LISTED") +
                                 line32("0", "UNL") + line32("7", "UNL") + line32("11", "UNL") +
                                 line32("4", "LISTED") + line32("0", "OTHER") +
                                 line32("9", "OTHER"))},
       0, "LISTED.. 7\nUNL..... 18\nOTHER... 9\n\nTotal 34 messages in 3 areas\n", ""},
      // The area list across chunks. U, not in the list, has counts in
      // chunk 0 (dropped), its line with 0 in chunk 1 (line 4), then counts
      // in chunks 2 and 3 that add to it.
      {"area_list_zero_line_in_a_later_chunk", {"-al.lst", "x.log", "-t"},
       {inline_file("l.lst", "L\n"),
        inline_file("x.log", line32("1", "L") + line32("5", "U") + line32("3", "U") +
                                 line32("2", "L") + line32("0", "U") + line32("7", "U") +
                                 line32("11", "U") + line32("4", "L") + line32("-2", "U"))},
       0, "L.. 7\nU.. 16\n\nTotal 23 messages in 2 areas\n", ""},
      // Unlisted areas enter in the order of their lines with 0, not of
      // their first lines: V is met first, in chunk 0, but W's 0 comes in
      // chunk 0 and V's in chunk 1; V's 9 before its 0 is dropped.
      {"area_list_unlisted_areas_enter_at_their_zero_lines", {"-al.lst", "x.log", "-r"},
       {inline_file("l.lst", "L\n"),
        inline_file("x.log", line32("5", "V") + line32("1", "L") + line32("0", "W") +
                                 line32("9", "V") + line32("0", "V") + line32("2", "W") +
                                 line32("4", "V") + line32("0", "W") + line32("1", "V"))},
       0, "        1 L\n        2 W\n        5 V\n", ""},
      // A Ctrl-Z opens line 5, chunk 2: U's counts from its 0 on add up to
      // there, and nothing after it counts, not even an area's line with 0.
      {"area_list_counts_stop_at_a_ctrl_z", {"-al.lst", "x.log"},
       {inline_file("l.lst", "L\n"),
        inline_file("x.log", line32("1", "L") + line32("0", "U") + line32("3", "U") +
                                 line32("4", "U") + line32("2", "L") + "\x1A" +
                                 line32("8", "U").substr(1) + line32("5", "U") +
                                 line32("0", "Z") + line32("6", "L") + later_shares())},
       0, "L.. 3\nU.. 7\n", ""},
      // A line that starts in chunk 0 and reaches past the split point at
      // 64 in three pieces, split by Ctrl-Z: U's line with 0 starts at 75,
      // in chunk 1, but chunk 0 reads it, and the 7 of the piece after it,
      // which chunk 1 never sees, counts.
      {"area_list_zero_piece_past_the_split_point", {"-al.lst", "x.log", "-t"},
       {inline_file("l.lst", "L\n"),
        inline_file("x.log", line32("1", "L") + line_of(43, "2", "L", "\x1A") +
                                 "12345 0 new messages in U x\x1A" "12345 7 new messages in U\n" +
                                 line32("3", "U") + line32("4", "L") + line32("5", "U") +
                                 line32("6", "L"))},
       0, "L.. 13\nU.. 15\n\nTotal 28 messages in 2 areas\n", ""},
      // The same with a line of 1,046 characters, three pieces of the
      // 510-character limit across many split points: U's 0 stands in the
      // second piece, its 7 in the third.
      {"area_list_zero_piece_of_a_long_line", {"-al.lst", "x.log", "-t"},
       {inline_file("l.lst", "L\n"),
        inline_file("x.log", line32("1", "L") + std::string(510, 'x') +
                                 "12345 0 new messages in U " + std::string(484, 'y') +
                                 "12345 7 new messages in U\n" + line32("3", "U") +
                                 line32("4", "L") + line32("5", "U"))},
       0, "L.. 5\nU.. 15\n\nTotal 20 messages in 2 areas\n", ""},
      // No line feed follows the first split point: one share reads it all,
      // the last line without a line feed included.
      {"no_line_feed_after_split_point", {"x.log"},
       {inline_file("x.log", line32("1", "A") + std::string(200, 'z') +
                                 " 17:05 2 new messages in B")},
       0, "A.. 1\nB.. 0\n", ""},
  };
}
