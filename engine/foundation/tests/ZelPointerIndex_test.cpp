#include "engine/foundation/ZelPointerIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/foundation/tests/SeededRandom.h"

namespace {

// Random adds and removes, checked against a map after every step: growth, removals from
// the middle of probe runs, keys removed twice, keys never added, and the rebuilds of the
// filter of absent keys that the removals bring.
TEST(ZelPointerIndex, AgreesWithAMapThroughAddsAndRemoves) {
  SeededRandom seeded;
  std::mt19937 &random = seeded.generator;
  std::vector<int> keys(600), values(600);
  ZelPointerIndex<int, int> index;
  std::map<const int *, int *> expected;
  EXPECT_EQ(index.locate(&keys[0]), nullptr) << "an empty index";
  index.remove(&keys[0]);
  for (int step = 0; step < 20000; ++step) {
    const std::size_t which = random() % keys.size();
    const int *key = &keys[which];
    if (random() % 2 == 0 && expected.count(key) == 0) {
      index.add(key, &values[which]);
      expected[key] = &values[which];
    } else {
      index.remove(key);
      expected.erase(key);
    }
    ASSERT_EQ(index.size(), expected.size());
    if (step % 97 != 0) continue;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto found = expected.find(&keys[k]);
      ASSERT_EQ(index.locate(&keys[k]), found != expected.end() ? found->second : nullptr) << "key " << k;
    }
  }
}

}  // namespace
