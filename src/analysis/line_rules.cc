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

bool fix_line_in_place(char* start, char* stop, const char* line_feed, std::size_t* text_length) {
  // Dropped carriage returns only shorten a line: one that fits as it
  // stands fits after them too. A longer one is rare enough to walk.
  const std::size_t raw_length = static_cast<std::size_t>(line_feed - start);
  if (raw_length >= kMaxLineCharacters ||
      std::memchr(stop, kCtrlZ, static_cast<std::size_t>(line_feed - stop)) != nullptr) {
    return false;
  }
  char* out = stop;
  const char* in = stop;
  while (in < line_feed) {
    if (*in == '\r') {
      // Dropped; the byte after it is taken whatever it is, and a line
      // feed taken so ends the line as well.
      if (++in == line_feed) break;
      *out++ = *in++;
    }
    const void* next = std::memchr(in, '\r', static_cast<std::size_t>(line_feed - in));
    const char* plain_end = next != nullptr ? static_cast<const char*>(next) : line_feed;
    const std::size_t plain = static_cast<std::size_t>(plain_end - in);
    if (out != in) std::memmove(out, in, plain);
    out += plain;
    in = plain_end;
  }
  const void* nul = std::memchr(stop, '\0', static_cast<std::size_t>(out - stop));
  const char* const text_end = nul != nullptr ? static_cast<const char*>(nul) : out;
  *text_length = static_cast<std::size_t>(text_end - start);
  return true;
}
