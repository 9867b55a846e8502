#ifndef QUARN_TESTS_TEMP_DIR_H_
#define QUARN_TESTS_TEMP_DIR_H_

// A fresh directory for the files of one test, made under $TMPDIR (/tmp only
// when TMPDIR is unset or empty) and removed with everything in it when its
// holder goes. Shared by the unit tests, the end-to-end tests and the fuzz
// targets. No test can run without it: when the directory cannot be made,
// the process says why on standard error and aborts.

#include <string>
#include <string_view>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of the entry |name| inside the directory.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// Writes |contents| to |path|, replacing the file; false on any failure.
bool write_file(const std::string& path, std::string_view contents);
// The whole file, or an empty string when it cannot be read.
std::string read_file(const std::string& path);

#endif  // QUARN_TESTS_TEMP_DIR_H_
