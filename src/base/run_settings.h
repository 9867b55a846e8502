#ifndef QUARN_BASE_RUN_SETTINGS_H_
#define QUARN_BASE_RUN_SETTINGS_H_

// The four process-wide switches of a run. All are off when the process
// starts; only the command-line parser turns them on, and nothing turns them
// off again (tests and fuzz targets reset them between runs).
struct RunSettings {
  bool debug_trace = false;   // -D: every step writes a trace line on standard error
  bool right_layout = false;  // -r: right-aligned report layout instead of the dotted one
  bool show_totals = false;   // -t: the report ends with the totals block
  bool area_filter = false;   // -a<file>: areas missing from the list are dropped
};

extern RunSettings run_settings;

#endif  // QUARN_BASE_RUN_SETTINGS_H_
