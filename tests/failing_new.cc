/*
 * Replaces the global allocation operators so that a chosen allocation can be made to fail. Each
 * operator new form ends in plain() or aligned(), which first ask fails_now() whether this attempt
 * is to fail. A FailingAllocations object only sets and clears the shared atomics that fails_now()
 * reads, so the state belongs to the process and two such objects must not overlap.
 */
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

// Read by every allocation of every thread; no test runs two at once.
std::atomic<bool> armed{false};
// Counts only while armed; allocations outside a FailingAllocations leave it alone.
std::atomic<std::size_t> attempts{0};
// The number of the first attempt to fail, counting from zero.
std::atomic<std::size_t> allowed{0};
std::atomic<bool> alone{false};
std::atomic<bool> failed{false};

// Gives each armed attempt its own number, even when threads allocate at once. The acquire pairs
// with the release in the constructor, so a thread that sees armed also sees the settings stored
// before it.
bool fails_now() {
  if (!armed.load(std::memory_order_acquire)) return false;
  const std::size_t attempt = attempts.fetch_add(1, std::memory_order_relaxed);
  const std::size_t first_failing = allowed.load(std::memory_order_relaxed);
  // With 2 allowed, attempts 0 and 1 succeed and attempt 2 fails; attempt 3 fails too unless that
  // one was to fail alone.
  const bool fails =
      alone.load(std::memory_order_relaxed) ? attempt == first_failing : attempt >= first_failing;
  if (fails) failed.store(true, std::memory_order_relaxed);
  return fails;
}

void* plain(std::size_t size) {
  if (fails_now()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure, so an empty request
  // asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}

void* aligned(std::size_t size, std::align_val_t alignment) {
  if (fails_now()) return nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  if (size == 0) size = 1;
#ifdef _WIN32
  return _aligned_malloc(size, align);
#else
  void* memory = nullptr;
  return posix_memalign(&memory, align, size) == 0 ? memory : nullptr;
#endif
}

// Memory from _aligned_malloc must go back through _aligned_free; posix_memalign's goes to free.
void release_aligned(void* memory) {
#ifdef _WIN32
  _aligned_free(memory);
#else
  std::free(memory);
#endif
}

}  // namespace

namespace quarn_test {

// Arming comes last, after the counters are reset, so that no attempt is judged by an earlier
// object's settings.
FailingAllocations::FailingAllocations(std::size_t succeeding, Failing failing) {
  attempts.store(0, std::memory_order_relaxed);
  allowed.store(succeeding, std::memory_order_relaxed);
  alone.store(failing == Failing::kThatOneAlone, std::memory_order_relaxed);
  failed.store(false, std::memory_order_relaxed);
  armed.store(true, std::memory_order_release);
}

FailingAllocations::~FailingAllocations() { armed.store(false, std::memory_order_release); }

std::size_t FailingAllocations::attempted() const {
  return attempts.load(std::memory_order_relaxed);
}

bool FailingAllocations::failed_any() const { return failed.load(std::memory_order_relaxed); }

}  // namespace quarn_test

void* operator new(std::size_t size) {
  if (void* memory = plain(size)) return memory;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation counts as one attempt.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return plain(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return plain(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = aligned(size, alignment)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return aligned(size, alignment);
}

// The deletes never consult fails_now(); they only have to match the allocator, free for plain()
// and release_aligned() for aligned().
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
