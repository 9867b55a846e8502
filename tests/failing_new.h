#ifndef QUARN_TESTS_FAILING_NEW_H_
#define QUARN_TESTS_FAILING_NEW_H_

// The test binary's own operator new and delete, every form of them, on
// malloc and free: while a FailingAllocations lives, the allocations of any
// thread from the |succeeding|th on fail as when memory runs out, or that
// one alone, as when memory is short for a moment. The
// nothrow forms then return null and the others throw std::bad_alloc, so a
// throwing allocation in the code under test shows as an exception.
// Only for a binary of its own: it replaces the operators of every test
// linked with it.

#include <cstddef>

namespace quarn_test {

enum class Failing { kFromThenOn, kThatOneAlone };

class FailingAllocations {
 public:
  // The first |succeeding| allocations succeed; the rest fail, or the
  // next one alone.
  explicit FailingAllocations(std::size_t succeeding, Failing failing = Failing::kFromThenOn);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // The allocations asked for so far, and whether one of them failed.
  std::size_t attempted() const;
  bool failed_any() const;
};

}  // namespace quarn_test

#endif  // QUARN_TESTS_FAILING_NEW_H_
