#include "analysis/line_rules.h"

#include <cstring>

#include "analysis/block_buffer.h"
#include "base/byte_search.h"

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
      const char* stop = find_any_of(start, limit, '\r', '\n', kCtrlZ);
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

bool fix_line_in_place(char* start, const char* line_feed, std::size_t follow, FixedLine* fixed) {
  const std::size_t length = static_cast<std::size_t>(line_feed - start);
  // Dropped carriage returns only shorten a line: one that fits as it
  // stands fits after them too. A longer one is rare enough to walk.
  if (length >= kMaxLineCharacters || std::memchr(start, kCtrlZ, length) != nullptr) return false;
  const char* in = find_any_of(start, line_feed, '\r', '\0', '\0');
  if (in == nullptr) in = line_feed;
  char* out = start + (in - start);
  fixed->first_change = static_cast<std::size_t>(in - start);
  fixed->followed = follow < fixed->first_change ? follow : kNotFollowed;
  const char* const followed = follow != kNotFollowed ? start + follow : nullptr;
  // Only the text matters from here on: it ends at the line feed or at the
  // first NUL kept.
  for (;;) {
    const char* odd = find_any_of(in, line_feed, '\r', '\0', '\0');
    if (odd == nullptr) odd = line_feed;
    if (followed != nullptr && followed >= in && followed < odd) {
      fixed->followed = static_cast<std::size_t>(followed - (in - out) - start);
    }
    const std::size_t plain = static_cast<std::size_t>(odd - in);
    if (out != in) std::memmove(out, in, plain);
    out += plain;
    in = odd;
    if (in == line_feed || *in == '\0') break;
    // A carriage return: dropped, and the byte after it taken whatever it
    // is. A line feed taken so ends the line as well.
    if (++in == line_feed || *in == '\0') break;
    if (in == followed) fixed->followed = static_cast<std::size_t>(out - start);
    *out++ = *in++;
  }
  fixed->text_length = static_cast<std::size_t>(out - start);
  return true;
}
