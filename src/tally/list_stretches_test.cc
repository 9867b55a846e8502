#include "tally/list_stretches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tally/area_node.h"

namespace {

// A list of |length| nodes, linked in order.
std::vector<AreaNode> linked_nodes(std::size_t length) {
  std::vector<AreaNode> nodes(length, AreaNode{nullptr, AreaEntry{0, nullptr}});
  for (std::size_t i = 0; i + 1 < length; ++i) nodes[i].next = &nodes[i + 1];
  return nodes;
}

struct CutCase {
  std::size_t length;
  std::size_t stretch_nodes;
  bool cut;
};

// A list long enough is cut in list order into stretches of the size
// asked for, the last one of the rest, together the whole list; a short
// one is not cut, and its stretches stay as they were.
TEST(ListStretchesTest, CutsALongListInOrder) {
  const CutCase cases[] = {
      {0, 1, false},   {7, 1, false},   {8, 1, true},     {9, 1, true},
      {31, 4, false},  {32, 4, true},   {33, 4, true},    {35, 4, true},
      {100, 0, false}, {1000, 7, true}, {4096 * 8, 4096, true},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " nodes by " << c.stretch_nodes);
    std::vector<AreaNode> nodes = linked_nodes(c.length);
    ListStretches stretches;
    const AreaNode* const head = nodes.empty() ? nullptr : &nodes[0];
    ASSERT_EQ(c.cut, cut_into_stretches(head, static_cast<std::int64_t>(c.length),
                                        c.stretch_nodes, stretches));
    if (!c.cut) {
      EXPECT_EQ(0u, stretches.count);
      EXPECT_EQ(nullptr, stretches.each);
      continue;
    }
    EXPECT_TRUE(covers_in_parts(stretches, static_cast<std::int64_t>(c.length)));
    std::size_t at = 0;
    for (std::size_t s = 0; s < stretches.count; ++s) {
      const ListStretch& stretch = stretches.each[s];
      ASSERT_EQ(&nodes[at], stretch.first) << "stretch " << s;
      const bool last = s + 1 == stretches.count;
      EXPECT_EQ(last ? c.length - at : c.stretch_nodes, stretch.nodes) << "stretch " << s;
      EXPECT_GE(c.stretch_nodes, stretch.nodes);
      EXPECT_LT(0u, stretch.nodes);
      at += stretch.nodes;
    }
    EXPECT_EQ(c.length, at);
  }
}

}  // namespace
