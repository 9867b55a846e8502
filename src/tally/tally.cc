#include "tally/tally.h"

#include "base/output_stream.h"
#include "base/run_settings.h"
#include "tally/list_building.h"

std::int32_t max_name_length = 0;

namespace {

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
  link_chain(list, &record->node, &record->node, 1, name.size());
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
