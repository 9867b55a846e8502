#include "tally/name_index.h"

#include <cstdlib>
#include <cstring>

#include "tally/bytes_equal.h"
#include "tally/tally.h"

namespace {

constexpr std::size_t kInitialCapacity = 64;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

template <typename Word>
Word load(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

std::uint64_t round(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * kMultiplier;
  return h ^ (h >> 29);
}

}  // namespace

// Fixed-size loads only, overlapping at the end of the name: a memcpy of a
// variable size would be a call on every log line.
std::uint64_t hash_name(std::string_view name) {
  const char* p = name.data();
  const std::size_t size = name.size();
  std::uint64_t h = size * kMultiplier;
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) h = round(h, load<std::uint64_t>(p + i));
    h = round(h, load<std::uint64_t>(p + size - 8));
  } else if (size >= 4) {
    h = round(h, load<std::uint32_t>(p) | std::uint64_t{load<std::uint32_t>(p + size - 4)} << 32);
  } else if (size > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    h = round(h, byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
  }
  return mix(h);
}

NameIndex::~NameIndex() { std::free(slots_); }

void NameIndex::clear() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  size_ = 0;
}

AreaNode* NameIndex::find(std::string_view name, std::uint64_t hash) const {
  if (capacity_ == 0) return nullptr;
  const std::uint32_t tag = static_cast<std::uint32_t>(hash);
  const std::size_t mask = capacity_ - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr) return nullptr;
    if (slot.hash_low == tag && slot.length == name.size() &&
        bytes_equal(slot.node->entry.name, name.data(), name.size())) {
      return slot.node;
    }
  }
}

bool NameIndex::reserve_one() {
  if ((size_ + 1) * 2 <= capacity_) return true;
  std::size_t new_capacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
  // Slots are placed by the low half of the hash alone.
  if (new_capacity > (std::uint64_t{1} << 32) || new_capacity > SIZE_MAX / sizeof(Slot)) {
    return false;
  }
  Slot* fresh = static_cast<Slot*>(std::calloc(new_capacity, sizeof(Slot)));
  if (fresh == nullptr) return false;
  Slot* old = slots_;
  std::size_t old_capacity = capacity_;
  slots_ = fresh;
  capacity_ = new_capacity;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i].node != nullptr) place(old[i], old[i].hash_low);
  }
  std::free(old);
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
