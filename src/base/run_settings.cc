/*
 * Defines the single run_settings object that the whole process shares.
 */
#include "base/run_settings.h"

RunSettings run_settings;
