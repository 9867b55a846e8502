#include "tally/share_tally.h"

#include <cstdlib>
#include <cstring>

#include "base/platform.h"
#include "tally/name_index.h"
#include "tally/tally.h"

namespace {

constexpr std::size_t kInitialCapacity = 64;
// How many entries ahead of the one merged its slot in the list's index is
// asked for, and half that far its node: as in the scan's batches, the waits
// of a large list then overlap.
constexpr std::size_t kMergeLookahead = 16;

// Grows |*array| of |*room| elements so that it holds at least |needed|;
// false when memory ran out, with the array unchanged.
template <typename T>
bool reserve(T** array, std::size_t* room, std::size_t needed) {
  if (needed <= *room) return true;
  if (*room > SIZE_MAX / 2 / sizeof(T)) return false;
  std::size_t new_room = *room == 0 ? 16 : *room * 2;
  if (new_room < needed) new_room = needed;
  if (new_room > SIZE_MAX / sizeof(T)) return false;
  void* grown = std::realloc(*array, new_room * sizeof(T));
  if (grown == nullptr) return false;
  *array = static_cast<T*>(grown);
  *room = new_room;
  return true;
}

std::uint64_t magnitude_of(std::int64_t count) {
  return count < 0 ? 0u - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
}

}  // namespace

ShareTally::ShareTally(bool area_filter, const NameIndex& list_index)
    : area_filter_(area_filter), list_index_(&list_index) {}

ShareTally::~ShareTally() {
  release_aligned(slots_);
  std::free(entries_);
  std::free(admitted_);
  std::free(names_);
}

bool ShareTally::copy_name(std::string_view name, std::size_t* offset) {
  // One byte more than the names need: an empty first name still makes the
  // block, so that no name's view has a null pointer, which memcpy refuses
  // even for no bytes.
  if (name.size() >= SIZE_MAX - names_size_ ||
      !reserve(&names_, &names_room_, names_size_ + name.size() + 1)) {
    return false;
  }
  if (!name.empty()) std::memcpy(names_ + names_size_, name.data(), name.size());
  *offset = names_size_;
  names_size_ += name.size();
  return true;
}

bool ShareTally::grow_slots() {
  const std::size_t new_capacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
  if (new_capacity > SIZE_MAX / sizeof(Slot)) return false;
  // Written through before it is read: calloc's fresh pages would first be
  // mapped to the shared zero page on the probes' reads, and each write
  // after that costs a flush of the address caches of every CPU that runs a
  // thread of the scan. (A compiler turns malloc and memset into calloc, but
  // not an aligned allocation.)
  Slot* fresh = static_cast<Slot*>(allocate_aligned(64, new_capacity * sizeof(Slot)));
  if (fresh == nullptr) return false;
  std::memset(static_cast<void*>(fresh), 0, new_capacity * sizeof(Slot));
  const std::size_t mask = new_capacity - 1;
  for (std::size_t i = 0; i < capacity_; ++i) {
    const Slot slot = slots_[i];
    if (slot.entry == 0) continue;
    std::size_t at = slot.hash_low & mask;
    while (fresh[at].entry != 0) at = (at + 1) & mask;
    fresh[at] = slot;
  }
  release_aligned(slots_);
  slots_ = fresh;
  capacity_ = new_capacity;
  return true;
}

std::size_t ShareTally::insert(std::string_view name, std::uint64_t hash) {
  // Slots hold the index + 1 in 32 bits, and are placed by the low half of
  // the hash alone.
  if (size_ >= UINT32_MAX - 1) return kNotFound;
  if ((size_ + 1) * 2 > capacity_ && !grow_slots()) return kNotFound;
  if (!reserve(&entries_, &entries_room_, size_ + 1)) return kNotFound;
  std::size_t name_offset = 0;
  if (!copy_name(name, &name_offset)) return kNotFound;
  const std::size_t index = size_++;
  entries_[index] =
      Entry{name_offset, hash, 0, 0, static_cast<std::uint32_t>(name.size()), false, false};
  const std::size_t mask = capacity_ - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (slots_[at].entry != 0) at = (at + 1) & mask;
  slots_[at] = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(index + 1)};
  return index;
}

bool ShareTally::admit(std::size_t index) {
  if (!reserve(&admitted_, &admitted_room_, admitted_size_ + 1)) return false;
  admitted_[admitted_size_++] = static_cast<std::uint32_t>(index);
  Entry& entry = entry_at(index);
  entry.admitted = true;
  entry.sum_from_zero = 0;
  return true;
}

bool sums_stay_below_limits(const TallyList& list, const ShareTally* const* shares,
                            std::size_t share_count) {
  std::uint64_t bound = 0;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
    const std::uint64_t magnitude = magnitude_of(node->entry.count);
    if (magnitude > bound) bound = magnitude;
  }
  for (std::size_t i = 0; i < share_count; ++i) {
    if (__builtin_add_overflow(bound, shares[i]->magnitude(), &bound)) return false;
  }
  return bound <= static_cast<std::uint64_t>(INT64_MAX);
}

bool merge_share(TallyList& list, ShareTally& share) {
  // Below the limits every sum is exact, and the wrapped unsigned sums hold
  // their true values.
  const auto value = [](std::uint64_t sum) { return static_cast<std::int64_t>(sum); };
  const std::size_t size = share.size_;
  for (std::size_t i = 0; i < kMergeLookahead && i < size; ++i) {
    list.index.prefetch_slot(share.entry_at(i).hash);
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (i + kMergeLookahead < size) {
      list.index.prefetch_slot(share.entry_at(i + kMergeLookahead).hash);
    }
    if (i + kMergeLookahead / 2 < size) {
      list.index.prefetch_node(share.entry_at(i + kMergeLookahead / 2).hash);
    }
    ShareTally::Entry& entry = share.entry_at(i);
    const std::string_view name(share.names_ + entry.name, entry.length);
    if (AreaNode* node = list.index.find(name, entry.hash)) {
      node->entry.count = add_counts(node->entry.count, value(entry.sum));
      entry.in_list = true;
    } else if (!share.area_filter_) {
      if (!append_entry(list, name, entry.hash, value(entry.sum))) return false;
      entry.in_list = true;
    }
  }
  // An area the list did not hold enters at its first line with count 0,
  // and only its lines from there on count.
  for (std::size_t k = 0; k < share.admitted_size_; ++k) {
    const ShareTally::Entry& entry = share.entry_at(share.admitted_[k]);
    if (entry.in_list) continue;
    const std::string_view name(share.names_ + entry.name, entry.length);
    if (!append_entry(list, name, entry.hash, value(entry.sum_from_zero))) return false;
  }
  return true;
}
