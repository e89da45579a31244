#include "engine/foundation/ZelPointerIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "engine/foundation/testing/SeededRandom.h"

namespace {

// Random adds and removes, checked against a map after every step: growth, removals from
// the middle of probe runs, keys removed twice, keys never added, and the rebuilds of the
// filter of absent keys that the removals bring. Each slot's payload (here the key's
// number, rewritten now and then) moves with its key, and a walk visits every entry once.
// Both ways to a home slot: spread, and nearby, where four neighbouring keys of an array of
// int share a home and form the long probe runs that removals must keep whole.
template <class Index>
class ZelPointerIndexTest : public ::testing::Test {};
using Homes = ::testing::Types<ZelPointerIndex<int, int, std::uint32_t, ZelIndexHome::spread>,
                               ZelPointerIndex<int, int, std::uint32_t, ZelIndexHome::nearby>>;
TYPED_TEST_SUITE(ZelPointerIndexTest, Homes);

TYPED_TEST(ZelPointerIndexTest, AgreesWithAMapThroughAddsAndRemoves) {
  SeededRandom seeded;
  std::mt19937 &random = seeded.generator;
  std::vector<int> keys(600), values(600);
  TypeParam index;
  std::map<const int *, int *> expected;
  std::map<const int *, std::uint32_t> payloads;
  EXPECT_EQ(index.locate(&keys[0]), nullptr) << "an empty index";
  index.remove(&keys[0]);
  for (int step = 0; step < 20000; ++step) {
    const std::size_t which = random() % keys.size();
    const int *key = &keys[which];
    if (random() % 2 == 0 && expected.count(key) == 0) {
      index.add(key, &values[which], static_cast<std::uint32_t>(which));
      expected[key] = &values[which];
      payloads[key] = static_cast<std::uint32_t>(which);
    } else if (random() % 4 == 0 && expected.count(key) != 0) {
      *index.locatePayload(key) = static_cast<std::uint32_t>(step);
      payloads[key] = static_cast<std::uint32_t>(step);
    } else {
      index.remove(key);
      expected.erase(key);
    }
    ASSERT_EQ(index.size(), expected.size());
    if (step % 97 != 0) continue;
    std::map<const int *, int *> visited;
    std::size_t visits = 0;
    index.forEach([&](const int *key, int *value) {
      visited[key] = value;
      ++visits;
    });
    ASSERT_EQ(visited, expected);
    ASSERT_EQ(visits, expected.size()) << "the walk visits every entry once";
    ASSERT_EQ(index.locate(nullptr), nullptr) << "the null key is never indexed";
    index.remove(nullptr);
    ASSERT_EQ(index.size(), expected.size()) << "removing the null key changes nothing";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto found = expected.find(&keys[k]);
      ASSERT_EQ(index.locate(&keys[k]), found != expected.end() ? found->second : nullptr) << "key " << k;
      const std::uint32_t *payload = index.locatePayload(&keys[k]);
      ASSERT_EQ(payload != nullptr, found != expected.end()) << "key " << k;
      if (payload != nullptr) {
        ASSERT_EQ(*payload, payloads[&keys[k]]) << "key " << k;
      }
    }
  }
}

}  // namespace
