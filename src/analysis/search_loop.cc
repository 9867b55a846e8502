#include "analysis/line_reader.h"

SearchLoop default_search_loop() { return SearchLoop::kByDensity; }
