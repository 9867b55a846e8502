#ifndef QUARN_TALLY_SHARE_TALLY_H_
#define QUARN_TALLY_SHARE_TALLY_H_

// The tally of one share of a log that several threads scan at once, and
// its merge into the run's list.
//
// A share is a run of whole lines of the log. Its tally holds, per area and
// in the order in which each area was first seen in the share, the exact sum
// of the share's counts; with area_filter on also the sum from the area's
// first line with count 0 on, and the order of those first lines with 0.
// merge_share, called for the shares in log order, gives the list exactly
// what add_entry would have made of their lines one by one: an area new to
// the list is appended at its first line, or with area_filter on at its
// first line with count 0, and only its lines from there on count.
//
// add_entry holds a sum at the int64 limits, which makes a sum depend on
// the order of its counts; the tallies keep exact sums instead. The two
// agree as long as no running sum can reach a limit, which
// sums_stay_below_limits tells for a whole scan before anything is merged.
//
// Memory: a share of a log with many areas holds many of them, and every
// thread has its own share, so an area costs 40 bytes, its name's bytes and
// 8 to 16 bytes of index per share, without the node, the alignment and the
// growth slack of the run's list.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes_equal.h"
#include "tally/name_index.h"

struct TallyList;

class ShareTally {
 public:
  // Names are hashed as |list_index|, the index of the list that the share
  // is merged into, hashes them: the threads share its seed, and the merge
  // looks each area up by the hash its share computed.
  ShareTally(bool area_filter, const NameIndex& list_index);
  ~ShareTally();
  ShareTally(const ShareTally&) = delete;
  ShareTally& operator=(const ShareTally&) = delete;

  // Adds one line's |count| for |name| (no NUL byte, only read). False when
  // memory ran out; the tally is then unusable.
  bool add(std::string_view name, std::int32_t count) {
    const std::uint64_t hash = list_index_->hash(name);
    const std::uint64_t magnitude = count < 0 ? 0u - static_cast<std::uint32_t>(count)
                                              : static_cast<std::uint32_t>(count);
    if (__builtin_add_overflow(magnitude_, magnitude, &magnitude_)) magnitude_ = UINT64_MAX;
    std::size_t index = find(name, hash);
    if (index == kNotFound) {
      index = insert(name, hash);
      if (index == kNotFound) return false;
    }
    Entry& entry = entry_at(index);
    // Unsigned: where a limit was not proven out of reach the sums may wrap,
    // and are then not used.
    const auto addend = static_cast<std::uint64_t>(static_cast<std::int64_t>(count));
    entry.sum += addend;
    if (area_filter_) {
      if (entry.admitted) {
        entry.sum_from_zero += addend;
      } else if (count == 0) {
        return admit(index);
      }
    }
    return true;
  }

  // The number of areas seen.
  std::size_t size() const { return size_; }
  // The sum of the magnitudes of all counts added; it bounds every running
  // sum that the share takes part in. Saturates.
  std::uint64_t magnitude() const { return magnitude_; }

 private:
  friend bool merge_share(TallyList& list, ShareTally& share);

  struct Entry {
    std::size_t name;  // the offset of its bytes in names_, no NUL after them
    std::uint64_t hash;
    std::uint64_t sum;
    std::uint64_t sum_from_zero;  // with area_filter on, since |admitted|
    std::uint32_t length;
    bool admitted;  // with area_filter on: a line with count 0 was seen
    bool in_list;   // for merge_share
  };
  struct Slot {
    std::uint32_t hash_low;
    std::uint32_t entry;  // index + 1, 0 for a free slot
  };
  static constexpr std::size_t kNotFound = SIZE_MAX;

  Entry& entry_at(std::size_t index) const { return entries_[index]; }
  // The index of the entry of |name|, or kNotFound.
  std::size_t find(std::string_view name, std::uint64_t hash) const {
    if (capacity_ == 0) return kNotFound;
    const std::uint32_t tag = static_cast<std::uint32_t>(hash);
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.entry == 0) return kNotFound;
      if (slot.hash_low != tag) continue;
      const Entry& entry = entry_at(slot.entry - 1);
      if (entry.length == name.size() &&
          bytes_equal(names_ + entry.name, name.data(), name.size())) {
        return slot.entry - 1;
      }
    }
  }
  // Appends an entry with sum 0 and returns its index; kNotFound when
  // memory ran out.
  std::size_t insert(std::string_view name, std::uint64_t hash);
  bool admit(std::size_t index);
  bool grow_slots();
  // The offset of a copy of |name| in names_; false when memory ran out.
  bool copy_name(std::string_view name, std::size_t* offset);

  bool area_filter_;
  const NameIndex* list_index_;
  std::uint64_t magnitude_ = 0;

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two
  std::size_t size_ = 0;

  // The entries and the names' bytes each in one block, grown by doubling:
  // a large block grows by remapping its pages, without a copy, and only
  // the pages written take memory. Few large blocks also keep the threads
  // from queueing for the kernel's lock on the address space, which every
  // growth of a heap takes.
  Entry* entries_ = nullptr;
  std::size_t entries_room_ = 0;

  // With area_filter on: the indexes of the admitted entries, in the order
  // of their first line with count 0.
  std::uint32_t* admitted_ = nullptr;
  std::size_t admitted_size_ = 0;
  std::size_t admitted_room_ = 0;

  char* names_ = nullptr;
  std::size_t names_size_ = 0;
  std::size_t names_room_ = 0;
};

// True when no running sum of the list can reach the int64 limits while the
// shares' counts are added to it: the largest magnitude of a count in the
// list and the magnitudes of all shares' counts stay within INT64_MAX.
bool sums_stay_below_limits(const TallyList& list, const ShareTally* const* shares,
                            std::size_t share_count);

// Merges |share|, the next share of the log, into |list|, as add_entry would
// have added the share's lines. The share hashed with list.index, and
// sums_stay_below_limits must hold. False when memory for a new entry ran
// out; the list then holds part of the share.
bool merge_share(TallyList& list, ShareTally& share);

#endif  // QUARN_TALLY_SHARE_TALLY_H_
