#ifndef QUARN_TESTS_E2E_BYTE_DIFF_H_
#define QUARN_TESTS_E2E_BYTE_DIFF_H_

// Exact comparison of byte strings with a readable account of a mismatch.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// |bytes| with every byte outside printable ASCII, and the backslash,
// written as an escape (\n, \r, \t, \\, \xHH).
std::string escape_bytes(std::string_view bytes);

// A line-by-line view of the two texts, each line escaped: "  " before a
// line both hold, "- " before one only |expected| holds, "+ " before one
// only |actual| holds.
std::string describe_difference(std::string_view expected, std::string_view actual);

// Succeeds when the two are equal byte for byte; otherwise fails naming
// |what| and showing the difference.
testing::AssertionResult same_bytes(const std::string& what, std::string_view expected,
                                    std::string_view actual);

#endif  // QUARN_TESTS_E2E_BYTE_DIFF_H_
