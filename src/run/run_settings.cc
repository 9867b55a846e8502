/*
 * Defines the one set of run settings that the process shares.
 */
#include "run/run_settings.h"

RunSettings run_settings;
