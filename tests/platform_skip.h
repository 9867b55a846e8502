#ifndef QUARN_TESTS_PLATFORM_SKIP_H_
#define QUARN_TESTS_PLATFORM_SKIP_H_

// A case that cannot exist on Windows (no /dev/full, /proc, FIFO, file
// mode, signal or resource limit there) skips itself with its reason.

#include <gtest/gtest.h>

#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "cannot exist on Windows: " << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

#endif  // QUARN_TESTS_PLATFORM_SKIP_H_
