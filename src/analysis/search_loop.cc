#include "analysis/line_reader.h"

// Nothing else belongs in this file: quarn_bit_walk links a definition of
// its own, and the linker then takes nothing from here.
SearchLoop default_search_loop() { return SearchLoop::kByDensity; }
