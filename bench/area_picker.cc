/*
 * Introduces the next new area with probability unseen / matches_left, otherwise repeats one
 * already seen.
 */
#include "area_picker.h"

std::uint32_t pick_area(AreaPicker& picker, double matches_left, Random& random) {
  const std::uint32_t unseen = picker.areas - picker.first_unseen;
  if (picker.first_unseen == 0 ||
      (unseen > 0 && (static_cast<double>(unseen) >= matches_left ||
                      chance(random, 100.0 * unseen / matches_left)))) {
    return picker.first_unseen++;
  }
  if (chance(random, 50)) return next_below(random, picker.first_unseen);
  const double u = static_cast<double>(next_u64(random) >> 11) * 0x1.0p-53;
  // Cubing leans towards low numbers: u = 0.5 with 1000 seen areas gives area 125.
  return static_cast<std::uint32_t>(u * u * u * picker.first_unseen);
}
