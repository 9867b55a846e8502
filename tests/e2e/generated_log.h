#ifndef QUARN_TESTS_E2E_GENERATED_LOG_H_
#define QUARN_TESTS_E2E_GENERATED_LOG_H_

// Large inputs written on the spot, too big to keep as fixtures.

#include <cstddef>
#include <string>

// The name of the |index|th generated area: "A" and seven digits.
std::string generated_area_name(std::size_t index);

// Writes a log of |areas| lines, each adding 1 to a new area, in the order of
// generated_area_name. False on any write failure.
bool write_many_areas_log(const std::string& path, std::size_t areas);

// Writes an area list of |areas| lines, one generated name each.
bool write_many_areas_list(const std::string& path, std::size_t areas);

#endif  // QUARN_TESTS_E2E_GENERATED_LOG_H_
