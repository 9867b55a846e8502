#include "analysis/line_reader.h"

#include <cerrno>
#include <cstring>

#include "base/byte_search.h"
#include "base/platform.h"

namespace {

constexpr std::size_t kBlockAlignment = 64;
constexpr int kCarriageReturn = '\r';
constexpr int kCtrlZ = 0x1A;

std::size_t round_up(std::size_t size, std::size_t multiple) {
  return (size + multiple - 1) / multiple * multiple;
}

Line make_line(const char* begin, const char* end, bool has_line_feed) {
  std::size_t length = static_cast<std::size_t>(end - begin);
  if (const void* nul = std::memchr(begin, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
  }
  return Line{std::string_view(begin, length), has_line_feed};
}

}  // namespace

bool bit_walk_suits(std::size_t lines_found, std::size_t block_bytes) {
  // The bit walk costs a little more per byte than the skip search (it
  // marks the line feeds too) and much less per line found (no search back
  // for the line's start, none forward for its end, one pass over the
  // bytes). On logs of 128 MiB from quarn_loggen --match-share 30, 45, 60
  // and 75, one CPU, it took 9 % longer at 324 bytes a matching line, as
  // long at 202, and 9 and 11 % less at 141 and 104. So it takes the blocks
  // with a matching line in every 160 bytes or fewer, where it surely wins.
  constexpr std::size_t kWalkedBytesPerLine = 160;
  return block_bytes > 0 && lines_found * kWalkedBytesPerLine >= block_bytes;
}

LineReader::LineReader(int fd, std::size_t block_size, SearchLoop loop)
    : fd_(fd),
      block_size_(round_up(block_size == 0 ? 1 : block_size, kBlockAlignment)),
      loop_(loop),
      bit_walk_(loop == SearchLoop::kBitWalk) {
  // The block starts on a page of its own, the carry room in the page
  // before it. The pages come zero-filled, so no byte in front of a line
  // that the searches may look at is uninitialised.
  pages_ = static_cast<char*>(allocate_pages(kPageSize + block_size_));
  if (pages_ != nullptr) storage_ = pages_ + kPageSize - kCarryRoom;
}

LineReader::LineReader(int fd, const ChunkBounds& bounds, ReadAtFunction read,
                       std::size_t block_size, SearchLoop loop)
    : LineReader(fd, block_size, loop) {
  file_offset_ = bounds.start;
  read_at_ = read;
  skipping_first_line_ = bounds.skip_first_line;
  end_search_from_ = bounds.end_search_from;
}

void LineReader::restart(const ChunkBounds& bounds) {
  pos_ = kCarryRoom;
  end_ = kCarryRoom;
  at_end_of_file_ = false;
  finished_ = false;
  read_errno_ = 0;
  file_offset_ = bounds.start;
  line_offset_ = 0;
  skipping_first_line_ = bounds.skip_first_line;
  end_search_from_ = bounds.end_search_from;
  end_found_ = false;
  walking_bytes_ = false;
  complete_lines_end_ = kNone;
  crlf_line_ends_ = false;
  bit_walk_ = loop_ == SearchLoop::kBitWalk;
  lines_found_in_block_ = 0;
  batch_ = LineBatch{};
  batch_next_ = 0;
}

LineReader::~LineReader() { release_pages(pages_, kPageSize + block_size_); }

ReadResult LineReader::finished_result() const {
  return read_errno_ != 0 ? ReadResult::kError : ReadResult::kEnd;
}

void LineReader::choose_search_loop() {
  if (loop_ == SearchLoop::kByDensity) {
    bit_walk_ = bit_walk_suits(lines_found_in_block_, end_ - kCarryRoom);
  }
  lines_found_in_block_ = 0;
}

bool LineReader::refill(std::size_t keep) {
  if (at_end_of_file_) return false;
  choose_search_loop();
  // Only an unfinished clean line is kept, and it always fits the room.
  const std::size_t carried = end_ - keep;
  const std::size_t carry_start = kCarryRoom - carried;
  std::memmove(storage_ + carry_start, storage_ + keep, carried);
  pos_ = carry_start + (pos_ - keep);
  end_ = kCarryRoom;
  complete_lines_end_ = kNone;

  for (;;) {
    const std::int64_t got = read_at_ != nullptr
                                 ? read_at_(fd_, storage_ + kCarryRoom, block_size_, file_offset_)
                                 : read_some(fd_, storage_ + kCarryRoom, block_size_);
    if (got <= 0) {
      at_end_of_file_ = true;
      if (got < 0) read_errno_ = errno != 0 ? errno : EIO;
      return false;
    }
    end_ = kCarryRoom + static_cast<std::size_t>(got);
    file_offset_ += static_cast<std::uint64_t>(got);
    if (read_at_ == nullptr || trim_to_chunk()) return pos_ < end_ || !at_end_of_file_;
  }
}

bool LineReader::trim_to_chunk() {
  if (skipping_first_line_) {
    // The line before the chunk's first belongs to the chunk before.
    const void* line_feed = std::memchr(storage_ + pos_, '\n', end_ - pos_);
    if (line_feed == nullptr) {
      pos_ = end_ = kCarryRoom;
      return false;
    }
    skipping_first_line_ = false;
    pos_ = static_cast<std::size_t>(static_cast<const char*>(line_feed) - storage_) + 1;
    if (offset_of(pos_ - 1) >= end_search_from_) {
      // That line feed is past the chunk's end as well: the chunk is empty.
      file_offset_ = offset_of(pos_);
      end_ = pos_;
      end_found_ = true;
      at_end_of_file_ = true;
      return true;
    }
  }
  if (end_search_from_ != kToEndOfFile && end_search_from_ < file_offset_) {
    const std::uint64_t block_start = offset_of(kCarryRoom);
    std::size_t from = kCarryRoom;
    if (end_search_from_ > block_start) from += static_cast<std::size_t>(end_search_from_ - block_start);
    if (from < pos_) from = pos_;
    if (const void* line_feed = std::memchr(storage_ + from, '\n', end_ - from)) {
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(line_feed) - storage_) + 1;
      file_offset_ = offset_of(end);
      end_ = end;
      end_found_ = true;
      // Nothing after the chunk is read.
      at_end_of_file_ = true;
    }
  }
  return true;
}

