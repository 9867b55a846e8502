/*
 * Compares a file's first bytes with a table of three byte order marks; none of them begins
 * another, so at most one can match and their order does not matter.
 */
#include "analysis/text_encoding.h"

#include <cstring>

namespace {

struct Mark {
  TextEncoding encoding;
  const char* bytes;
  std::size_t size;
};

constexpr Mark kMarks[] = {
    {TextEncoding::kUtf8, "\xEF\xBB\xBF", 3},
    {TextEncoding::kUtf16Le, "\xFF\xFE", 2},
    {TextEncoding::kUtf16Be, "\xFE\xFF", 2},
};

}  // namespace

bool text_start_undecided(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return true;
  for (const Mark& mark : kMarks) {
    // One byte FF is undecided; FF FF is not.
    if (size < mark.size && std::memcmp(bytes, mark.bytes, size) == 0) return true;
  }
  return false;
}

TextStart text_start(const unsigned char* bytes, std::size_t size) {
  for (const Mark& mark : kMarks) {
    if (size >= mark.size && std::memcmp(bytes, mark.bytes, mark.size) == 0) {
      return {mark.encoding, mark.size};
    }
  }
  return {TextEncoding::kBytes, 0};
}
