// Runs every case of the table through the quarn binary, once with the two
// streams apart and once with both on one descriptor; then again through
// quarn_small_shares, which scans every regular log in shares of 64 bytes
// on as many threads, and through quarn_bit_walk, which searches every
// block of a log by the bit walk; both must give the same bytes. Then again
// with the log compressed in each format that the build reads (Quarn/Gzip,
// Quarn/Zstd, Quarn/Xz, Quarn/Bzip2): a compressed log gives every byte of
// the same log uncompressed.

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/compressed_format.h"
#include "byte_diff.h"
#include "child_process.h"
#include "compress.h"
#include "e2e_case.h"
#include "platform_text.h"
#include "temp_dir.h"

namespace {

std::vector<E2eCase> all_cases() {
  std::vector<E2eCase> cases;
  for (auto part : {command_line_cases, line_reading_cases, log_scan_cases, report_cases,
                    area_list_cases, trace_cases, share_boundary_cases, text_encoding_cases}) {
    std::vector<E2eCase> more = part();
    cases.insert(cases.end(), more.begin(), more.end());
  }
  return cases;
}

std::string exit_with(int status) { return "exit " + std::to_string(status); }

#ifdef _WIN32
bool is_utf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0               ? 3
                             : lead >= 0xF0 && lead < 0xF5               ? 4
                                                                         : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j) {
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Windows hands a process its arguments, and names its files, in UTF-16:
// bytes that are no UTF-8 cannot reach quarn there.
bool only_utf8_names(const E2eCase& c) {
  for (const std::string& argument : c.arguments) {
    if (!is_utf8(argument)) return false;
  }
  for (const CaseFile& file : c.files) {
    if (!is_utf8(file.name)) return false;
  }
  return true;
}
#endif

// The files that a case names as its log: its arguments without a dash,
// but a file that is its area list as well, which stays plain text.
bool is_log_of(const E2eCase& c, const std::string& name) {
  bool log = false;
  for (const std::string& argument : c.arguments) {
    if (argument.size() >= 2 && argument[0] == '-' && (argument[1] == 'a' || argument[1] == 'A') &&
        argument.compare(2, std::string::npos, name) == 0) {
      return false;
    }
    if (argument == name) log = true;
  }
  return log;
}

bool looks_compressed(const std::string& bytes) {
  const auto* first = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = std::min(bytes.size(), kFormatMagicSize);
  const RecognitionResult seen = recognise_format(first, size);
  if (seen.recognition == Recognition::kUndecided) {
    return format_cut_short(first, size) != CompressedFormat::kPlain;
  }
  return seen.format != CompressedFormat::kPlain;
}

// |format|: compress the case's log in it, or null to run the case as it is.
void check_case(const E2eCase& c, const char* program, const TestFormat* format = nullptr) {
  ASSERT_TRUE(c.merged.has_value() || c.out.empty() || c.err.empty())
      << "a case that writes on both streams needs its merged bytes";
  const std::string merged = platform_text(c.merged.value_or(c.out + c.err));
#ifdef _WIN32
  if (!only_utf8_names(c)) GTEST_SKIP() << "cannot exist on Windows: a name that is no UTF-8";
#endif

  TempDir dir;
  bool compressed = false;
  for (const CaseFile& file : c.files) {
    std::string contents = file.contents;
    if (!file.fixture.empty()) {
      contents = read_file(fixture_path(file.fixture));
      ASSERT_FALSE(contents.empty()) << "fixture " << file.fixture;
    }
    if (format != nullptr && is_log_of(c, file.name)) {
      // Such a log would be read as damaged compressed data.
      if (looks_compressed(contents)) GTEST_SKIP() << "a log that begins as compressed data";
      contents = compress(*format, contents);
      compressed = true;
    }
    ASSERT_TRUE(write_file(dir.file(file.name), contents)) << file.name;
  }
  if (format != nullptr && !compressed) GTEST_SKIP() << "no log file to compress";

  ChildOptions options;
  options.program = program;
  options.arguments = c.arguments;
  options.directory = dir.path();
  const ChildResult apart = run_child(options);
  options.error = StreamSetup::kMerged;
  const ChildResult together = run_child(options);

  EXPECT_TRUE(same_bytes("standard output", platform_text(c.out), apart.output));
  EXPECT_TRUE(same_bytes("standard error", platform_text(c.err), apart.error));
  EXPECT_TRUE(same_bytes("2>&1 output", merged, together.output));
  EXPECT_EQ(exit_with(c.status), apart.describe_end());
  EXPECT_EQ(exit_with(c.status), together.describe_end()) << "with 2>&1";
}

std::string case_name(const testing::TestParamInfo<E2eCase>& case_info) {
  return case_info.param.name;
}

class CaseTable : public testing::TestWithParam<E2eCase> {};
TEST_P(CaseTable, Run) { check_case(GetParam(), QUARN_BINARY); }
INSTANTIATE_TEST_SUITE_P(Quarn, CaseTable, testing::ValuesIn(all_cases()), case_name);

class SmallShares : public testing::TestWithParam<E2eCase> {};
TEST_P(SmallShares, Run) { check_case(GetParam(), QUARN_SMALL_SHARES_BINARY); }
INSTANTIATE_TEST_SUITE_P(Quarn, SmallShares, testing::ValuesIn(all_cases()), case_name);

class BitWalk : public testing::TestWithParam<E2eCase> {};
TEST_P(BitWalk, Run) { check_case(GetParam(), QUARN_BIT_WALK_BINARY); }
INSTANTIATE_TEST_SUITE_P(Quarn, BitWalk, testing::ValuesIn(all_cases()), case_name);

// Each format the build both reads and can compress for the test.
void check_compressed_case(const E2eCase& c, TestFormat format) {
  if (!test_format_available(format)) {
    GTEST_SKIP() << "this build reads or compresses no " << test_format_name(format);
  }
  check_case(c, QUARN_BINARY, &format);
}

class Gzip : public testing::TestWithParam<E2eCase> {};
TEST_P(Gzip, Run) { check_compressed_case(GetParam(), TestFormat::kGzip); }
INSTANTIATE_TEST_SUITE_P(Quarn, Gzip, testing::ValuesIn(all_cases()), case_name);

class Zstd : public testing::TestWithParam<E2eCase> {};
TEST_P(Zstd, Run) { check_compressed_case(GetParam(), TestFormat::kZstd); }
INSTANTIATE_TEST_SUITE_P(Quarn, Zstd, testing::ValuesIn(all_cases()), case_name);

class Xz : public testing::TestWithParam<E2eCase> {};
TEST_P(Xz, Run) { check_compressed_case(GetParam(), TestFormat::kXz); }
INSTANTIATE_TEST_SUITE_P(Quarn, Xz, testing::ValuesIn(all_cases()), case_name);

class Bzip2 : public testing::TestWithParam<E2eCase> {};
TEST_P(Bzip2, Run) { check_compressed_case(GetParam(), TestFormat::kBzip2); }
INSTANTIATE_TEST_SUITE_P(Quarn, Bzip2, testing::ValuesIn(all_cases()), case_name);

}  // namespace