int LineReader::next_byte() {
  if (pos_ == end_ && !refill(end_)) return -1;
  return static_cast<unsigned char>(storage_[pos_++]);
}

ReadResult LineReader::read_line(Line* line) {
  if (finished_) return finished_result();
  line_offset_ = offset_of(pos_);
  std::size_t stored = 0;
  for (;;) {
    // Bytes other than a carriage return, a line feed and a Ctrl-Z are
    // stored as they come: copy them in one go, up to the line's limit.
    if (pos_ < end_) {
      const char* start = storage_ + pos_;
      const std::size_t room = kMaxLineCharacters - stored;
      const char* limit = start + (end_ - pos_ < room ? end_ - pos_ : room);
      const char* stop = find_any_of(start, limit, '\r', '\n', static_cast<char>(kCtrlZ));
      const std::size_t plain = static_cast<std::size_t>((stop != nullptr ? stop : limit) - start);
      std::memcpy(line_ + stored, start, plain);
      stored += plain;
      pos_ += plain;
      if (stored == kMaxLineCharacters) {
        walking_bytes_ = true;
        *line = make_line(line_, line_ + stored, false);
        return ReadResult::kLine;
      }
      if (stop == nullptr) continue;
    }

    int byte = next_byte();
    if (byte == kCarriageReturn) byte = next_byte();
    if (byte < 0 || byte == kCtrlZ) {
      if (read_errno_ != 0 || stored == 0) {
        finished_ = true;
        return finished_result();
      }
      walking_bytes_ = true;
      *line = make_line(line_, line_ + stored, false);
      return ReadResult::kLine;
    }
    line_[stored++] = static_cast<char>(byte);
    if (byte == '\n' || stored == kMaxLineCharacters) {
      const bool has_line_feed = byte == '\n';
      // Only after a line feed does the next line start from a clean state.
      walking_bytes_ = !has_line_feed;
      *line = make_line(line_, line_ + stored - (has_line_feed ? 1 : 0), has_line_feed);
      return ReadResult::kLine;
    }
  }
}

// The block search runs once per matching line; keep its steps in the loop.
inline std::size_t LineReader::complete_lines_end() {
  if (complete_lines_end_ == kNone || complete_lines_end_ < pos_) {
    const char* last_line_feed = find_last_byte_in(storage_ + pos_, end_ - pos_, '\n');
    complete_lines_end_ =
        last_line_feed == nullptr
            ? pos_
            : static_cast<std::size_t>(last_line_feed - storage_) + 1;
  }
  return complete_lines_end_;
}

inline SearchHit LineReader::search_complete_lines(const PhraseFinder& phrase) {
  for (;;) {
    const std::size_t region_end = complete_lines_end();
    if (pos_ == region_end) {
      // The last line without a line feed, or a line too long to carry, is
      // walked; any other unfinished line goes in front of the next block.
      if (at_end_of_file_ || end_ - pos_ >= kCarryRoom) {
        walking_bytes_ = true;
        return SearchHit{nullptr, false, nullptr};
      }
      refill(pos_);
      continue;
    }
    // One pass finds the phrase and the bytes that change how a line is
    // read: a carriage return, a Ctrl-Z or a NUL. Once the log has shown CR
    // LF line ends, the pass goes over a carriage return directly before a
    // line feed: it began at a line's start and stops at every other
    // carriage return, so none stands directly before that one, the rules
    // drop it, and its line feed ends the line like any other.
    const SearchHit hit = phrase.find_or_stop(storage_ + pos_, storage_ + region_end, '\r',
                                              static_cast<char>(kCtrlZ), '\0', crlf_line_ends_);
    if (hit.position == nullptr) {
      pos_ = region_end;
      continue;
    }
    if (!hit.is_phrase && hit.position[0] == '\r' && hit.position[1] == '\n') {
      // Such a carriage return, where the pass still stops at them: go on
      // after its line, which holds no phrase before it, and from now on
      // let the pass go over them.
      crlf_line_ends_ = true;
      pos_ = static_cast<std::size_t>(hit.position - storage_) + 2;
      continue;
    }
    return hit;
  }
}

