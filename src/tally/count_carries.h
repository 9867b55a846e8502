#ifndef QUARN_TALLY_COUNT_CARRIES_H_
#define QUARN_TALLY_COUNT_CARRIES_H_

// The part of the tally list's sums that left the 64-bit range.
//
// An entry's count holds its sum modulo 2^64, as a signed value. Each time
// an addition wraps it, the carry of that entry moves by one multiple of
// 2^64, up or down, so that the count plus 2^64 times the carry is the exact
// sum. A log needs more than four billion lines of extreme counts for one
// area to wrap once, so the carries are few and looked up rarely: the hot
// path of a sum is a 64-bit addition with its overflow test, and no entry
// grows for a case that ordinary logs never meet.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/exact_sum.h"

struct AreaNode;

class CountCarries {
 public:
  bool empty() const { return size_ == 0; }

  // Moves |node|'s carry by one multiple of 2^64: up when its count wrapped
  // from the largest values to the smallest, else down. False when memory
  // ran out; nothing changed then.
  bool add(const AreaNode* node, bool up);

  // |node|'s carry: 0 unless its count has wrapped.
  std::int64_t of(const AreaNode* node) const;

  // The exact sum of an entry whose count is |count|.
  ExactSum exact(const AreaNode* node, std::int64_t count) const {
    ExactSum sum = count;
    if (size_ != 0) sum += static_cast<ExactSum>(of(node)) * (static_cast<ExactSum>(1) << 64);
    return sum;
  }

  void clear() { size_ = 0; }

 private:
  struct Carry {
    const AreaNode* node;
    std::int64_t multiples;
  };

  // The first carry whose node is not below |node|, by address.
  std::size_t position(const AreaNode* node) const;

  std::unique_ptr<Carry[]> carries_;  // sorted by node address
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

#endif  // QUARN_TALLY_COUNT_CARRIES_H_
