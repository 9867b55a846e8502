#ifndef QUARN_TALLY_NAME_INDEX_H_
#define QUARN_TALLY_NAME_INDEX_H_

// A hash index from area names to the nodes of the tally list, beside the
// list, so that add_entry finds a name without walking the list. Its
// contract:
//
// - It only finds nodes. The list owns them and alone keeps their order; the
//   index never creates, moves, changes or frees a node, and the order of its
//   slots means nothing.
// - find() gives the node whose name equals the name asked for over its whole
//   length, byte for byte (matches()), or null. Equal hashes find nothing by
//   themselves: a name of another length or with other bytes is not found,
//   and no byte beyond the length of either name is read.
// - Each name is in it at most once: insert() is only given names that find()
//   did not find.
// - It is kept at most half full, so that a miss ends after a few slots
//   (open addressing, linear probing).
// - Growing happens in reserve_one() alone, before the node exists; when
//   memory runs out the index is left as it was.
// - The hash is the caller's: find() and insert() take hash(name), computed
//   once per name for both. Each index draws its own seed when it is made
//   and keeps it for its whole life, so the names of a log cannot be chosen
//   beforehand to pile up in one place; hash() only reads the seed, and any
//   number of threads may call it at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tally/area_node.h"
#include "tally/name_hash.h"

class NameIndex {
 public:
  NameIndex() : seed_(random_name_hash_seed()) {}
  ~NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // The hash of |name| under this index's seed.
  std::uint64_t hash(std::string_view name) const { return hash_name(name, seed_); }

  // The node whose entry has exactly |name|, or null. |hash| is
  // hash(name), computed once by the caller for find and insert.
  // Inline: it runs once for every matching line of the log.
  AreaNode* find(std::string_view name, std::uint64_t hash) const {
    if (capacity_ == 0) return nullptr;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.node == nullptr) return nullptr;
      if (slot.hash_low == tag && matches(slot.node->entry, slot.length, name)) {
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

  NameHashSeed seed_;
  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two, or 0 before the first insert
  std::size_t size_ = 0;
};

#endif  // QUARN_TALLY_NAME_INDEX_H_
