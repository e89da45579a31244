#include "engine/foundation/ZelAddressSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/foundation/testing/SeededRandom.h"

namespace {

// Random adds and removes against an ordered set, every address tested now and then:
// growth, removals from the middle of probe runs, and sets emptied and given back.
TEST(ZelAddressSet, AgreesWithAnOrderedSetThroughAddsAndRemoves) {
  SeededRandom seeded;
  std::mt19937 &random = seeded.generator;
  std::vector<int> elems(700);
  ZelAddressSet<int> set;
  std::set<const int *> expected;
  EXPECT_FALSE(set.contains(&elems[0])) << "an empty set";
  for (int step = 0; step < 30000; ++step) {
    const int *elem = &elems[random() % elems.size()];
    if (step % 5000 == 4999) {
      set.release();
      expected.clear();
    } else if (expected.count(elem) != 0) {
      set.remove(elem);
      expected.erase(elem);
    } else if (random() % 3 != 0) {
      set.add(elem);
      expected.insert(elem);
    }
    ASSERT_EQ(set.size(), expected.size());
    if (step % 97 != 0) continue;
    for (const int &probe : elems) ASSERT_EQ(set.contains(&probe), expected.count(&probe) != 0);
  }
}

}  // namespace
