#ifndef QUARN_FUZZ_SCAN_MODEL_H_
#define QUARN_FUZZ_SCAN_MODEL_H_

// A plain, slow model of the reader, the scan, the tally list, the report and
// the trace, written straight from the rules with no block buffers, no phrase
// search of its own and no hash index, so that the fast code can be checked
// against it byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct ModelLine {
  std::string text;  // up to the first NUL, without the line feed
  bool has_line_feed;
};

// The text of a whole file |bytes| as the program reads it: after a UTF-8
// byte order mark the bytes after it, after a UTF-16 mark the UTF-16
// decoded to UTF-8 (U+FFFD for a lone surrogate, and one for a text that
// ends inside a character), else the bytes themselves.
std::string model_text(std::string_view bytes);

// The lines that repeated read_line delivers from |bytes|.
std::vector<ModelLine> model_lines(std::string_view bytes);

// The count a matching line reports, read from |field| (the text from its
// seventh character on).
std::int32_t model_count(std::string_view field);

// The area name of a line whose phrase stands at |phrase_offset|.
std::string_view model_area(std::string_view text, std::size_t phrase_offset);

// The first word of an area list line, empty when there is none.
std::string_view model_first_word(std::string_view text);

struct ModelFlags {
  bool debug_trace;
  bool right_layout;
  bool show_totals;
  bool area_filter;
};

struct ModelTally {
  std::vector<std::pair<std::string, std::int64_t>> entries;  // list order
  std::unordered_map<std::string, std::size_t> position;
  std::size_t longest_name = 0;
  std::int64_t matched_lines = 0;
  std::string trace;  // what the diagnostic stream shows with debug_trace on
};

// One call of add_entry.
void model_add(ModelTally& tally, std::string_view name, std::int32_t count,
               const ModelFlags& flags);

// The area list step: the first word of every line of the file |bytes|
// (read as model_text tells), each with the count 0.
void model_read_area_list(ModelTally& tally, std::string_view bytes, const ModelFlags& flags);

// The log scan, with its opening and closing trace lines.
void model_scan(ModelTally& tally, std::string_view bytes, const ModelFlags& flags);

// The sum of the counts. An input holds far fewer than the billions of
// extreme counts that leave the int64 range, so the model's sums are plain.
std::int64_t model_sum(const ModelTally& tally);

// What traverse writes on the result stream.
std::string model_report(const ModelTally& tally, const ModelFlags& flags);

// The "Deleting " lines of the teardown.
std::string model_teardown_trace(const ModelTally& tally, const ModelFlags& flags);

#endif  // QUARN_FUZZ_SCAN_MODEL_H_
