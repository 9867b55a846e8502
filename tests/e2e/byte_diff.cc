/*
 * Compares two texts byte for byte and, when they differ, builds a listing of their lines in which
 * invisible bytes can be read. same_bytes does the cheap comparison first, and only a mismatch
 * goes on to describe_difference. That splits both texts into lines and aligns them by their
 * longest common subsequence, or lists them from the first mismatch when the table would be too
 * large.
 */
#include "byte_diff.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Splits after every line feed; a last line without one is kept as it is.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The pieces are views into the caller's text, which must outlive them. "a\nb" gives "a\n" and
  // "b", so a missing final line feed shows up as a difference; "a\n" gives one line, with no
  // empty one after it.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Beyond this many line pairs the longest common run is not worth its
// table; the lines are then listed side by side from the first mismatch.
constexpr std::size_t kMaxDiffCells = 4'000'000;

void append_line(std::string& view, const char* mark, std::string_view line) {
  view += mark;
  view += escape_bytes(line);
  view += '\n';
}

std::string describe_long_difference(const std::vector<std::string_view>& expected,
                                     const std::vector<std::string_view>& actual) {
  // Only the equal start is skipped. After it come up to 20 lines of each text, without realigning
  // them, so equal lines further on appear under both marks.
  std::size_t first = 0;
  while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
    ++first;
  }
  std::string view = "(first " + std::to_string(first) + " lines equal)\n";
  constexpr std::size_t kShown = 20;
  for (std::size_t i = first; i < expected.size() && i < first + kShown; ++i) {
    append_line(view, "- ", expected[i]);
  }
  for (std::size_t i = first; i < actual.size() && i < first + kShown; ++i) {
    append_line(view, "+ ", actual[i]);
  }
  return view;
}

}  // namespace

std::string escape_bytes(std::string_view bytes) {
  std::string escaped;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else if (byte == '\\') {
      escaped += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      escaped += c;
    } else {
      char hex[8];
      // The byte is unsigned, so 0xE9 prints as \xE9 and not as a sign-extended number.
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      escaped += hex;
    }
  }
  return escaped;
}

std::string describe_difference(std::string_view expected, std::string_view actual) {
  const std::vector<std::string_view> want = split_lines(expected);
  const std::vector<std::string_view> got = split_lines(actual);
  // The table has one extra row and column. Two texts of 1999 lines need exactly 4000000 cells and
  // still get it; one more line in either goes over.
  if ((want.size() + 1) * (got.size() + 1) > kMaxDiffCells) {
    return describe_long_difference(want, got);
  }
  // common[i][j]: length of the longest common run of want[i..] and got[j..].
  const std::size_t columns = got.size() + 1;
  std::vector<std::size_t> common((want.size() + 1) * columns, 0);
  // Filled from the end, because each cell reads the one below, the one to the right and the one
  // diagonally between. The extra row and column stay 0.
  for (std::size_t i = want.size(); i-- > 0;) {
    for (std::size_t j = got.size(); j-- > 0;) {
      common[i * columns + j] = want[i] == got[j]
                                    ? common[(i + 1) * columns + j + 1] + 1
                                    : std::max(common[(i + 1) * columns + j],
                                               common[i * columns + j + 1]);
    }
  }
  std::string view;
  std::size_t i = 0;
  std::size_t j = 0;
  // Walks the table from the start, dropping the line whose loss keeps the longer common rest. For
  // A, B against B, dropping A keeps 1 and dropping B keeps 0, so the view is "- A", then B as
  // common. On a tie the actual line comes first. The tests for an exhausted side come before the
  // table is read, which keeps the indices inside it.
  while (i < want.size() || j < got.size()) {
    if (i < want.size() && j < got.size() && want[i] == got[j]) {
      append_line(view, "  ", want[i++]);
      ++j;
    } else if (j < got.size() &&
               (i == want.size() || common[i * columns + j + 1] >= common[(i + 1) * columns + j])) {
      append_line(view, "+ ", got[j++]);
    } else {
      append_line(view, "- ", want[i++]);
    }
  }
  return view;
}

testing::AssertionResult same_bytes(const std::string& what, std::string_view expected,
                                    std::string_view actual) {
  if (expected == actual) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << what << " differs (- expected, + actual; " << expected.size() << " vs "
         << actual.size() << " bytes):\n"
         << describe_difference(expected, actual);
}
