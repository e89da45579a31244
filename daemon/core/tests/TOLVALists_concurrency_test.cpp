// The object lists under concurrent insert, erase, enumeration, lookup and rename.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/support/TOLVAHelpers.h"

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

// Two threads rename one node while a third looks both names up and the node leaves and joins
// the list again: once all is done the name index finds it by the name it holds and by no
// other.
TEST(TOLVAListsConcurrency, RenamesRaceWithLookupsAndKeepTheIndexInStep) {
  TOLVA tolva;
  tolva.role().setIdentity(99);
  gpTOLVA = &tolva;
  zv_resource_handle_t handle{0x4001, 2, {0, 1, 0, 0}};
  auto node = std::make_unique<Node>(tolva.modelHost(), "east", 1, 0x1001, &handle, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> renamers;
  for (const char *name : {"east", "west"})
    renamers.emplace_back([&, name] {
      for (int r = 0; r < ROUNDS; ++r) node->setName(name);
    });
  std::thread looker([&] {
    while (!stop) {
      ResBase *east = tolva.findRsrcByName(LISTNODE, "east");
      ResBase *west = tolva.findRsrcByName(LISTNODE, "west");
      EXPECT_TRUE(east == nullptr || east == node.get());
      EXPECT_TRUE(west == nullptr || west == node.get());
      tolva.removeThis(LISTNODE, node.get());
      tolva.enqueue(LISTNODE, node.get());
    }
  });
  for (std::thread &renamer : renamers) renamer.join();
  stop = true;
  looker.join();
  std::unique_ptr<char, decltype(&std::free)> held(node->getName(false), &std::free);
  const std::string name = held.get();
  EXPECT_EQ(tolva.findRsrcByName(LISTNODE, name.c_str()), node.get());
  EXPECT_EQ(tolva.findRsrcByName(LISTNODE, name == "east" ? "west" : "east"), nullptr);
  node.reset();
  gpTOLVA = nullptr;
}
