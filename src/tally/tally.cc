#include "tally/tally.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/output_stream.h"
#include "base/run_settings.h"

std::int32_t max_name_length = 0;

namespace {

void raise_max_name_length(std::size_t length) {
  if (static_cast<std::int64_t>(length) > max_name_length) {
    max_name_length = static_cast<std::int32_t>(length);
  }
}

void trace_call(OutputStream& diagnostic, std::string_view name, std::int32_t count) {
  diagnostic.write("add_entry(");
  diagnostic.write(name);
  diagnostic.write(",");
  diagnostic.write_number(count);
  diagnostic.write(")");
  diagnostic.end_line();
}

}  // namespace

bool tally_detail::add_missing_entry(TallyList& list, std::string_view name, std::uint64_t hash,
                                     std::int32_t count, OutputStream& diagnostic) {
  const bool trace = run_settings.debug_trace;
  if (!admits_new_name(list, count)) {
    if (trace) {
      diagnostic.write("Not added");
      diagnostic.end_line();
    }
    return true;
  }

  const bool first = list.head == nullptr;
  if (!append_entry(list, name, hash, count)) return false;
  if (trace) {
    if (first) {
      diagnostic.write("New list");
    } else {
      diagnostic.write("New entry ");
      diagnostic.write_number(count);
    }
    diagnostic.end_line();
  }
  return true;
}

bool tally_detail::add_entry_traced(TallyList& list, std::string_view name, std::uint64_t hash,
                                    std::int32_t count, OutputStream& diagnostic) {
  trace_call(diagnostic, name, count);
  if (AreaRecord* found = list.index.find(name, hash)) {
    diagnostic.write("Old entry ");
    diagnostic.write_number(entry_sum(list, found->node));
    diagnostic.write("+");
    diagnostic.write_number(count);
    diagnostic.end_line();
    return add_to_entry(list, found->node, count);
  }
  return add_missing_entry(list, name, hash, count, diagnostic);
}

bool add_entry_not_recent(TallyList& list, RecentAreas& recent, std::string_view name,
                          std::int32_t count, OutputStream& diagnostic) {
  const std::uint64_t name_hash = list.index.hash(name);
  if (AreaRecord* found = list.index.find(name, name_hash)) {
    recent.remember(name, found);
    return add_to_entry(list, found->node, count);
  }
  return tally_detail::add_missing_entry(list, name, name_hash, count, diagnostic);
}

bool tally_detail::add_with_carry(TallyList& list, AreaNode& node, std::int64_t wrapped,
                                  std::int64_t count) {
  if (!list.carries.add(&node, count > 0)) return false;
  node.entry.count = wrapped;
  return true;
}

bool append_entry(TallyList& list, std::string_view name, std::uint64_t hash,
                  std::int64_t count) {
  // Room in the index first, so that running out of memory leaves no node
  // that the index cannot find.
  if (!list.index.reserve_one(hash, list.storage)) return false;
  AreaRecord* record = make_record(list.storage, name, 0);
  if (record == nullptr) return false;
  record->node.entry.count = count;
  list.index.insert(name, hash, record);
  link_record(list, record, name.size());
  return true;
}

AreaRecord* make_record(NodeArena& arena, std::string_view name, std::uint64_t first_line) {
  // The name right behind the record, so that a lookup touches one place
  // in memory.
  void* block = arena.allocate(sizeof(AreaRecord) + name.size() + 1);
  if (block == nullptr) return nullptr;
  // name_behind() finds it there.
  char* copy = static_cast<char*>(block) + sizeof(AreaRecord);
  if (!name.empty()) std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  return new (block) AreaRecord{AreaNode{nullptr, AreaEntry{0, copy}}, {first_line}, {0}};
}

void link_record(TallyList& list, AreaRecord* record, std::size_t name_length) {
  link_chain(list, &record->node, &record->node, 1, name_length);
}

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
    const std::uint64_t hash = to.index.hash(name);
    if (!to.index.reserve_one(hash, index_room)) return false;
    to.index.insert(name, hash, record_of(node));
  }
  return true;
}

std::int64_t deltree(TallyList& list, OutputStream& diagnostic) {
  // Only the trace walks the list: a million areas linked in the order of
  // a scan on threads lie scattered, and the walk alone would take about as
  // long as their report takes on the threads.
  if (run_settings.debug_trace) {
    for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
      diagnostic.write("Deleting ");
      diagnostic.write(node->entry.name);
      diagnostic.end_line();
    }
  }
  // Nodes, entries and names hold nothing else: releasing their storage
  // destroys them all.
  const std::int64_t destroyed = list.length;
  list.head = nullptr;
  list.tail = nullptr;
  list.length = 0;
  list.stretches = ListStretches{};
  list.index.clear();
  list.carries.clear();
  list.storage.release();
  return destroyed;
}
