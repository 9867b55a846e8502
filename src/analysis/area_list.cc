/*
 * Fills the tally list with the first word of each line of an area list file. read_area_list peeks
 * at the start of the file to tell its format, skips any byte order mark, and reads the rest
 * through a UTF-8 source and a LineReader. Each name goes to add_entry, and the first failure ends
 * the run with its status.
 */
#include "analysis/area_list.h"

#include <optional>

#include "analysis/block_source.h"
#include "analysis/line_reader.h"
#include "analysis/log_format.h"
#include "analysis/utf16_source.h"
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
  FileSource file(fd);
  PeekedSource peeked(file);
  const LogFormat format = peeked_format(peeked);
  // A start that is only cut-short compressed data is still read as plain text.
  if (format.format != CompressedFormat::kPlain && !format.cut_short) {
    return {AreaListStatus::kCompressed, 0, format.format};
  }
  peeked.skip(format.text.mark_size);
  // The list is small and read once; small blocks keep it cheap.
  constexpr std::size_t kBlockSize = 64 << 10;
  std::optional<Utf16Source> utf16;
  BlockSource* const text = utf8_text(peeked, format.text, utf16, kBlockSize);
  if (text == nullptr) return {AreaListStatus::kOutOfMemory, 0};
  LineReader reader(*text, kBlockSize);
  if (!reader.allocated()) return {AreaListStatus::kOutOfMemory, 0};
  Line line;
  ReadResult read;
  while ((read = reader.read_line(&line)) == ReadResult::kLine) {
    const std::string_view area = first_word(line.text);
    if (area.empty()) continue;
    if (!add_entry(list, area, 0, diagnostic)) return {AreaListStatus::kOutOfMemory, 0};
  }
  if (read == ReadResult::kError) return {AreaListStatus::kReadError, reader.error()};
  // Looks at the list, not at this file's names, so kNoAreas relies on the caller passing an empty
  // list.
  if (list.head == nullptr) return {AreaListStatus::kNoAreas, 0};
  return {AreaListStatus::kRead, 0};
}
