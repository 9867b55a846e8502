#include "analysis/line_reader.h"

#include <cstring>

#include "base/byte_search.h"
#include "base/platform.h"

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

LineReader::LineReader(int fd, BlockSource* source, ReadAtFunction read,
                       const ChunkBounds& bounds, std::size_t block_size, SearchLoop loop)
    : file_(read != nullptr ? FileSource(fd, read, bounds.start) : FileSource(fd)),
      blocks_(block_size),
      source_(source != nullptr ? source : &file_),
      loop_(loop),
      bit_walk_(loop == SearchLoop::kBitWalk),
      chosen_at_(bounds.start) {
  blocks_.start(source_, bounds);
}

LineReader::LineReader(BlockSource& source, std::size_t block_size, SearchLoop loop)
    : LineReader(-1, &source, nullptr, ChunkBounds{0, false, kToEndOfFile}, block_size, loop) {}

LineReader::LineReader(int fd, std::size_t block_size, SearchLoop loop)
    : LineReader(fd, nullptr, nullptr, ChunkBounds{0, false, kToEndOfFile}, block_size, loop) {}

LineReader::LineReader(int fd, const ChunkBounds& bounds, ReadAtFunction read,
                       std::size_t block_size, SearchLoop loop)
    : LineReader(fd, nullptr, read, bounds, block_size, loop) {}

void LineReader::restart(const ChunkBounds& bounds) {
  file_.seek(bounds.start);
  blocks_.start(source_, bounds);
  finished_ = false;
  line_offset_ = 0;
  walking_bytes_ = false;
  crlf_line_ends_ = false;
  bit_walk_ = loop_ == SearchLoop::kBitWalk;
  lines_found_ = 0;
  chosen_at_ = bounds.start;
  batch_.count = 0;
  batch_next_ = 0;
  walked_from_ = 0;
}

void LineReader::choose_search_loop() {
  const std::uint64_t block_start = blocks_.block_offset();
  if (loop_ == SearchLoop::kByDensity) {
    bit_walk_ = bit_walk_suits(lines_found_, static_cast<std::size_t>(block_start - chosen_at_));
  }
  lines_found_ = 0;
  chosen_at_ = block_start;
}

bool LineReader::walk(Line* line) {
  if (finished_) return false;
  line_offset_ = blocks_.offset_of(blocks_.pos());
  if (!walk_line(blocks_, line_, line)) {
    finished_ = true;
    return false;
  }
  // Only after a line feed does the next line start from a clean state.
  walking_bytes_ = !line->has_line_feed;
  return true;
}

ReadResult LineReader::read_line(Line* line) {
  return walk(line) ? ReadResult::kLine : finished_result();
}

std::size_t LineReader::complete_lines_end() const {
  const std::size_t pos = blocks_.pos();
  const char* last_line_feed = find_last_byte_in(blocks_.data() + pos, blocks_.end() - pos, '\n');
  return last_line_feed == nullptr ? pos
                                   : static_cast<std::size_t>(last_line_feed - blocks_.data()) + 1;
}

void LineReader::apply_line_rules(const PhraseFinder& phrase, std::size_t from) {
  char* const data = blocks_.data();
  std::size_t kept = 0;
  for (std::size_t i = from; i < batch_.count; ++i) {
    FoundLine line = batch_.lines[i];
    if ((line.text_length & FoundLine::kUnruled) != 0) {
      char* const start = data + (line.start - data);
      const char* const stop = start + (line.text_length >> 16 & FoundLine::kMarkedStop);
      const char* const line_feed = start + (line.text_length & FoundLine::kMarkedLineFeed);
      const std::size_t first_phrase =
          line.phrase_offset == FoundLine::kNoPhrase ? kNoPhrase : line.phrase_offset;
      // Which lines the fix of one odd byte can take: those without another
      // odd byte, but perhaps one just before the line feed.
      const bool one_odd_byte =
          (line.text_length & FoundLine::kOneStop) != 0 || stop + 2 >= line_feed;
      FixedLine fixed =
          one_odd_byte ? fix_line_of_one_odd_byte(start, start + (stop - start), line_feed,
                                                  phrase.fix_phrase(), first_phrase)
                       : FixedLine{kNotFixed, kNoPhrase, 0};
      if (fixed.text_length == kNotFixed &&
          !fix_line_in_place(start, stop, line_feed, phrase.fix_phrase(), first_phrase, &fixed)) {
        // This line is walked, and the lines after it follow.
        walked_from_ = i + 1;
        walked_to_ = batch_.count;
        batch_.count = kept;
        blocks_.set_pos(static_cast<std::size_t>(start - data));
        walking_bytes_ = true;
        return;
      }
      // The first CR LF line end: from now on the search passes over them.
      if (stop + 1 == line_feed && *stop == '\r') crlf_line_ends_ = true;
      if (fixed.phrase_offset == kNoPhrase) continue;
      line.start += fixed.text_start;
      line.phrase_offset = static_cast<std::uint32_t>(fixed.phrase_offset);
      line.text_length = static_cast<std::uint32_t>(fixed.text_length);
    }
    batch_.lines[kept++] = line;
  }
  batch_.count = kept;
}

const FoundLine* LineReader::search(const PhraseFinder& phrase) {
  batch_.count = 0;
  batch_next_ = 0;
  for (;;) {
    if (walking_bytes_ || finished_) {
      Line line;
      if (!walk(&line)) return nullptr;
      const char* const text = line.text.data();
      if (const char* found = phrase.find(text, text + line.text.size())) {
        ++lines_found_;
        walked_ = FoundLine{text, static_cast<std::uint32_t>(found - text),
                            static_cast<std::uint32_t>(line.text.size())};
        return &walked_;
      }
      continue;
    }
    char* const data = blocks_.data();
    std::size_t from = 0;
    if (walked_from_ != 0) {
      // The lines that the search found after a walked line, which the
      // block still holds: a line walked costs that line alone.
      from = walked_from_;
      batch_.count = walked_to_;
      walked_from_ = 0;
    } else {
      const std::size_t pos = blocks_.pos();
      const std::size_t region_end = complete_lines_end();
      if (pos == region_end) {
        // The last line without a line feed, or a line too long to carry, is
        // walked; any other unfinished line goes in front of the next block.
        if (blocks_.at_end() || blocks_.end() - pos >= BlockBuffer::kCarryRoom) {
          walking_bytes_ = true;
        } else if (blocks_.refill(pos)) {
          choose_search_loop();
        }
        continue;
      }
      char* const begin = data + pos;
      char* const end = data + region_end;
      if (bit_walk_) {
        BitWalk(phrase).find_lines(begin, end, crlf_line_ends_, kMaxLineCharacters - 1, &batch_);
      } else {
        SkipSearch(phrase).find_lines(begin, end, crlf_line_ends_, kMaxLineCharacters - 1, &batch_);
      }
    }
    blocks_.set_pos(static_cast<std::size_t>(batch_.resume - data));
    walking_bytes_ = batch_.walk_bytes;
    if (batch_.has_unruled) apply_line_rules(phrase, from);
    lines_found_ += batch_.count;
    if (batch_.count != 0) {
      batch_next_ = 1;
      return &batch_.lines[0];
    }
  }
}
