#include <cstring>

#include "base/platform.h"

namespace platform_detail {

const char* own_find_last_byte_in(const char* data, std::size_t size, char byte) {
  while (size > 0) {
    if (data[--size] == byte) return data + size;
  }
  return nullptr;
}

const char* own_find_bytes(const char* data, std::size_t size, const char* needle,
                           std::size_t needle_size) {
  if (needle_size == 0) return data;
  if (needle_size > size) return nullptr;
  // The first byte by memchr, which the C library does a word or a vector
  // at a time; then the rest compared where it stands.
  const char* const last_start = data + (size - needle_size);
  for (const char* p = data; p <= last_start;) {
    const void* first = std::memchr(p, static_cast<unsigned char>(needle[0]),
                                    static_cast<std::size_t>(last_start - p) + 1);
    if (first == nullptr) return nullptr;
    p = static_cast<const char*>(first);
    if (std::memcmp(p + 1, needle + 1, needle_size - 1) == 0) return p;
    ++p;
  }
  return nullptr;
}

}  // namespace platform_detail
