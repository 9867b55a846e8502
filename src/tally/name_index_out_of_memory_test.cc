#include <gtest/gtest.h>

#include <memory>

#include "failing_new.h"
#include "tally/name_index.h"
#include "tally/tally.h"

namespace {

using quarn_test::Failing;
using quarn_test::FailingAllocations;

// An index that cannot allocate its shards says so instead of throwing,
// whichever of its allocations fails, and goes without a trace.
TEST(NameIndexOutOfMemoryTest, SaysSoInsteadOfThrowing) {
  for (const unsigned shard_bits : {0u, NameIndex::kSharedShardBits}) {
    for (std::size_t succeeding = 0;; ++succeeding) {
      std::unique_ptr<TallyList> list;
      bool threw = false;
      bool failed = false;
      {
        FailingAllocations failing(succeeding, Failing::kThatOneAlone);
        try {
          list.reset(new (std::nothrow) TallyList(shard_bits));
        } catch (...) {
          threw = true;
        }
        failed = failing.failed_any();
      }
      ASSERT_FALSE(threw) << shard_bits << " shard bits, " << succeeding << " allocations";
      if (!failed) {
        ASSERT_NE(nullptr, list);
        EXPECT_TRUE(list->allocated());
        // It works as any other.
        EXPECT_TRUE(append_entry(*list, "AREA", list->index.hash("AREA"), 3));
        EXPECT_EQ(1u, list->index.size());
        break;
      }
      if (list != nullptr) {
        EXPECT_FALSE(list->allocated()) << succeeding << " allocations";
      }
    }
  }
}

}  // namespace
