#include "engine/foundation/ZelAddressQueue.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/foundation/testing/SeededRandom.h"

namespace {

// The queue against an ordered set, the structure it stands in for: adds (again of queued
// ones too), removals of any element, and drains that take the first element the way an
// evaluation loop does, while adding and removing others, lower ones among them, before the
// evaluated one leaves. Every step compares the first element, the count and membership.
// Some rounds add at random, others mostly in rising order, as the engine does, so that
// both the sorted run and the heap serve, fronts of both go stale, and long drains that
// keep adding trim the run; rounds that remove most queued elements from the middle bring
// the merge of run and heap, and queues empty and fill again.
TEST(ZelAddressQueue, HandsOutTheSameOrderAsAnOrderedSet) {
  SeededRandom seeded;
  std::mt19937 &random = seeded.generator;
  std::vector<int> elems(1500);
  ZelAddressQueue<int> queue;
  std::set<int *> expected;
  bool rising = false;
  std::size_t next = 0;
  auto pick = [&]() {
    if (!rising || random() % 8 == 0) return &elems[random() % elems.size()];
    next = (next + 1 + random() % 3) % elems.size();
    return &elems[next];
  };
  auto check = [&]() {
    ASSERT_EQ(queue.numberOfElements(), expected.size());
    ASSERT_EQ(queue.isEmpty(), expected.empty());
    ASSERT_EQ(queue.first(), expected.empty() ? nullptr : *expected.begin());
    for (int probe = 0; probe < 4; ++probe) {
      int *elem = pick();
      ASSERT_EQ(queue.contains(elem), expected.count(elem) != 0);
    }
  };
  EXPECT_EQ(queue.first(), nullptr) << "an empty queue";
  EXPECT_FALSE(queue.remove(&elems[0]));
  for (int round = 0; round < 300; ++round) {
    rising = random() % 2 == 0;
    const unsigned fill = random() % 3 == 0 ? 600 : random() % 40;
    for (unsigned step = 0; step < fill; ++step) {
      int *elem = pick();
      if (random() % 5 == 0)
        ASSERT_EQ(queue.remove(elem), expected.erase(elem) != 0);
      else
        ASSERT_EQ(queue.add(elem), expected.insert(elem).second);
      check();
    }
    if (round % 5 == 1) {
      const std::vector<int *> queued(expected.begin(), expected.end());
      for (int *elem : queued) {
        if (random() % 10 == 0) continue;
        ASSERT_TRUE(queue.remove(elem));
        expected.erase(elem);
        check();
      }
    }
    if (round % 7 == 0) {
      queue.removeAll();
      expected.clear();
      check();
      continue;
    }
    while (int *evaluated = queue.first()) {
      ASSERT_EQ(evaluated, *expected.begin());
      for (unsigned during = random() % 3 == 0 ? 1 + random() % 2 : 0; during > 0; --during) {
        int *elem = pick();
        if (random() % 3 == 0 && elem != evaluated)
          ASSERT_EQ(queue.remove(elem), expected.erase(elem) != 0);
        else
          ASSERT_EQ(queue.add(elem), expected.insert(elem).second);
      }
      ASSERT_TRUE(queue.remove(evaluated));
      expected.erase(evaluated);
      check();
    }
    ASSERT_TRUE(expected.empty());
  }
}

}  // namespace
