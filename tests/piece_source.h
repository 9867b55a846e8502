#ifndef QUARN_TESTS_PIECE_SOURCE_H_
#define QUARN_TESTS_PIECE_SOURCE_H_

// A block source that serves the bytes of a string at most |piece| bytes
// per read, as a pipe or a decoder may: what a reader, a block buffer or a
// decoder is given to show that the size of the reads changes nothing.
// Shared by the unit tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "analysis/block_source.h"

class PieceSource final : public BlockSource {
 public:
  PieceSource(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}

  std::int64_t read(char* buffer, std::size_t size) override {
    std::size_t n = bytes_.size() - at_;
    if (n > size) n = size;
    if (n > piece_) n = piece_;
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

#endif  // QUARN_TESTS_PIECE_SOURCE_H_
