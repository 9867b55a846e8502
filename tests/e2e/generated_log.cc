/*
 * Builds big text inputs line by line in memory and writes them out in chunks of about 1 MiB. The
 * log and list writers share one helper and differ only in the prefix, so equal area counts give
 * the same names in the same order.
 */
#include "generated_log.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr std::size_t kNameDigits = 7;

// Writes one line per area: |prefix|, the area's name, a line feed.
bool write_lines(const std::string& path, const std::string& prefix, std::size_t areas) {
  // Binary mode keeps each line feed a single byte on Windows too.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::string chunk;
  constexpr std::size_t kChunkBytes = 1 << 20;
  // The spare 64 bytes hold the line that crosses the limit: with the log prefix a line is 24 + 8
  // + 1 = 33 bytes.
  chunk.reserve(kChunkBytes + 64);
  for (std::size_t i = 0; i < areas; ++i) {
    chunk += prefix;
    chunk += generated_area_name(i);
    chunk += '\n';
    // The second condition flushes the last, partly filled chunk. With zero areas the loop never
    // runs and the file stays empty.
    if (chunk.size() >= kChunkBytes || i + 1 == areas) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) return false;
      chunk.clear();
    }
  }
  // Buffered bytes may fail to reach the disk only at the close, so its result counts. Releasing
  // first keeps FileCloser from closing the file twice.
  return std::fclose(file.release()) == 0;
}

}  // namespace

std::string generated_area_name(std::size_t index) {
  std::string name(1 + kNameDigits, '0');
  name[0] = 'A';
  // Digits fill from the right over the zeros: index 42 gives A0000042. Names are distinct below
  // 10,000,000; from there on only the low seven digits remain.
  for (std::size_t digit = kNameDigits; digit > 0 && index > 0; --digit, index /= 10) {
    name[digit] = static_cast<char>('0' + index % 10);
  }
  return name;
}

bool write_many_areas_log(const std::string& path, std::size_t areas) {
  return write_lines(path, "17:05 1 new messages in ", areas);
}

bool write_many_areas_list(const std::string& path, std::size_t areas) {
  return write_lines(path, "", areas);
}
