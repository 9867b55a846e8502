// Files that Windows tools write: a log or an area list after a UTF-8 byte
// order mark, or in UTF-16 after its mark, is read as its text; a file
// without a mark byte for byte. Through the compressed formats of the
// table, the mark is the decompressed text's.

#include "e2e_case.h"
#include "utf16_text.h"

using namespace std::string_literals;

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kReplacement[] = "\xEF\xBF\xBD";

const char kSampleListReport[] =
    "NET.STAFF... 4\n"
    "LOCAL....... -1\n"
    "NET.UNUSED.. 0\n";

// A line of 510 UTF-8 bytes or more whose name of two-byte characters É
// the limit cuts in the middle of one: the name keeps the first byte, and
// the second begins the next piece.
std::u16string long_line_of_e_acute() {
  return u"000001 5 new messages in " + std::u16string(300, u'\u00C9') + u"\n";
}
std::string long_line_name() {
  std::string name;
  for (int i = 0; i < 242; ++i) name += "\xC3\x89";
  return name + "\xC3";
}

}  // namespace

std::vector<E2eCase> text_encoding_cases() {
  const CaseFile sample = fixture_file("sample.log");
  const std::string long_name = long_line_name();
  return {
      // As Notepad and PowerShell write them: a UTF-8 mark, UTF-16 LE with
      // CR LF line ends.
      {"utf8_marked_log", {"sample_utf8_bom.log", "-t"}, {fixture_file("sample_utf8_bom.log")}, 0,
       kSampleReport, ""},
      // Its first line counts from its own seventh character, also where
      // threads share the log.
      {"utf8_marked_log_first_line", {"x.log", "-t"},
       {inline_file("x.log", kUtf8Mark +
                                 "000001 5 new messages in A\n"
                                 "000002 7 new messages in B\n"
                                 "000003 2 new messages in A\n"s)},
       0, "A.. 7\nB.. 7\n\nTotal 14 messages in 2 areas\n", ""},
      {"utf16_le_log", {"sample_utf16le.log", "-t"}, {fixture_file("sample_utf16le.log")}, 0,
       kSampleReport, ""},
      {"utf16_be_log", {"x.log", "-r"},
       {inline_file("x.log", utf16_be(u"000001 17 new messages in \u00C9T\u00C9\n"
                                      u"000002 -3 new messages in \u65E5\u672C\r\n"))},
       0, "       17 \xC3\x89T\xC3\x89\n       -3 \xE6\x97\xA5\xE6\x9C\xAC\n", ""},
      {"utf8_marked_area_list", {"-aareas_utf8_bom.lst", "sample.log"},
       {sample, fixture_file("areas_utf8_bom.lst")}, 0, kSampleListReport, ""},
      {"utf16_le_area_list_and_log", {"-aareas_utf16le.lst", "sample_utf16le.log", "-t"},
       {fixture_file("sample_utf16le.log"), fixture_file("areas_utf16le.lst")}, 0,
       kSampleListReport + "\nTotal 3 messages in 3 areas\n"s, ""},
      {"utf16_be_area_list", {"-al.lst", "sample.log"},
       {sample, inline_file("l.lst", utf16_be(u"  LOCAL  first\r\n\r\nNET.STAFF\r\n"))}, 0,
       "LOCAL...... -1\nNET.STAFF.. 4\n", ""},
      // The trace is the text's: the first line's count is read from its
      // own seventh character, and the names have no mark.
      traced_case("trace_of_marked_files", {"-D", "-al.lst", "x.log"},
                  {inline_file("l.lst", kUtf8Mark + "ABC\n"s),
                   inline_file("x.log", utf16_le(u"000001 5 new messages in ABC\n"))},
                  0,
                  {"Reading l.lst\nadd_entry(ABC,0)\nNew list\n"
                   "Analyzing x.log\nstarting scan\nadd_entry(ABC,5)\nOld entry 0+5\n"
                   "scan done, found 1 entries\n",
                   "ABC.. 5\n", "Deleting ABC\n"}),

      // A mark alone is an empty text.
      {"utf8_mark_alone_is_an_empty_log", {"x.log", "-t"}, {inline_file("x.log", kUtf8Mark)}, 0,
       kEmptyReport, ""},
      {"utf16_mark_alone_is_an_empty_log", {"x.log", "-t"}, {inline_file("x.log", utf16_le(u""))},
       0, kEmptyReport, ""},
      {"utf8_mark_alone_names_no_area", {"-al.lst", "sample.log"},
       {sample, inline_file("l.lst", kUtf8Mark)}, 3, "", ""},
      {"utf16_mark_alone_names_no_area", {"-al.lst", "sample.log"},
       {sample, inline_file("l.lst", utf16_be(u""))}, 3, "", ""},

      // Only at the very start is a mark no text; a file without one is
      // read byte for byte.
      {"utf8_mark_inside_the_log_is_text", {"x.log"},
       {inline_file("x.log", "000001 5 new messages in A\n"s + kUtf8Mark +
                                 "000002 7 new messages in B\n")},
       0, "A.. 5\nB.. 2\n", ""},
      {"utf8_mark_inside_the_area_list_is_text", {"-al.lst", "x.log"},
       {inline_file("l.lst", "A\n"s + kUtf8Mark + "B\n"),
        inline_file("x.log", "000001 5 new messages in B\n")},
       0, "A..... 0\n"s + kUtf8Mark + "B.. 0\n", ""},
      {"utf16_without_mark_is_read_as_bytes", {"x.log", "-t"},
       {inline_file("x.log",
                    utf16(u"000001 5 new messages in A\n", Utf16Order::kLittleEndian, false))},
       0, kEmptyReport, ""},

      // What is no UTF-16 becomes U+FFFD; the line rules then take the
      // UTF-8 as they take any log.
      {"utf16_unpaired_surrogates_and_a_pair", {"x.log"},
       {inline_file("x.log", utf16_le(u"000001 5 new messages in A\xD800" u"B\n"
                                      u"000002 7 new messages in A\xDC00" u"B\n"
                                      u"000003 1 new messages in \xD83D\xDE00\n"))},
       0, "A"s + kReplacement + "B.. 12\n\xF0\x9F\x98\x80... 1\n", ""},
      {"utf16_odd_last_byte", {"x.log"},
       {inline_file("x.log", utf16_le(u"000001 5 new messages in AB") + "x")}, 0,
       "AB"s + kReplacement + ".. 5\n", ""},
      {"utf16_high_surrogate_at_the_end", {"x.log"},
       {inline_file("x.log", utf16_be(u"000001 5 new messages in AB\xD83D"))}, 0,
       "AB"s + kReplacement + ".. 5\n", ""},
      {"utf16_nul_and_ctrl_z", {"x.log", "-t"},
       {inline_file("x.log", utf16_le(u"000001 5\0 new messages in A\n"s
                                      u"000002 3 new messages in B\n"
                                      u"\x1A" u"000003 7 new messages in C\n"))},
       0, "B.. 3\n\nTotal 3 messages in 1 areas\n", ""},
      {"utf16_carriage_returns", {"x.log"},
       {inline_file("x.log", utf16_le(u"000001 1\r2 new messages in AL\rPHA\r\n"))}, 0,
       "ALPHA.. 12\n", ""},
      // The 510-character limit counts the bytes of the UTF-8.
      {"utf16_long_line_cut_in_utf8_bytes", {"x.log"},
       {inline_file("x.log", utf16_le(long_line_of_e_acute() +
                                      u"000002 3 new messages in " + u"\u00C9\n"))},
       0, long_name + ".. 5\n\xC3\x89" + std::string(long_name.size(), '.') + " 3\n", ""},
  };
}
