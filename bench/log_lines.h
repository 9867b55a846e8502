#ifndef QUARN_BENCH_LOG_LINES_H_
#define QUARN_BENCH_LOG_LINES_H_

// The lines of a generated message-processing log. Every line begins with a
// six-digit time of day; a matching line then carries a count, the phrase
// "new messages in" and an area name, and a noise line is anything else the
// message processor writes, near misses of the phrase included. Noise lines never hold
// the phrase itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "random.h"

struct LogClock {
  std::uint32_t seconds;  // time of day of the current line
};

// The name of area number |area|: 4 to 30 bytes of letters, dots and digits,
// made from the number alone, different for every number.
void append_area_name(std::string& line, std::uint32_t area);

// Appends one whole matching line for |area|, |line_end| included. Some
// counts are 0, unless |never_zero|: with an area list, a line of 0 adds an
// area that the list does not name.
void append_matching_line(std::string& line, std::uint32_t area, std::string_view line_end,
                          LogClock& clock, Random& random, bool never_zero = false);

// Words that pad noise lines to their length, made once per log: copying a
// piece of them is much cheaper than picking words one by one.
struct NoiseFiller {
  std::string text;                        // " word word word ..."
  std::vector<std::uint32_t> word_starts;  // offsets of the blanks before words
};

NoiseFiller make_noise_filler(Random& random);

// Appends one whole noise line of |length| bytes (20 to 200), |line_end|
// included.
void append_noise_line(std::string& line, std::size_t length, std::string_view line_end,
                       const NoiseFiller& filler, LogClock& clock, Random& random);

#endif  // QUARN_BENCH_LOG_LINES_H_
