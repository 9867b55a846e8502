#include "log_lines.h"

#include <cstddef>

namespace {

constexpr std::string_view kPhrase = "new messages in";
constexpr std::size_t kLongestNoiseText = 256;
constexpr std::uint32_t kSecondsPerDay = 24 * 60 * 60;

void append_decimal(std::string& line, std::uint64_t value) {
  char digits[20];
  std::size_t size = 0;
  do {
    digits[size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (size > 0) line.push_back(digits[--size]);
}

void append_two_digits(std::string& line, std::uint32_t value) {
  line.push_back(static_cast<char>('0' + value / 10));
  line.push_back(static_cast<char>('0' + value % 10));
}

void append_hex(std::string& line, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    line.push_back(kHex[(value >> shift) & 0xF]);
  }
}

// Most lines share their second with the line before, as in a busy message processor.
void append_time_of_day(std::string& line, LogClock& clock, Random& random) {
  if (chance(random, 20)) clock.seconds = (clock.seconds + 1) % kSecondsPerDay;
  append_two_digits(line, clock.seconds / 3600);
  append_two_digits(line, clock.seconds / 60 % 60);
  append_two_digits(line, clock.seconds % 60);
}

void append_node_address(std::string& line, Random& random) {
  line += chance(random, 80) ? "relay-" : "hub-";
  append_decimal(line, next_between(random, 1, 9999));
  if (chance(random, 10)) {
    line.push_back('.');
    append_decimal(line, next_between(random, 1, 99));
  }
}

// Mostly small counts, a few large ones and some zeros; far from the 32-bit
// limit even when a whole log is summed into one area.
std::uint32_t pick_count(Random& random) {
  const std::uint32_t kind = next_below(random, 100);
  if (kind < 8) return 0;
  if (kind < 68) return next_between(random, 1, 20);
  if (kind < 93) return next_between(random, 21, 500);
  if (kind < 99) return next_between(random, 501, 9999);
  return next_between(random, 10000, 99999);
}

// The count stands right after the prefix, after one blank, or right-aligned
// in a column of five.
void append_count(std::string& line, std::uint32_t count, Random& random) {
  const std::uint32_t layout = next_below(random, 100);
  if (layout < 10) {
    append_decimal(line, count);
    return;
  }
  if (layout < 85) {
    line.push_back(' ');
    append_decimal(line, count);
    return;
  }
  line.push_back(' ');
  std::size_t width = 1;
  for (std::uint32_t rest = count; rest >= 10; rest /= 10) ++width;
  if (width < 5) line.append(5 - width, ' ');
  append_decimal(line, count);
}

void append_area_tail(std::string& line, Random& random) {
  const std::uint32_t kind = next_below(random, 100);
  if (kind < 15) return;  // the name ends the line
  line.push_back(kind < 20 ? '\t' : ' ');
  line += "from ";
  append_node_address(line, random);
  if (kind >= 70) {
    line += " (batch ";
    append_hex(line, static_cast<std::uint32_t>(next_u64(random)), 8);
    line += ".msg)";
  } else if (kind >= 55) {
    line += " via ";
    append_node_address(line, random);
  }
}

constexpr std::string_view kStemParts[] = {
    "NET.",  "ANNOUNCE.", "LOCAL.", "CHAT.",  "STAFF.", "NEWS.",       "RU.",   "COMP.",
    "LANG.", "CORP.",     "TECH.",  "AREA",   "OS.",    "LINUX.",      "HAM.",  "RADIO.",
    "CLUB.", "ADS.",      "TALK.",  "HUMOR.", "Z.",     "MODERATORS.", "FILE.", "SUPPORT.",
};
constexpr std::size_t kStemPartCount = sizeof kStemParts / sizeof kStemParts[0];

constexpr std::string_view kFillerWords[] = {
    "ok",     "done",   "bytes",  "batch",    "mail",     "notes",  "sec",   "cps",
    "msgs",   "in",     "for",    "session",  "inbound",  "outbound", "link",  "area",
    "new",    "messages", "dupes", "queued",  "of",       "the",      "i",     "stored",
    "scanned", "packed", "relay-1", "archive", "bad",    "held",     "to",    "from",
};
constexpr std::size_t kFillerWordCount = sizeof kFillerWords / sizeof kFillerWords[0];

void append_some_area(std::string& line, Random& random) {
  append_area_name(line, next_below(random, 100000));
}

// The body of a noise line after the prefix and its blank. Several of them
// come close to the phrase without holding it.
void append_noise_body(std::string& line, Random& random) {
  switch (next_below(random, 12)) {
    case 0:
      line += "Import: scanning inbound directory /var/spool/messages/inbound";
      break;
    case 1:
      line += "Batch from ";
      append_node_address(line, random);
      line += " to relay-1, ";
      append_decimal(line, next_between(random, 60, 500000));
      line += " bytes";
      break;
    case 2:
      line += "Import: no new message in ";
      append_some_area(line, random);
      line += " (duplicate)";
      break;
    case 3:
      line += "New messages in ";
      append_some_area(line, random);
      line += " are held for review";
      break;
    case 4:
      append_decimal(line, next_between(random, 1, 99));
      line += " new messages  in ";
      append_some_area(line, random);
      line += " from ";
      append_node_address(line, random);
      break;
    case 5:
      line += "Area ";
      append_some_area(line, random);
      line += ": ";
      append_decimal(line, next_between(random, 0, 99));
      line += " new messages, ";
      append_decimal(line, next_between(random, 0, 9));
      line += " dupes";
      break;
    case 6:
      line += "Unpacking ";
      append_hex(line, static_cast<std::uint32_t>(next_u64(random)), 8);
      line += ".su";
      append_decimal(line, next_below(random, 10));
      break;
    case 7:
      line += "Session with ";
      append_node_address(line, random);
      line += " done, ";
      append_decimal(line, next_between(random, 300, 120000));
      line += " cps";
      break;
    case 8:
      line += "Scan: ";
      append_decimal(line, next_between(random, 1, 40));
      line += " new message in ";
      append_some_area(line, random);
      break;
    case 9:
      line += "Route: mail for ";
      append_node_address(line, random);
      line += " via relay-1";
      break;
    case 10:
      line += "Link ";
      append_node_address(line, random);
      line += " has new messages";
      break;
    default:
      line += "Purge: ";
      append_some_area(line, random);
      line += " kept ";
      append_decimal(line, next_between(random, 10, 5000));
      line += " messages";
      break;
  }
}

// Breaks every occurrence of the phrase in line[from..] (filler words can
// line up into it) by changing its case, which leaves a near miss behind.
void break_phrase(std::string& line, std::size_t from) {
  for (std::size_t at = line.find(kPhrase, from); at != std::string::npos;
       at = line.find(kPhrase, at)) {
    line[at + kPhrase.size() - 2] = 'I';
  }
}

}  // namespace

void append_area_name(std::string& line, std::uint32_t area) {
  std::uint64_t bits = mix(0x51A7E5ull + area);
  const std::size_t length = 4 + bits % 27;
  bits /= 27;
  std::string digits;
  append_decimal(digits, area);
  // The stem holds no digit and the number has no leading zero, so the name
  // tells its number back and two numbers never share a name.
  std::size_t stem_length = length > digits.size() ? length - digits.size() : 1;
  while (stem_length > 0) {
    if (bits < kStemPartCount) bits = mix(bits + area + stem_length);
    const std::string_view part = kStemParts[bits % kStemPartCount];
    bits /= kStemPartCount;
    const std::size_t taken = part.size() < stem_length ? part.size() : stem_length;
    line += part.substr(0, taken);
    stem_length -= taken;
  }
  line += digits;
}

void append_matching_line(std::string& line, std::uint32_t area, std::string_view line_end,
                          LogClock& clock, Random& random, bool never_zero) {
  append_time_of_day(line, clock, random);
  const std::uint32_t count = pick_count(random);
  append_count(line, never_zero && count == 0 ? 1 : count, random);
  line.push_back(' ');
  line += kPhrase;
  // The byte after the phrase is skipped whatever it is; now and then a tab.
  line.push_back(chance(random, 1) ? '\t' : ' ');
  append_area_name(line, area);
  append_area_tail(line, random);
  line += line_end;
}

NoiseFiller make_noise_filler(Random& random) {
  NoiseFiller filler;
  constexpr std::size_t kTextSize = 1 << 16;
  while (filler.text.size() < kTextSize) {
    // Only starts that leave a whole line of text behind them are kept.
    if (filler.text.size() + kLongestNoiseText < kTextSize) {
      filler.word_starts.push_back(static_cast<std::uint32_t>(filler.text.size()));
    }
    filler.text.push_back(' ');
    filler.text += kFillerWords[next_below(random, kFillerWordCount)];
  }
  break_phrase(filler.text, 0);
  return filler;
}

void append_noise_line(std::string& line, std::size_t length, std::string_view line_end,
                       const NoiseFiller& filler, LogClock& clock, Random& random) {
  const std::size_t start = line.size();
  const std::size_t text_length = length - line_end.size();
  append_time_of_day(line, clock, random);
  line.push_back(' ');
  // One line in sixteen ends in the phrase cut short.
  const bool cut_phrase = text_length >= 40 && chance(random, 6.25);
  const std::size_t cut_room = cut_phrase ? kPhrase.size() : 0;
  append_noise_body(line, random);
  const std::size_t used = line.size() - start + cut_room;
  if (used < text_length) {
    const std::uint32_t from =
        filler.word_starts[next_below(random, static_cast<std::uint32_t>(filler.word_starts.size()))];
    line.append(filler.text, from, text_length - used);
  }
  line.resize(start + text_length - cut_room);
  if (cut_phrase) {
    line.push_back(' ');
    line += kPhrase.substr(0, kPhrase.size() - 1);
  }
  break_phrase(line, start);
  line += line_end;
}
