#ifndef QUARN_BASE_BYTES_EQUAL_H_
#define QUARN_BASE_BYTES_EQUAL_H_

// Equality of two byte ranges of one length, inlined: area names and the
// phrase are a few bytes long, where a call to memcmp costs more than the
// comparison itself (bench/FIGURES.md). Reads exactly the |size| bytes of
// each range.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytes_equal_detail {

template <typename Word>
inline Word load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Where four words start that cover 8 to 32 bytes: the first eight, eight
// from each side of the middle (from 16 bytes on; of fewer, the first and
// the last eight again) and the last eight, overlapping where they must.
// The same steps for every length: names of mixed lengths would mispredict
// a branch or a loop on it.
struct FourWords {
  std::size_t at[4];
};
inline FourWords four_words_covering(std::size_t size) {
  return FourWords{{0, size >= 16 ? 8 : size - 8, size >= 16 ? size - 16 : 0, size - 8}};
}

}  // namespace bytes_equal_detail

inline bool bytes_equal(const char* a, const char* b, std::size_t size) {
  using bytes_equal_detail::load;
  if (size >= 8) {
    if (size <= 32) {
      const bytes_equal_detail::FourWords words = bytes_equal_detail::four_words_covering(size);
      const auto differs = [a, b](std::size_t at) {
        return load<std::uint64_t>(a + at) ^ load<std::uint64_t>(b + at);
      };
      return (differs(words.at[0]) | differs(words.at[1]) | differs(words.at[2]) |
              differs(words.at[3])) == 0;
    }
    for (; size > 16; size -= 8, a += 8, b += 8) {
      if (load<std::uint64_t>(a) != load<std::uint64_t>(b)) return false;
    }
    // The first and the last word of the rest, overlapping when it is
    // shorter than 16 bytes, compared without a branch between them.
    return ((load<std::uint64_t>(a) ^ load<std::uint64_t>(b)) |
            (load<std::uint64_t>(a + size - 8) ^ load<std::uint64_t>(b + size - 8))) == 0;
  }
  if (size >= 4) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + size - 4) == load<std::uint32_t>(b + size - 4);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

#endif  // QUARN_BASE_BYTES_EQUAL_H_
