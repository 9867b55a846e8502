#include "analysis/line_rules.h"

#include <cstring>

#include "analysis/block_buffer.h"
#include "base/byte_search.h"
#include "base/bytes_equal.h"

namespace {

constexpr int kCarriageReturn = '\r';

Line make_line(const char* begin, const char* end, bool has_line_feed) {
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (const void* nul = std::memchr(begin, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
  }
  return Line{std::string_view(begin, length), has_line_feed};
}

}  // namespace

bool walk_line(BlockBuffer& blocks, char* buffer, Line* line) {
  std::size_t stored = 0;
  for (;;) {
    // Bytes other than a carriage return, a line feed and a Ctrl-Z are
    // stored as they come: copy them in one go, up to the line's limit.
    if (blocks.pos() < blocks.end()) {
      const char* start = blocks.data() + blocks.pos();
      const std::size_t left = blocks.end() - blocks.pos();
      const std::size_t room = kMaxLineCharacters - stored;
      const char* limit = start + (left < room ? left : room);
      const char* stop = find_any_of(start, limit, '\r', '\n', kCtrlZ, blocks.data());
      const std::size_t plain = static_cast<std::size_t>((stop != nullptr ? stop : limit) - start);
      std::memcpy(buffer + stored, start, plain);
      stored += plain;
      blocks.set_pos(blocks.pos() + plain);
      if (stored == kMaxLineCharacters) {
        *line = make_line(buffer, buffer + stored, false);
        return true;
      }
      if (stop == nullptr) continue;
    }
    int byte = blocks.next_byte();
    if (byte == kCarriageReturn) byte = blocks.next_byte();
    if (byte < 0 || byte == kCtrlZ) {
      if (blocks.error() != 0 || stored == 0) return false;
      *line = make_line(buffer, buffer + stored, false);
      return true;
    }
    buffer[stored++] = static_cast<char>(byte);
    if (byte == '\n' || stored == kMaxLineCharacters) {
      const bool has_line_feed = byte == '\n';
      *line = make_line(buffer, buffer + stored - (has_line_feed ? 1 : 0), has_line_feed);
      return true;
    }
  }
}

FixPhrase::FixPhrase(std::string_view phrase) : phrase_(phrase), places_{} {
  constexpr std::size_t kBits = 64;
  if (phrase.size() > kBits) {
    for (std::uint64_t& places : places_) places = ~std::uint64_t{0};
    return;
  }
  for (std::size_t k = 0; k < phrase.size(); ++k) {
    places_[static_cast<unsigned char>(phrase[k])] |= std::uint64_t{1} << k;
  }
}

bool fix_line_in_place(char* start, const char* stop, const char* line_feed,
                       const FixPhrase& rule_phrase, std::size_t first_phrase, FixedLine* fixed) {
  const std::string_view phrase = rule_phrase.text();
  // Dropped carriage returns only shorten a line: one that fits as it
  // stands fits after them too. A longer one is rare enough to walk.
  if (static_cast<std::size_t>(line_feed - start) >= kMaxLineCharacters) return false;
  // First one pass over the odd bytes up to the line feed: a Ctrl-Z
  // anywhere leaves the line to the walk with its bytes untouched. Of the
  // rest only the text matters, which ends at the line feed or at the
  // first NUL kept.
  constexpr std::size_t kMostDropped = 16;
  const char* dropped[kMostDropped];
  std::size_t dropped_count = 0;
  const char* text_end = line_feed;
  for (const char* p = stop;;) {
    p = find_any_of(p, line_feed, '\r', '\0', kCtrlZ, start);
    if (p == nullptr) break;
    if (*p == kCtrlZ) return false;
    if (*p == '\0' || text_end != line_feed) {
      if (text_end == line_feed) text_end = p;
      ++p;
      continue;
    }
    // A carriage return, dropped; the byte after it is taken whatever it
    // is. A line feed taken so ends the line as well.
    if (dropped_count == kMostDropped) return false;
    dropped[dropped_count++] = p;
    const char* const taken = p + 1;
    if (taken == line_feed) break;
    if (*taken == kCtrlZ) return false;
    if (*taken == '\0') text_end = taken;
    p = taken + 1;
  }
  // Each stretch between dropped carriage returns moves down by the number
  // dropped before it, and the first phrase of the bytes with its stretch;
  // a stretch ends at a join, where the text closes over a dropped byte.
  const std::size_t size = phrase.size();
  const char* const first = first_phrase != kNoPhrase && start + first_phrase + size <= text_end
                                ? start + first_phrase
                                : nullptr;
  std::size_t found = kNoPhrase;
  std::size_t joins[kMostDropped];
  char* out = start;
  const char* in = start;
  for (std::size_t i = 0; i <= dropped_count; ++i) {
    const char* const stretch_end = i < dropped_count ? dropped[i] : text_end;
    if (first != nullptr && first >= in && first < stretch_end) {
      found = static_cast<std::size_t>(first - start) - static_cast<std::size_t>(in - out);
    }
    const std::size_t plain = static_cast<std::size_t>(stretch_end - in);
    if (out != in) std::memmove(out, in, plain);
    out += plain;
    in = stretch_end + 1;
    if (i < dropped_count) joins[i] = static_cast<std::size_t>(out - start);
  }
  const std::size_t length = static_cast<std::size_t>(out - start);
  // Any phrase before that one spans a join, where the text closes over a
  // dropped byte (none lies inside a phrase of the bytes as they stand):
  // the bytes on either side of the join are then neighbours in the
  // phrase, which few joins are. Joins are taken in order, and at each the
  // phrase that would start first is tried first, so the first phrase
  // found is the text's first. The steps over the neighbours are as many
  // for every join, so that their end is predicted.
  for (std::size_t j = 0; j < dropped_count; ++j) {
    const std::size_t join = joins[j];
    if (join == 0 || join >= length || (found != kNoPhrase && join + 1 >= found + size)) continue;
    const char before = start[join - 1];
    const char after = start[join];
    if (!rule_phrase.has_pair(before, after)) continue;
    for (std::size_t k = size - 1; k >= 1; --k) {
      if (phrase[k] != after || phrase[k - 1] != before || k > join) continue;
      const std::size_t at = join - k;
      if (at + size <= length && bytes_equal(start + at, phrase.data(), size)) {
        found = at;
        break;
      }
    }
  }
  fixed->text_length = length;
  fixed->phrase_offset = found;
  fixed->text_start = 0;
  return true;
}
