#ifndef QUARN_TESTS_E2E_TEMP_DIR_H_
#define QUARN_TESTS_E2E_TEMP_DIR_H_

// A fresh directory for the files of one test, removed with everything in
// it when the test is done.

#include <string>
#include <string_view>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Writes |contents| to |path|, replacing the file; false on any failure.
bool write_file(const std::string& path, std::string_view contents);
// The whole file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);
// The path of a file in the fixture directory.
std::string fixture_path(std::string_view name);

#endif  // QUARN_TESTS_E2E_TEMP_DIR_H_
