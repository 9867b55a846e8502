#include "tally/tally.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/output_stream.h"
#include "base/run_settings.h"

std::int32_t max_name_length = 0;

namespace {

// Creates a node with its entry and the entry's copy of |name|; null when
// memory runs out, with nothing changed. The name is stored right behind the
// node, so that a lookup touches one place in memory.
AreaNode* create_node(NodeArena& arena, std::string_view name, std::int64_t count) {
  void* block = arena.allocate(sizeof(AreaNode) + name.size() + 1);
  if (block == nullptr) return nullptr;
  char* copy = static_cast<char*>(block) + sizeof(AreaNode);
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  if (static_cast<std::int64_t>(name.size()) > max_name_length) {
    max_name_length = static_cast<std::int32_t>(name.size());
  }
  return new (block) AreaNode{nullptr, AreaEntry{count, copy}};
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
  if (list.head != nullptr && run_settings.area_filter && count != 0) {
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
  if (AreaNode* found = list.index.find(name, hash)) {
    diagnostic.write("Old entry ");
    diagnostic.write_number(found->entry.count);
    diagnostic.write("+");
    diagnostic.write_number(count);
    diagnostic.end_line();
    found->entry.count = add_counts(found->entry.count, count);
    return true;
  }
  return add_missing_entry(list, name, hash, count, diagnostic);
}

bool append_entry(TallyList& list, std::string_view name, std::uint64_t hash,
                  std::int64_t count) {
  // Room in the index first, so that running out of memory leaves no node
  // that the index cannot find.
  if (!list.index.reserve_one()) return false;
  AreaNode* node = create_node(list.storage, name, count);
  if (node == nullptr) return false;
  list.index.insert(name, hash, node);
  if (list.head == nullptr) {
    list.head = node;
  } else {
    list.tail->next = node;
  }
  list.tail = node;
  return true;
}

std::int64_t deltree(TallyList& list, OutputStream& diagnostic) {
  std::int64_t destroyed = 0;
  for (AreaNode* node = list.head; node != nullptr;) {
    if (run_settings.debug_trace) {
      diagnostic.write("Deleting ");
      diagnostic.write(node->entry.name);
      diagnostic.end_line();
    }
    ++destroyed;
    node = node->next;
  }
  // Nodes, entries and names hold nothing else: releasing their storage
  // destroys them all.
  list.head = nullptr;
  list.tail = nullptr;
  list.index.clear();
  list.storage.release();
  return destroyed;
}
