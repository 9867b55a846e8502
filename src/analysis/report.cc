#include "analysis/report.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "analysis/scan_threads.h"
#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/tally.h"

namespace {

// Counts are right-aligned in this many characters; wider ones are written whole.
constexpr std::size_t kCountWidth = 9;

struct ReportTally {
  std::int64_t areas = 0;
  // Each area's sum is far inside 128 bits (exact_sum.h), and so is the
  // total of all of them.
  ExactSum total = 0;
};

// The most bytes that the line of a name of |length| bytes takes in either
// layout, its line feed included.
std::size_t line_room(std::size_t length, std::size_t width) {
  return std::max(length, width) + kCountWidth + kDecimalBufferSize + 2;
}

// Where a line goes: room in memory that line_room() bytes fit in...
struct LineRoom {
  char* at;
  void put(std::string_view text) {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  void put_repeated(char c, std::size_t count) {
    std::memset(at, c, count);
    at += count;
  }
  void end_line() { *at++ = '\n'; }
};

// ...or, piece by piece, a stream that has no room to lend.
struct LinePieces {
  OutputStream& result;
  void put(std::string_view text) { result.write(text); }
  void put_repeated(char c, std::size_t count) { result.write_repeated(c, count); }
  void end_line() { result.end_line(); }
};

// Puts the report line of |name| with |sum|, its line end included.
template <typename Line>
void put_line(Line& line, std::string_view name, ExactSum sum, std::size_t width) {
  char digits[kDecimalBufferSize];
  const std::string_view count = format_decimal(sum, digits);
  if (run_settings.right_layout) {
    if (count.size() < kCountWidth) line.put_repeated(' ', kCountWidth - count.size());
    line.put(count);
    line.put(" ");
    line.put(name);
  } else {
    line.put(name);
    if (name.size() < width) line.put_repeated('.', width - name.size());
    line.put(" ");
    line.put(count);
  }
  line.end_line();
}

// Formats the line at |out|, which has line_room() bytes, and returns its end.
char* format_line(char* out, std::string_view name, ExactSum sum, std::size_t width) {
  LineRoom room{out};
  put_line(room, name, sum, width);
  return room.at;
}

// Writes the lines of the nodes from |node| on, |nodes| of them at most.
void write_lines(const TallyList& list, const AreaNode* node, std::size_t nodes,
                 std::size_t width, OutputStream& result, ReportTally& tally) {
  for (; node != nullptr && nodes > 0; node = node->next, --nodes) {
    const std::string_view name = node->entry.name;
    const ExactSum sum = entry_sum(list, *node);
    ++tally.areas;
    tally.total += sum;
    if (char* out = result.reserve(line_room(name.size(), width))) {
      result.commit(static_cast<std::size_t>(format_line(out, name, sum, width) - out));
    } else {
      LinePieces pieces{result};
      put_line(pieces, name, sum, width);
    }
  }
}

// The report of a stretch of the list, formatted apart. Its room is kept
// from round to round.
struct StretchText {
  std::unique_ptr<char[]> bytes;
  std::size_t room = 0;
  std::size_t size = 0;
  ReportTally tally;
  bool whole = false;  // false where memory ran out
};

bool make_room(StretchText& text, std::size_t needed) {
  if (text.room - text.size >= needed) return true;
  const std::size_t room = std::max({text.size + needed, 2 * text.room, std::size_t{64} << 10});
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[room]);
  if (bytes == nullptr) return false;
  if (text.size != 0) std::memcpy(bytes.get(), text.bytes.get(), text.size);
  text.bytes = std::move(bytes);
  text.room = room;
  return true;
}

void format_stretch(const TallyList& list, const ListStretch& stretch, std::size_t width,
                    StretchText& text) {
  text.size = 0;
  text.tally = ReportTally{};
  text.whole = false;
  const AreaNode* node = stretch.first;
  for (std::size_t i = 0; node != nullptr && i < stretch.nodes; ++i, node = node->next) {
    const std::string_view name = node->entry.name;
    if (!make_room(text, line_room(name.size(), width))) return;
    const ExactSum sum = entry_sum(list, *node);
    char* const out = text.bytes.get() + text.size;
    text.size += static_cast<std::size_t>(format_line(out, name, sum, width) - out);
    ++text.tally.areas;
    text.tally.total += sum;
  }
  text.whole = true;
}

// One round of the report on threads: each of |count| stretches is
// formatted into the text of the same place by whichever thread takes it.
struct ReportRound {
  const TallyList* list;
  const ListStretch* stretches;
  StretchText* texts;
  std::size_t count;
  std::size_t width;
  std::atomic<std::size_t> next{0};
};

void format_stretches(void* context, std::size_t) {
  ReportRound& round = *static_cast<ReportRound*>(context);
  for (;;) {
    const std::size_t i = round.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= round.count) return;
    format_stretch(*round.list, round.stretches[i], round.width, round.texts[i]);
  }
}

// The texts of a round stay within this much, whatever the names' lengths.
constexpr std::size_t kRoundBytes = 8 << 20;

// Writes the list's lines, a round of stretches at a time: |threads|
// format them, and this thread writes them in list order. A stretch that
// could not be formatted for lack of memory is written here, line by line.
void write_lines_on_threads(const TallyList& list, std::size_t threads, std::size_t width,
                            OutputStream& result, ReportTally& tally) {
  std::unique_ptr<StretchText[]> texts(new (std::nothrow) StretchText[kMaxScanThreads]);
  if (texts == nullptr) {
    write_lines(list, list.head, SIZE_MAX, width, result, tally);
    return;
  }
  const ListStretches& stretches = list.stretches;
  // Two stretches a thread, within the bytes of a round.
  const std::size_t estimate = std::max<std::size_t>(1, width + 16);
  for (std::size_t first = 0; first < stretches.count;) {
    std::size_t end = first;
    std::size_t bytes = 0;
    while (end < stretches.count && end - first < std::min(2 * threads, kMaxScanThreads) &&
           (end == first || bytes + stretches.each[end].nodes * estimate <= kRoundBytes)) {
      bytes += stretches.each[end].nodes * estimate;
      ++end;
    }
    ReportRound round{&list, &stretches.each[first], texts.get(), end - first, width};
    run_on_threads(std::min(threads, end - first), format_stretches, &round);
    for (std::size_t i = first; i < end; ++i) {
      const StretchText& text = texts[i - first];
      if (!text.whole) {
        write_lines(list, stretches.each[i].first, stretches.each[i].nodes, width, result, tally);
        continue;
      }
      result.write(std::string_view(text.bytes.get(), text.size));
      tally.areas += text.tally.areas;
      tally.total += text.tally.total;
    }
    first = end;
  }
}

}  // namespace

std::int64_t traverse(const TallyList& list, OutputStream& result, std::size_t threads) {
  // Names are at most a line long; the guard only keeps repeated reports
  // in one process from overflowing.
  if (max_name_length <= INT32_MAX - 2) max_name_length += 2;
  const std::size_t width = static_cast<std::size_t>(max_name_length);

  ReportTally tally;
  if (threads > 1 && covers_in_parts(list.stretches, list.length)) {
    write_lines_on_threads(list, std::min(threads, kMaxScanThreads), width, result, tally);
  } else {
    write_lines(list, list.head, SIZE_MAX, width, result, tally);
  }
  if (run_settings.show_totals) {
    result.end_line();
    result.write("Total ");
    result.write_number(tally.total);
    result.write(" messages in ");
    result.write_number(tally.areas);
    result.write(" areas");
    result.end_line();
  }
  return tally.areas;
}
