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

__extension__ using Wide = unsigned __int128;

// The high and the low half of the 128-bit product, folded: one
// multiplication mixes every bit of both words.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kSeeds[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                     0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};

}  // namespace

// Fixed-size loads only, overlapping where the name is no multiple of their
// size: a memcpy of a variable size would be a call on every log line. Names
// up to 32 bytes, nearly all of them, take two independent multiplications.
std::uint64_t hash_name(std::string_view name) {
  const char* p = name.data();
  const std::size_t size = name.size();
  const std::uint64_t seed = kSeeds[0] ^ (size * kMultiplier);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (size >= 8) {
    if (size > 32) {
      // Long names: fold 16 bytes a round into a running value.
      std::uint64_t h = seed;
      std::size_t i = 0;
      for (; i + 16 < size; i += 16) {
        h = fold(load<std::uint64_t>(p + i) ^ kSeeds[1], load<std::uint64_t>(p + i + 8) ^ h);
      }
      return fold(load<std::uint64_t>(p + size - 16) ^ kSeeds[2],
                  load<std::uint64_t>(p + size - 8) ^ h ^ kSeeds[3]);
    }
    a = load<std::uint64_t>(p);
    b = load<std::uint64_t>(p + size - 8);
    if (size > 16) {
      a ^= fold(load<std::uint64_t>(p + 8) ^ kSeeds[2], load<std::uint64_t>(p + size - 16) ^ seed);
    }
  } else if (size >= 4) {
    a = load<std::uint32_t>(p);
    b = load<std::uint32_t>(p + size - 4);
  } else if (size > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    a = byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1);
  }
  return fold(a ^ kSeeds[1], b ^ seed);
}

NameIndex::~NameIndex() { std::free(slots_); }

void NameIndex::clear() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  size_ = 0;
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
