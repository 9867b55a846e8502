#include "test_support.h"

#include <dirent.h>

#include "base/run_settings.h"
#include "run/exit_status.h"
#include "tally/tally.h"

void PrintTo(ExitStatus status, std::ostream* out) { *out << "status " << exit_code(status); }

namespace quarn_test {

TempFile::TempFile(std::string_view bytes) : path_(directory_.file("file")) {
  if (!write_file(path_, bytes)) ADD_FAILURE() << "cannot write the test file " << path_;
}

void QuarnTest::SetUp() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

void QuarnTest::TearDown() {
  run_settings = RunSettings{};
  max_name_length = 0;
}

std::size_t open_descriptor_count() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) {
    ADD_FAILURE() << "cannot list /proc/self/fd";
    return 0;
  }
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  return count;
}

}  // namespace quarn_test
