// The object lists under concurrent insert, erase, enumeration and lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "daemon/core/TOLVA.h"

namespace {

constexpr int OBJECTS = 64;
constexpr int ROUNDS = 300;

std::array<char, OBJECTS> storage;
ResBase *object(int i) { return reinterpret_cast<ResBase *>(&storage[i]); }

}  // namespace

TEST(TOLVAListsConcurrency, InsertEraseAndWalksRaceWithoutHarm) {
  TOLVA tolva;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Writers: each owns a quarter of the objects and adds and removes them again.
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      for (int r = 0; r < ROUNDS; ++r)
        for (int i = w; i < OBJECTS; i += 4) {
          tolva.enqueue(LISTMGDRSRC, object(i));
          if ((i + r) % 3 == 0) tolva.removeThis(LISTMGDRSRC, object(i));
        }
    });
  // One enumerating user of the shared cursor, erasing as it goes.
  threads.emplace_back([&] {
    while (!stop) {
      for (ResBase *o = tolva.getFirst(LISTMGDRSRC, false); o; o = tolva.getNext(LISTMGDRSRC, (o == object(5))))
        EXPECT_LT(reinterpret_cast<char *>(o) - storage.data(), OBJECTS);
    }
  });
  // Lookups and copies from other threads.
  for (int l = 0; l < 2; ++l)
    threads.emplace_back([&] {
      while (!stop) {
        tolva.findFirst(LISTMGDRSRC, [](ResBase *o) { return o == object(OBJECTS - 1); });
        for (ResBase *o : tolva.snapshot(LISTMGDRSRC)) EXPECT_NE(o, nullptr);
        ResBase *taken = nullptr;
        tolva.dequeue(LISTMGDRSRC, taken);
        if (taken) tolva.enqueue(LISTMGDRSRC, taken);
        tolva.getCount(LISTMGDRSRC);
      }
    });
  for (int w = 0; w < 4; ++w) threads[w].join();
  stop = true;
  for (size_t t = 4; t < threads.size(); ++t) threads[t].join();
  for (ResBase *o : tolva.snapshot(LISTMGDRSRC)) EXPECT_LT(reinterpret_cast<char *>(o) - storage.data(), OBJECTS);
}
