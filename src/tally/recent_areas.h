#ifndef QUARN_TALLY_RECENT_AREAS_H_
#define QUARN_TALLY_RECENT_AREAS_H_

// A small table in front of the name index, for a scan by one thread: the
// records of names found lately, each in the one place that a digest of the
// name's bytes chooses, so that a log of a few hundred areas finds nearly
// every name without computing its hash or walking the index.
//
// Its contract:
// - find() gives a record whose name equals the name asked for over its
//   whole length, byte for byte, or null: it never gives a wrong one, and
//   it reads no byte beyond either name. A null says nothing about the
//   list; the caller then asks the index.
// - remember() keeps a record found in the index, in place of whatever its
//   place held. Records must outlive the table: the list's records never
//   move and live until the list's storage is released.
// - The digest has no seed. Names chosen to share its places only make
//   find() give null more often, never make a lookup longer, so a log can
//   slow a scan that uses it by a step per line at most.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes_equal.h"
#include "tally/area_node.h"

class RecentAreas {
 public:
  // The places: at 1024, a log of 100 areas finds some 95 % of its names
  // here, and the table (16 KiB) stays in the core's first cache beside the
  // block it scans.
  static constexpr unsigned kPlaceBits = 10;

  AreaRecord* find(std::string_view name) const {
    const Place& place = places_[place_of(name)];
    if (place.length != name.size() || place.record == nullptr) return nullptr;
    return bytes_equal(name_behind(place.record), name.data(), name.size()) ? place.record
                                                                             : nullptr;
  }

  void remember(std::string_view name, AreaRecord* record) {
    places_[place_of(name)] = Place{record, name.size()};
  }

  // Where |name| is kept; public for tests of the spread.
  static std::size_t place_of(std::string_view name) {
    using bytes_equal_detail::load;
    const char* const p = name.data();
    const std::size_t size = name.size();
    // The first and the last eight bytes, and eight from each side of the
    // middle (of a name of 16 bytes or more; of a shorter one, the same
    // bytes again): names of one log often share a prefix and a suffix,
    // and differ in between. A name longer than 32 bytes is known by those
    // bytes alone, which only makes its place shared more often.
    std::uint64_t digest = size;
    if (size >= 8) {
      // Four words cover 8 to 32 bytes, overlapping where they must, in
      // the same steps for every length: names of mixed lengths would
      // mispredict a branch on it.
      const std::size_t second = size >= 16 ? 8 : size - 8;
      const std::size_t third = size >= 16 ? size - 16 : 0;
      digest ^= load<std::uint64_t>(p) ^ rotate(load<std::uint64_t>(p + size - 8), 32) ^
                rotate(load<std::uint64_t>(p + second), 16) ^
                rotate(load<std::uint64_t>(p + third), 48);
    } else if (size >= 4) {
      digest ^= load<std::uint32_t>(p) ^ std::uint64_t{load<std::uint32_t>(p + size - 4)} << 32;
    } else if (size > 0) {
      digest ^= std::uint64_t{static_cast<unsigned char>(p[0])} << 8 ^
                std::uint64_t{static_cast<unsigned char>(p[size / 2])} << 16 ^
                std::uint64_t{static_cast<unsigned char>(p[size - 1])} << 24;
    }
    // The top bits of one product, which every bit of the digest reaches.
    return static_cast<std::size_t>((digest * 0x9E3779B97F4A7C15ull) >> (64 - kPlaceBits));
  }

 private:
  struct Place {
    AreaRecord* record;
    std::size_t length;  // of the record's name
  };

  static std::uint64_t rotate(std::uint64_t word, unsigned bits) {
    return word << bits | word >> (64 - bits);
  }

  Place places_[std::size_t{1} << kPlaceBits] = {};
};

#endif  // QUARN_TALLY_RECENT_AREAS_H_
