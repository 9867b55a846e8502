#include "analysis/area_list.h"

#include "analysis/block_source.h"
#include "analysis/line_reader.h"
#include "analysis/log_format.h"
#include "tally/tally.h"

namespace {

// A NUL never reaches here: it ends a line's text.
bool is_separator(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string_view first_word(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_separator(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_separator(text[end])) ++end;
  return text.substr(begin, end - begin);
}

AreaListResult read_area_list(int fd, TallyList& list, OutputStream& diagnostic) {
  PeekedSource peeked(fd);
  const LogFormat format = peeked_format(peeked);
  if (format.format != CompressedFormat::kPlain && !format.cut_short) {
    return {AreaListStatus::kCompressed, 0, format.format};
  }
  // The list is small and read once; a small block keeps it cheap.
  LineReader reader(peeked, 64 << 10);
  if (!reader.allocated()) return {AreaListStatus::kOutOfMemory, 0};
  Line line;
  ReadResult read;
  while ((read = reader.read_line(&line)) == ReadResult::kLine) {
    const std::string_view area = first_word(line.text);
    if (area.empty()) continue;
    if (!add_entry(list, area, 0, diagnostic)) return {AreaListStatus::kOutOfMemory, 0};
  }
  if (read == ReadResult::kError) return {AreaListStatus::kReadError, reader.error()};
  if (list.head == nullptr) return {AreaListStatus::kNoAreas, 0};
  return {AreaListStatus::kRead, 0};
}
