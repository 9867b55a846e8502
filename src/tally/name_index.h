#ifndef QUARN_TALLY_NAME_INDEX_H_
#define QUARN_TALLY_NAME_INDEX_H_

// A hash index from area names to the nodes of the tally list. It only finds
// nodes; the list itself keeps their order and owns them. Open addressing
// with linear probing, kept at most half full so that a miss ends quickly.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes_equal.h"
#include "tally/area_node.h"

namespace name_hash_detail {

__extension__ using Wide = unsigned __int128;

// The high and the low half of the 128-bit product, folded: one
// multiplication mixes every bit of both words.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t kSeeds[4] = {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
                                            0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};

}  // namespace name_hash_detail

// Inline: it runs once for every matching line of the log. Fixed-size loads
// only, overlapping where the name is no multiple of their size: a memcpy of
// a variable size would be a call. Names up to 32 bytes, nearly all of them,
// take two independent multiplications.
inline std::uint64_t hash_name(std::string_view name) {
  using bytes_equal_detail::load;
  using name_hash_detail::fold;
  using name_hash_detail::kSeeds;
  const char* p = name.data();
  const std::size_t size = name.size();
  const std::uint64_t seed = kSeeds[0] ^ (size * name_hash_detail::kMultiplier);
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

class NameIndex {
 public:
  NameIndex() = default;
  ~NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // The node whose entry has exactly |name|, or null. |hash| is
  // hash_name(name), computed once by the caller for find and insert.
  // Inline: it runs once for every matching line of the log.
  AreaNode* find(std::string_view name, std::uint64_t hash) const {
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

  // Hints to the processor that find() for |hash| comes soon: first the
  // slot, then, once the slot has arrived, the node it points to.
  void prefetch_slot(std::uint64_t hash) const {
    if (capacity_ != 0) __builtin_prefetch(&slots_[hash & (capacity_ - 1)]);
  }
  void prefetch_node(std::uint64_t hash) const {
    if (capacity_ == 0) return;
    if (const AreaNode* node = slots_[hash & (capacity_ - 1)].node) __builtin_prefetch(node);
  }

  // Makes room for one more name beforehand, so that a failure leaves the
  // index and the list unchanged. Returns false when memory runs out.
  bool reserve_one();

  // Records |node| under |name|, which must not be in the index yet;
  // reserve_one() must have succeeded first.
  void insert(std::string_view name, std::uint64_t hash, AreaNode* node);

  // Forgets every node, as when the list has been destroyed.
  void clear();

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    // The low half of the name's hash: it places the slot when the table
    // grows, without hashing the name again, and its bits above the
    // table's mask skip most comparisons of names.
    std::uint32_t hash_low;
    std::uint32_t length;
    AreaNode* node;          // null for a free slot
  };

  void place(Slot slot, std::uint64_t hash);

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two, or 0 before the first insert
  std::size_t size_ = 0;
};

#endif  // QUARN_TALLY_NAME_INDEX_H_
