/*
 * Walks the list once, noting the node where each stretch begins, so that later walks can start
 * there.
 */
#include "tally/list_stretches.h"

#include <cstdint>
#include <new>
#include <utility>

#include "tally/area_node.h"

bool cut_into_stretches(const AreaNode* head, std::int64_t length, std::size_t stretch_nodes,
                        ListStretches& stretches) {
  if (length <= 0 || stretch_nodes == 0) return false;
  const auto nodes = static_cast<std::uint64_t>(length);
  // Only full stretches count: 35 nodes by 4 give 8 and pass, 31 give 7 and fail.
  if (nodes / kFewestStretches < stretch_nodes) return false;
  // Rounded up: 33 nodes by 4 give 32 / 4 + 1 = 9, the last holding one node.
  const std::uint64_t count = (nodes - 1) / stretch_nodes + 1;
  std::unique_ptr<ListStretch[]> each(new (std::nothrow) ListStretch[count]);
  if (each == nullptr) return false;
  const AreaNode* node = head;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t left = nodes - i * stretch_nodes;
    const std::size_t taken = left < stretch_nodes ? static_cast<std::size_t>(left) : stretch_nodes;
    each[i] = ListStretch{node, taken};
    for (std::size_t n = 0; n < taken; ++n) node = node->next;
  }
  stretches.each = std::move(each);
  stretches.count = static_cast<std::size_t>(count);
  stretches.nodes = length;
  return true;
}
