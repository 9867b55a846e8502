/*
 * Records are allocated with their names in an arena, chained by the caller and then appended by
 * link_chain, which keeps length and max_name_length right. Whole lists change hands by exchanging
 * pointers and storage: nodes keep their addresses, so carries, sorted by address, stay valid.
 */
#include "tally/list_building.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

void raise_max_name_length(std::size_t length) {
  if (static_cast<std::int64_t>(length) > max_name_length) {
    max_name_length = static_cast<std::int32_t>(length);
  }
}

}  // namespace

AreaRecord* make_record(NodeArena& arena, std::string_view name, std::uint64_t first_line) {
  // The name right behind the record, so that a lookup touches one place
  // in memory.
  void* block = arena.allocate(sizeof(AreaRecord) + name.size() + 1);
  if (block == nullptr) return nullptr;
  // name_behind() finds it there.
  char* copy = static_cast<char*>(block) + sizeof(AreaRecord);
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!name.empty()) std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  return new (block) AreaRecord{AreaNode{nullptr, AreaEntry{0, copy}}, {first_line}, {0}};
}

// The chain must hold at least one node, and |last|'s next must be null, since walks of the list
// end there.
void link_chain(TallyList& list, AreaNode* first, AreaNode* last, std::int64_t nodes,
                std::size_t longest) {
  raise_max_name_length(longest);
  list.length += nodes;
  if (list.head == nullptr) {
    list.head = first;
  } else {
    list.tail->next = first;
  }
  list.tail = last;
}

void swap_lists(TallyList& a, TallyList& b) {
  std::swap(a.head, b.head);
  std::swap(a.tail, b.tail);
  std::swap(a.length, b.length);
  std::swap(a.stretches, b.stretches);
  a.index.swap(b.index);
  a.storage.swap(b.storage);
  std::swap(a.carries, b.carries);
}

bool move_list(TallyList& from, TallyList& to, NodeArena& index_room) {
  to.head = from.head;
  to.tail = from.tail;
  to.length = from.length;
  to.storage.swap(from.storage);
  std::swap(to.carries, from.carries);
  from.head = nullptr;
  from.tail = nullptr;
  from.length = 0;
  from.stretches = ListStretches{};
  from.index.clear();
  if (!to.index.reserve_names(static_cast<std::size_t>(to.length), index_room)) return false;
  for (AreaNode* node = to.head; node != nullptr; node = node->next) {
    const std::string_view name = node->entry.name;
    // Hashed anew, since each index draws a seed of its own.
    const std::uint64_t hash = to.index.hash(name);
    // reserve_names gives each shard of a shared index the mean and a margin; one that fills
    // beyond that grows here.
    if (!to.index.reserve_one(hash, index_room)) return false;
    to.index.insert(name, hash, record_of(node));
  }
  return true;
}

