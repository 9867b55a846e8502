// Runs of quarn.exe on Windows whose conditions the case table cannot set
// up: a reader that goes away.

#include <gtest/gtest.h>

#include "child_process.h"
#include "generated_log.h"
#include "temp_dir.h"

namespace {

// As SIGPIPE ends it on POSIX systems: at once, quietly, not with status 0.
TEST(WindowsFaultTest, ReaderThatGoesAwayEndsTheRunQuietly) {
  TempDir dir;
  // A report far larger than a pipe holds, so that quarn meets the closed end.
  ASSERT_TRUE(write_many_areas_log(dir.file("big.log"), 50'000));
  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = {"big.log", "-t"};
  options.directory = dir.path();
  RunningChild child(options);
  ASSERT_TRUE(child.started());
  child.close_output();
  const ChildResult result = child.finish();
  EXPECT_EQ("exit 1", result.describe_end());
  EXPECT_EQ("", result.error);
}

}  // namespace
