/*
 * Recomputes from raw bytes the lines, tally, report and trace that the program should produce,
 * without touching its globals. model_read_area_list and model_scan cut their input with
 * model_lines and hand each name and count to model_add, which alone changes the entries and their
 * index. ModelTally carries the state between the steps, so the area list must go in before the
 * log: the filter depends on which names are already present. model_report, model_sum and
 * model_teardown_trace only read the finished tally.
 */
#include "scan_model.h"


namespace {

constexpr char kPhrase[] = "new messages in";
constexpr std::size_t kPhraseLength = sizeof kPhrase - 1;
// Counts stored bytes, the line feed included, so a line without one holds at most 510 bytes of
// text.
constexpr std::size_t kLineLimit = 510;

bool is_blank_or_control(char c) { return static_cast<unsigned char>(c) <= 0x20; }

ModelLine finish_line(std::string stored, bool has_line_feed) {
  // The line feed must go before the cut at the NUL. In the other order, "ab\0c\n" would lose its
  // b.
  if (has_line_feed) stored.pop_back();
  const std::size_t nul = stored.find('\0');
  if (nul != std::string::npos) stored.resize(nul);
  return ModelLine{stored, has_line_feed};
}

void trace_line(ModelTally& tally, const ModelFlags& flags, const std::string& line) {
  if (flags.debug_trace) tally.trace += line + "\n";
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string model_text(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  const bool big = bytes.substr(0, 2) == "\xFE\xFF";
  if (!little && !big) return std::string(bytes);
  std::vector<std::uint32_t> units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(
        static_cast<std::uint32_t>(big ? (first << 8 | second) : (second << 8 | first)));
  }
  // The mark is two bytes long, so the parity of the whole file is that of the text after it.
  const bool odd_byte = bytes.size() % 2 == 1;
  std::string text;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const std::uint32_t unit = units[k];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else if (high && k + 1 == units.size() && odd_byte) {
      // A pair cut short, in the middle of its low surrogate: one character.
      append_utf8(text, 0xFFFD);
      // Returning here keeps the odd byte from adding a second U+FFFD below.
      return text;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(text, 0xFFFD);
    } else {
      append_utf8(text, unit);
    }
  }
  if (odd_byte) append_utf8(text, 0xFFFD);
  return text;
}

std::vector<ModelLine> model_lines(std::string_view bytes) {
  std::vector<ModelLine> lines;
  std::size_t next = 0;
  auto take = [&]() -> int {
    // The cast keeps byte 0xFF at 255, distinct from the -1 that marks the end.
    return next < bytes.size() ? static_cast<unsigned char>(bytes[next++]) : -1;
  };
  for (;;) {
    std::string stored;
    for (;;) {
      int byte = take();
      // Drops one carriage return and takes the next byte as it is, so "\r\r\n" stores one '\r'
      // and then the line feed.
      if (byte == '\r') byte = take();
      // 0x1A ends a line but not always the input: "ab\x1A" followed by "cd" gives two lines,
      // while 0x1A with nothing stored ends the list and leaves the bytes after it unread.
      if (byte < 0 || byte == 0x1A) {
        // A reader stops at the first call that finds no line.
        if (stored.empty()) return lines;
        lines.push_back(finish_line(stored, false));
        break;
      }
      stored.push_back(static_cast<char>(byte));
      // A line cut at the limit has no line feed, and its remainder starts the next line. A line
      // feed stored as byte 510 still counts as one.
      if (byte == '\n' || stored.size() == kLineLimit) {
        lines.push_back(finish_line(stored, byte == '\n'));
        break;
      }
    }
  }
}

std::int32_t model_count(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && std::string_view(" \t\n\v\f\r").find(field[i]) != std::string_view::npos) {
    ++i;
  }
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  std::uint32_t value = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    // Unsigned arithmetic wraps modulo 2^32 where a signed sum could overflow: 4294967297 gives 1.
    // A field without digits leaves 0.
    value = value * 10u + static_cast<std::uint32_t>(field[i++] - '0');
  }
  if (negative) value = ~value + 1u;
  return static_cast<std::int32_t>(value);
}

