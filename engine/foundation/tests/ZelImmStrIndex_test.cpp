/*
 * Tests an index that finds string handles by a key made from their text. The index does not
 * manage the uses of its handles: the owner dictionary acquires them, and the tests release them
 * after an erase or in the callback passed to clear.
 */
#include "engine/foundation/ZelImmStrIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "engine/foundation/tests/HeapDictionary.h"

namespace {

// Random inserts and erases checked against a map: erasing from the middle of probe runs
// must keep every remaining text reachable.
TEST(ZelImmStrIndex, StaysConsistentThroughInsertsAndErases) {
  HeapDictionary owner;
  std::map<std::string, ZelImmStr::Handle *> expected;
  ZelImmStrIndex index;
  // The fixed seed repeats the same sequence in every run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const std::string text = "n" + std::to_string(random() % 600);
    auto found = expected.find(text);
    if (found == expected.end()) {
      ZelImmStr::Handle *handle = owner.acquireHandle(text.c_str());
      index.insert(handle);
      expected.emplace(text, handle);
    } else if (random() % 2 == 0) {
      // Both erases come before the release, because the release gives back the handle's only use
      // and the index still needs the handle to search for it.
      EXPECT_TRUE(index.erase(found->second));
      EXPECT_FALSE(index.erase(found->second));
      ZelImmStr::releaseHandle(found->second);
      expected.erase(found);
    }
    // The full comparison runs at steps 0, 997 and so on up to 19940, 21 times in all.
    if (step % 997 == 0) {
      ASSERT_EQ(index.size(), expected.size());
      for (const auto &[key, handle] : expected) ASSERT_EQ(index.find(ZelImmStr::TextKey::of(key.c_str())), handle) << key;
    }
  }
  EXPECT_EQ(index.find(ZelImmStr::TextKey::of("absent")), nullptr);
  unsigned visited = 0;
  index.clear([&visited](ZelImmStr::Handle *handle) {
    ++visited;
    ZelImmStr::releaseHandle(handle);
  });
  EXPECT_EQ(visited, expected.size());
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.find(ZelImmStr::TextKey::of("n1")), nullptr);
}

TEST(ZelImmStrIndex, TextsDifferingOnlyInLengthOrLastByte) {
  HeapDictionary owner;
  ZelImmStrIndex index;
  // Covers lengths of 8 and 9 bytes, two texts of 8 bytes that differ only in the last one, and a
  // byte that is negative where char is signed.
  const char *texts[] = {"", "a", "aa", "aaaaaaaa", "aaaaaaaaa", "aaaaaaab", "\xff"};
  for (const char *text : texts) index.insert(owner.acquireHandle(text));
  for (const char *text : texts) {
    ZelImmStr::Handle *handle = index.find(ZelImmStr::TextKey::of(text));
    ASSERT_NE(handle, nullptr) << text;
    EXPECT_EQ(handle->getText(), text);
  }
  index.clear([](ZelImmStr::Handle *handle) { ZelImmStr::releaseHandle(handle); });
}

}  // namespace
