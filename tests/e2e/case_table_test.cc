// Runs every case of the table through the quarn binary, once with the two
// streams apart and once with both on one descriptor.

#include <gtest/gtest.h>

#include "byte_diff.h"
#include "child_process.h"
#include "e2e_case.h"
#include "temp_dir.h"

namespace {

std::vector<E2eCase> all_cases() {
  std::vector<E2eCase> cases;
  for (auto part : {command_line_cases, line_reading_cases, log_scan_cases, report_cases,
                    area_list_cases, trace_cases}) {
    std::vector<E2eCase> more = part();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

std::string exit_with(int status) { return "exit " + std::to_string(status); }

class CaseTable : public testing::TestWithParam<E2eCase> {};

TEST_P(CaseTable, Run) {
  const E2eCase& c = GetParam();
  ASSERT_TRUE(c.merged.has_value() || c.out.empty() || c.err.empty())
      << "a case that writes on both streams needs its merged bytes";
  const std::string merged = c.merged.value_or(c.out + c.err);

  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const CaseFile& file : c.files) {
    std::string contents = file.contents;
    if (!file.fixture.empty()) {
      contents = read_file(fixture_path(file.fixture));
      ASSERT_FALSE(contents.empty()) << "fixture " << file.fixture;
    }
    ASSERT_TRUE(write_file(dir.file(file.name), contents)) << file.name;
  }

  ChildOptions options;
  options.program = QUARN_BINARY;
  options.arguments = c.arguments;
  options.directory = dir.path();
  const ChildResult apart = run_child(options);
  options.error = StreamSetup::kMerged;
  const ChildResult together = run_child(options);

  EXPECT_TRUE(same_bytes("standard output", c.out, apart.output));
  EXPECT_TRUE(same_bytes("standard error", c.err, apart.error));
  EXPECT_TRUE(same_bytes("2>&1 output", merged, together.output));
  EXPECT_EQ(exit_with(c.status), apart.describe_end());
  EXPECT_EQ(exit_with(c.status), together.describe_end()) << "with 2>&1";
}

INSTANTIATE_TEST_SUITE_P(Quarn, CaseTable, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<E2eCase>& case_info) {
                           return case_info.param.name;
                         });

}  // namespace