std::string_view model_area(std::string_view text, std::size_t phrase_offset) {
  // Skips one byte after the phrase, whatever it is: a phrase at 9 puts the name at 9 + 15 + 1 =
  // 25. A second blank there makes the name empty.
  const std::size_t begin = phrase_offset + kPhraseLength + 1;
  if (begin >= text.size()) return std::string_view();
  std::size_t end = begin;
  while (end < text.size() && !is_blank_or_control(text[end])) ++end;
  return text.substr(begin, end - begin);
}

std::string_view model_first_word(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_blank_or_control(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_blank_or_control(text[end])) ++end;
  return text.substr(begin, end - begin);
}

void model_add(ModelTally& tally, std::string_view name, std::int32_t count,
               const ModelFlags& flags) {
  const std::string key(name);
  trace_line(tally, flags, "add_entry(" + key + "," + std::to_string(count) + ")");
  // Tested before the filter, so an empty list takes its first name even with area_filter on and a
  // nonzero count.
  if (tally.entries.empty()) {
    trace_line(tally, flags, "New list");
  } else if (auto found = tally.position.find(key); found != tally.position.end()) {
    std::int64_t& sum = tally.entries[found->second].second;
    trace_line(tally, flags, "Old entry " + std::to_string(sum) + "+" + std::to_string(count));
    sum += count;
    // A known name adds to its sum whether or not the filter is on, and keeps its place in the
    // list.
    return;
  } else if (flags.area_filter && count != 0) {
    // Only nonzero counts are turned away. Area list names come with 0 and pass, and so does a log
    // line whose count is 0.
    trace_line(tally, flags, "Not added");
    return;
  } else {
    trace_line(tally, flags, "New entry " + std::to_string(count));
  }
  // The size before the append is the index of the new entry, so this must come before
  // emplace_back.
  tally.position.emplace(key, tally.entries.size());
  tally.entries.emplace_back(key, count);
  if (key.size() > tally.longest_name) tally.longest_name = key.size();
}

void model_read_area_list(ModelTally& tally, std::string_view bytes, const ModelFlags& flags) {
  for (const ModelLine& line : model_lines(model_text(bytes))) {
    const std::string_view name = model_first_word(line.text);
    if (!name.empty()) model_add(tally, name, 0, flags);
  }
}

void model_scan(ModelTally& tally, std::string_view bytes, const ModelFlags& flags) {
  trace_line(tally, flags, "starting scan");
  for (const ModelLine& line : model_lines(bytes)) {
    const std::string_view text = line.text;
    const std::size_t phrase = text.find(kPhrase);
    if (phrase == std::string_view::npos) continue;
    ++tally.matched_lines;
    // A match means at least 15 bytes of text, so substr(6) cannot throw. The line is already
    // counted in matched_lines, even if the filter then rejects its name.
    model_add(tally, model_area(text, phrase), model_count(text.substr(6)), flags);
  }
  trace_line(tally, flags,
             "scan done, found " + std::to_string(tally.matched_lines) + " entries");
}

std::int64_t model_sum(const ModelTally& tally) {
  std::int64_t sum = 0;
  for (const auto& entry : tally.entries) sum += entry.second;
  return sum;
}

std::string model_report(const ModelTally& tally, const ModelFlags& flags) {
  // The two extra columns give even the longest name two dots: with "ab" and "abcd" the width is
  // 6, giving "ab...." and "abcd..".
  const std::size_t width = tally.longest_name + 2;
  std::string report;
  for (const auto& [name, count] : tally.entries) {
    const std::string number = std::to_string(count);
    if (flags.right_layout) {
      // A number longer than nine characters is written whole and pushes the name to the right.
      if (number.size() < 9) report.append(9 - number.size(), ' ');
      report += number + " " + name;
    } else {
      report += name;
      if (name.size() < width) report.append(width - name.size(), '.');
      report += " " + number;
    }
    report += "\n";
  }
  if (flags.show_totals) {
    report += "\nTotal " + std::to_string(model_sum(tally)) + " messages in " +
              std::to_string(tally.entries.size()) + " areas\n";
  }
  return report;
}

std::string model_teardown_trace(const ModelTally& tally, const ModelFlags& flags) {
  std::string trace;
  if (!flags.debug_trace) return trace;
  // Returned apart from tally.trace, so that a caller can place the report between the two when
  // both streams share a file.
  for (const auto& entry : tally.entries) trace += "Deleting " + entry.first + "\n";
  return trace;
}
