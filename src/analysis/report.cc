#include "analysis/report.h"

#include <cstring>
#include <string_view>

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"

namespace {

// Counts are right-aligned in this many characters; wider ones are written whole.
constexpr std::size_t kCountWidth = 9;

void write_dotted_line(OutputStream& result, const AreaEntry& entry, ExactSum sum,
                       std::size_t width) {
  const std::size_t length = std::strlen(entry.name);
  result.write(std::string_view(entry.name, length));
  if (length < width) result.write_repeated('.', width - length);
  result.write(' ');
  result.write_number(sum);
}

void write_right_aligned_line(OutputStream& result, const AreaEntry& entry, ExactSum sum) {
  char digits[kDecimalBufferSize];
  const std::string_view count = format_decimal(sum, digits);
  if (count.size() < kCountWidth) result.write_repeated(' ', kCountWidth - count.size());
  result.write(count);
  result.write(' ');
  result.write(entry.name);
}

}  // namespace

std::int64_t traverse(const TallyList& list, OutputStream& result) {
  // Names are at most a line long; the guard only keeps repeated reports
  // in one process from overflowing.
  if (max_name_length <= INT32_MAX - 2) max_name_length += 2;
  const std::size_t width = static_cast<std::size_t>(max_name_length);

  std::int64_t areas = 0;
  // Each area's sum is far inside 128 bits (exact_sum.h), and so is the
  // total of all of them.
  ExactSum total = 0;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
    ++areas;
    const ExactSum sum = entry_sum(list, *node);
    total += sum;
    if (run_settings.right_layout) {
      write_right_aligned_line(result, node->entry, sum);
    } else {
      write_dotted_line(result, node->entry, sum, width);
    }
    result.end_line();
  }
  if (run_settings.show_totals) {
    result.end_line();
    result.write("Total ");
    result.write_number(total);
    result.write(" messages in ");
    result.write_number(areas);
    result.write(" areas");
    result.end_line();
  }
  return areas;
}
