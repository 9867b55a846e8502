/*
 * Gives a test a directory of its own and removes it with its contents at the end. The constructor
 * builds a name pattern under the temporary root, and make_unique_directory() replaces it in place
 * with the name it really made, which becomes path_. Paths are taken as UTF-8 throughout.
 */
#include "temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

#ifdef _WIN32
std::string temp_root() {
  const char* root = std::getenv("TMPDIR");
  if (root != nullptr && root[0] != '\0') return root;
  std::error_code error;
  const std::filesystem::path system_root = std::filesystem::temp_directory_path(error);
  return error ? std::string(".") : system_root.u8string();
}

// Windows has no mkdtemp: a new name until one can be made.
bool make_unique_directory(std::vector<char>& pattern) {
  // Drops the six X's and the closing null, 7 characters, leaving the stem that ends in
  // "quarn-test-".
  const std::string stem(pattern.data(), pattern.size() - 7);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = stem + std::to_string(std::rand()) + "-" + std::to_string(attempt);
    std::error_code error;
    // For a directory that already exists this returns false without an error, so the loop tries
    // the next name; a real error stops it.
    if (std::filesystem::create_directory(std::filesystem::u8path(path), error)) {
      pattern.assign(path.begin(), path.end());
      pattern.push_back('\0');
      return true;
    }
    if (error) {
      errno = error.value();
      return false;
    }
  }
  errno = EEXIST;
  return false;
}
#else
// A TMPDIR that is set but empty counts as unset.
std::string temp_root() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && root[0] != '\0' ? root : "/tmp";
}

bool make_unique_directory(std::vector<char>& pattern) { return mkdtemp(pattern.data()) != nullptr; }
#endif

}  // namespace

TempDir::TempDir() {
  const std::string pattern = temp_root() + "/quarn-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp writes into its argument and needs a null-terminated string, hence the writable copy.
  buffer.push_back('\0');
  if (!make_unique_directory(buffer)) {
    std::fprintf(stderr, "cannot make a temporary directory %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  path_ = buffer.data();
}

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

bool write_file(const std::string& path, std::string_view contents) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so the check after it also covers a late write error, as well as a
  // failed open.
  out.close();
  return !out.fail();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
