#ifndef QUARN_ANALYSIS_COUNT_FIELD_H_
#define QUARN_ANALYSIS_COUNT_FIELD_H_

// The number of new messages that a log line reports, read from the line's
// seventh character on: white space, one optional sign, decimal digits. The
// value wraps around in 32-bit two's complement, as the logs' own writers do.

#include <cstdint>
#include <string_view>

// Reads the count from the start of |field| (the text from the seventh
// character on). No digits give 0.
std::int32_t read_count(std::string_view field);

#endif  // QUARN_ANALYSIS_COUNT_FIELD_H_
