#include "tally/name_index.h"

#include <cstring>

#include "base/bytes_equal.h"
#include "base/huge_pages.h"
#include "base/platform.h"
#include "tally/tally.h"

namespace {

constexpr std::size_t kInitialCapacity = 64;

// A table of a large list spans megabytes, and its lookups land anywhere in
// it: from a huge page on, it goes on huge pages. |bytes| is a power of two,
// so it is then a whole number of them. Released with release_aligned.
void* allocate_zeroed(std::size_t bytes) {
  void* memory = bytes < kHugePageSize ? allocate_aligned(alignof(std::max_align_t), bytes)
                                       : allocate_on_huge_pages(bytes);
  if (memory == nullptr) return nullptr;
  std::memset(memory, 0, bytes);
  return memory;
}

}  // namespace

NameIndex::~NameIndex() { release_aligned(slots_); }

void NameIndex::clear() {
  release_aligned(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

bool NameIndex::reserve_one() {
  // At most half full: at three quarters 750,000 areas took as long (0.98 s,
  // median of 15) in 22 MiB less, but a miss then walks ~8 slots, not ~2.5.
  if ((size_ + 1) * 2 <= capacity_) return true;
  std::size_t new_capacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
  // Slots are placed by the low half of the hash alone.
  if (new_capacity > (std::uint64_t{1} << 32) || new_capacity > SIZE_MAX / sizeof(Slot)) {
    return false;
  }
  Slot* fresh = static_cast<Slot*>(allocate_zeroed(new_capacity * sizeof(Slot)));
  if (fresh == nullptr) return false;
  Slot* old = slots_;
  std::size_t old_capacity = capacity_;
  slots_ = fresh;
  capacity_ = new_capacity;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i].node != nullptr) place(old[i], old[i].hash_low);
  }
  release_aligned(old);
  return true;
}

void NameIndex::insert(std::string_view name, std::uint64_t hash, AreaNode* node) {
  place(Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(name.size()), node},
        hash);
  ++size_;
}

void NameIndex::place(Slot slot, std::uint64_t hash) {
  const std::size_t mask = capacity_ - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  while (slots_[i].node != nullptr) i = (i + 1) & mask;
  slots_[i] = slot;
}