inline bool LineReader::deliver_line(const SearchHit& hit, Line* line,
                                     std::size_t* phrase_offset) {
  const char* const searched_from = storage_ + pos_;
  const char* const line_feed_before = find_last_byte(searched_from, hit.position, '\n', storage_);
  const char* const line_start = line_feed_before == nullptr ? searched_from : line_feed_before + 1;
  if (hit.is_phrase) {
    // Up to the phrase the line is plain; after it, the search found its
    // end: a line feed, or a byte that needs the walk. The search ran over
    // complete lines, so there is one.
    const char* const text_end = hit.line_end;
    const char* const line_feed =
        text_end != nullptr && text_end[0] == '\r' && text_end[1] == '\n' ? text_end + 1 : text_end;
    // The line's characters are its text and the line feed.
    if (line_feed != nullptr && *line_feed == '\n' &&
        static_cast<std::size_t>(text_end - line_start) + 1 <= kMaxLineCharacters) {
      line_offset_ = offset_of(static_cast<std::size_t>(line_start - storage_));
      pos_ = static_cast<std::size_t>(line_feed - storage_) + 1;
      *line = Line{std::string_view(line_start, static_cast<std::size_t>(text_end - line_start)),
                   true};
      *phrase_offset = static_cast<std::size_t>(hit.position - line_start);
      return true;
    }
  }
  // A byte that changes how the line is read, or more than one line's worth
  // of characters.
  pos_ = static_cast<std::size_t>(line_start - storage_);
  walking_bytes_ = true;
  return false;
}

inline void LineReader::walk_complete_lines(const PhraseFinder& phrase) {
  for (;;) {
    const std::size_t region_end = complete_lines_end();
    if (pos_ == region_end) {
      // As in the skip search: what cannot go in front of the next block
      // is walked.
      if (at_end_of_file_ || end_ - pos_ >= kCarryRoom) {
        walking_bytes_ = true;
        return;
      }
      refill(pos_);
      continue;
    }
    phrase.find_lines(storage_ + pos_, storage_ + region_end, '\r', static_cast<char>(kCtrlZ),
                      '\0', crlf_line_ends_, kMaxLineCharacters - 1, &batch_);
    batch_next_ = 0;
    lines_found_in_block_ += batch_.count;
    const char* const stop = batch_.stop;
    if (batch_.walk_bytes && stop != nullptr && stop[0] == '\r' && stop[1] == '\n') {
      // The first CR LF line end: from now on the walk passes over them
      // (see search_complete_lines), also in the line it stopped at.
      crlf_line_ends_ = true;
      batch_.walk_bytes = false;
    }
    if (batch_.count != 0) return;
    pos_ = static_cast<std::size_t>(batch_.resume - storage_);
    if (batch_.walk_bytes) {
      walking_bytes_ = true;
      return;
    }
  }
}

inline void LineReader::deliver_found_line(Line* line, std::size_t* phrase_offset) {
  const FoundLine& found = batch_.lines[batch_next_++];
  *line = Line{std::string_view(found.start, found.text_length), true};
  *phrase_offset = found.phrase_offset;
  line_offset_ = offset_of(static_cast<std::size_t>(found.start - storage_));
  if (batch_next_ == batch_.count) {
    batch_next_ = batch_.count = 0;
    pos_ = static_cast<std::size_t>(batch_.resume - storage_);
    walking_bytes_ = batch_.walk_bytes;
  }
}

ReadResult LineReader::search_line_containing(const PhraseFinder& phrase, Line* line,
                                              std::size_t* phrase_offset) {
  for (;;) {
    if (batch_next_ < batch_.count) {
      deliver_found_line(line, phrase_offset);
      return ReadResult::kLine;
    }
    // read_line also gives the end again once the file has finished.
    if (walking_bytes_ || finished_) {
      const ReadResult result = read_line(line);
      if (result != ReadResult::kLine) return result;
      const char* const text = line->text.data();
      if (const char* found = phrase.find(text, text + line->text.size())) {
        *phrase_offset = static_cast<std::size_t>(found - text);
        ++lines_found_in_block_;
        return ReadResult::kLine;
      }
      continue;
    }
    if (bit_walk_) {
      walk_complete_lines(phrase);
      continue;
    }
    const SearchHit hit = search_complete_lines(phrase);
    if (hit.position != nullptr && deliver_line(hit, line, phrase_offset)) {
      ++lines_found_in_block_;
      return ReadResult::kLine;
    }
  }
}
