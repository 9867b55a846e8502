#ifndef QUARN_BENCH_AREA_PICKER_H_
#define QUARN_BENCH_AREA_PICKER_H_

// Chooses the area of each matching line. New areas are spread over the
// whole log so that, by its end, roughly every one of them has appeared;
// areas met before are chosen partly at random and partly with a strong lean
// towards the first ones, as a few busy areas dominate a real log.

#include <cstdint>

#include "random.h"

struct AreaPicker {
  std::uint32_t areas;        // distinct areas wanted, at least 1
  std::uint32_t first_unseen;  // areas 0 .. first_unseen - 1 have appeared
};

// |matches_left| is the expected number of matching lines still to come,
// this one included.
std::uint32_t pick_area(AreaPicker& picker, double matches_left, Random& random);

#endif  // QUARN_BENCH_AREA_PICKER_H_
