#ifndef QUARN_TALLY_RECENT_AREAS_H_
#define QUARN_TALLY_RECENT_AREAS_H_

// A small table in front of the name index: the records of names found
// lately, each in the one place that a digest of the name's bytes chooses,
// so that a log of a few hundred areas finds nearly every name without
// computing its hash or walking the index. One pass keeps one; each thread
// of a scan on several threads keeps a larger one of its own, where it also
// adds the counts of a place's area until it passes them on.
//
// Its contract:
// - find() gives a record whose name equals the name asked for over its
//   whole length, byte for byte, or null: it never gives a wrong one, and
//   it reads no byte beyond either name. A null says nothing about the
//   list; the caller then asks the index. find_place() gives the place
//   that find() takes the record from.
// - remember() keeps a record found in the index, in place of whatever its
//   place held, with a pending sum of 0 and |first_line|. Records must
//   outlive the table: the list's records never move and live until the
//   list's storage is released.
// - The digest has no seed. Names chosen to share its places only make
//   find() give null more often, never make a lookup longer, so a log can
//   slow a scan that uses it by a step per line at most.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bytes_equal.h"
#include "tally/area_node.h"
#include "tally/name_hash.h"

// |PlaceBits|: the log2 of the places. Each place is a cache line, but a
// log touches only the places of its names.
template <unsigned PlaceBits>
class RecentAreaTable {
 private:
  // The bytes of a name in four words, read from the name alone. Up to 32
  // bytes they hold the whole name: names of one length are equal exactly
  // where their words are.
  static constexpr std::size_t kCoveredBytes = 32;
  struct Key {
    std::uint64_t words[4];
  };

 public:
  static constexpr unsigned kPlaceBits = PlaceBits;
  static constexpr std::size_t kPlaces = std::size_t{1} << PlaceBits;

  struct alignas(64) Place {
    AreaRecord* record;  // null for a place that holds none
    std::size_t length;  // of the record's name
    Key key;
    // A thread's counts of the area that the record has not yet, and the
    // record's first line as the thread last knew it; one pass leaves
    // both alone.
    std::uint64_t pending;
    std::uint64_t first_line;
  };

  Place* find_place(std::string_view name) {
    const Key key = key_of(name);
    Place& place = places_[place_of(key, name.size())];
    if (place.length != name.size() || place.record == nullptr || !same_words(place.key, key)) {
      return nullptr;
    }
    // The words are the whole of a name of up to 32 bytes; a longer one is
    // compared with the record's own.
    if (name.size() <= kCoveredBytes) return &place;
    return is_named(place.record, place.length, name) ? &place : nullptr;
  }

  AreaRecord* find(std::string_view name) {
    const Place* place = find_place(name);
    return place != nullptr ? place->record : nullptr;
  }

  // Keeps |record| in |name|'s place, and gives what the place held before
  // in |*evicted|.
  Place& remember(std::string_view name, AreaRecord* record, std::uint64_t first_line,
                  Place* evicted) {
    const Key key = key_of(name);
    Place& place = places_[place_of(key, name.size())];
    *evicted = place;
    place = Place{record, name.size(), key, 0, first_line};
    return place;
  }

  void remember(std::string_view name, AreaRecord* record) {
    Place evicted;
    remember(name, record, 0, &evicted);
  }

  // Calls |visit| with every place that holds a record, then empties it.
  template <typename Visit>
  void empty_all(Visit&& visit) {
    for (Place& place : places_) {
      if (place.record == nullptr) continue;
      visit(place);
      place = Place{};
    }
  }

  // Where |name| is kept; public for tests of the spread.
  static std::size_t place_of(std::string_view name) {
    return place_of(key_of(name), name.size());
  }

 private:

  static Key key_of(std::string_view name) {
    using bytes_equal_detail::load;
    const char* const p = name.data();
    const std::size_t size = name.size();
    Key key{{0, 0, 0, 0}};
    if (size >= 8) {
      // The words that compare 8 to 32 bytes. A name longer than 32 bytes
      // is known by these bytes alone, which only makes its place shared
      // more often.
      const bytes_equal_detail::FourWords words = bytes_equal_detail::four_words_covering(size);
      for (std::size_t i = 0; i < 4; ++i) key.words[i] = load<std::uint64_t>(p + words.at[i]);
    } else if (size >= 4) {
      key.words[0] = load<std::uint32_t>(p);
      key.words[3] = load<std::uint32_t>(p + size - 4);
    } else if (size > 0) {
      // Of one to three bytes, these three are all of them.
      key.words[0] = std::uint64_t{static_cast<unsigned char>(p[0])} << 8 |
                     std::uint64_t{static_cast<unsigned char>(p[size / 2])} << 16 |
                     std::uint64_t{static_cast<unsigned char>(p[size - 1])} << 24;
    }
    return key;
  }

  static std::size_t place_of(const Key& key, std::size_t size) {
    // Names of one log often share a prefix and a suffix and differ in
    // between: each word is turned its own way, so that none cancels
    // another, and the top bits of one product, which every bit reaches,
    // choose the place.
    const std::uint64_t digest = size ^ key.words[0] ^ rotate(key.words[1], 16) ^
                                 rotate(key.words[2], 48) ^ rotate(key.words[3], 32);
    return static_cast<std::size_t>((digest * name_hash_detail::kMultiplier) >> (64 - PlaceBits));
  }

  static bool same_words(const Key& a, const Key& b) {
    return ((a.words[0] ^ b.words[0]) | (a.words[1] ^ b.words[1]) | (a.words[2] ^ b.words[2]) |
            (a.words[3] ^ b.words[3])) == 0;
  }

  static std::uint64_t rotate(std::uint64_t word, unsigned bits) {
    return word << bits | word >> (64 - bits);
  }

  Place places_[kPlaces] = {};
};

// One pass's: at 1024 places, a log of 100 areas finds some 95 % of its
// names here, and 100 places stay in the core's first cache beside the
// block it scans.
using RecentAreas = RecentAreaTable<10>;

#endif  // QUARN_TALLY_RECENT_AREAS_H_
