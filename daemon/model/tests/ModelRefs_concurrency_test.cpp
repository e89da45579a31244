// Threads that walk copies of reverse lists while others unlink and destroy the objects in
// them, and list changes from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/model/testing/TestKinds.h"

namespace {

TEST(ModelConcurrency, ObjectsOutliveTheWalksThatSeeThem) {
  constexpr int kMembers = 200;
  TestEquivalency equivalency("e");
  std::vector<TestGroup *> members;
  for (int i = 0; i < kMembers; ++i) {
    auto *member = new TestGroup("member");
    equivalency.addMember(member);
    members.push_back(member);
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> walkers;
  std::atomic<long> seen{0};
  for (int w = 0; w < 3; ++w) {
    walkers.emplace_back([&] {
      while (!done.load()) {
        std::unique_ptr<ResList> copy(equivalency.getPtr(MBRS, false, false));
        if (copy == nullptr) continue;
        for (ResBase *member : *copy) seen += std::strlen(member->getName(true));
      }
    });
  }
  // Unlink, then mark: a member goes when the last walk that holds it lets go.
  for (TestGroup *member : members) {
    equivalency.rmvMember(member);
    member->deleteSelf();
  }
  done = true;
  for (std::thread &t : walkers) t.join();
  for (TestGroup *member : members) EXPECT_FALSE(Destructions::alive(member));
  EXPECT_FALSE(equivalency.hasPtr(MBRS));
}

TEST(ModelConcurrency, CountsStayInStepUnderConcurrentChanges) {
  constexpr int kThreads = 4, kRounds = 500;
  TestGroup holder("holder");
  std::vector<std::unique_ptr<TestResource>> resources;
  for (int t = 0; t < kThreads; ++t) resources.push_back(std::make_unique<TestResource>("r", WQT_TYPE_FIXED));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        holder.addMember(resources[t].get());
        resources[t]->chgResinList(CHG_ADD, RG_ALLOWEDNODES, &holder, false);
        resources[t]->chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, &holder, false);
        holder.rmvMember(resources[t].get());
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(holder.getMemberCnt(), 0u);
  EXPECT_FALSE(holder.hasPtr(MBRS));
}

// Lookups walk the central object's lists under their mutex and read names under the
// objects' locks; a retirement leaves LISTMGDRSRC only after dropping the object's lock.
TEST(ModelConcurrency, RetirementAndLookupsKeepOneLockOrder) {
  TOLVA central;
  gpTOLVA = &central;
  TestEquivalency equivalency("e");
  TestResource resource("r", WQT_TYPE_FIXED, false, &central.modelHost());
  std::atomic<bool> done{false};
  std::thread lookups([&] {
    while (!done.load()) central.findRsrcByName(LISTMGDRSRC, "nothing");
  });
  for (int i = 0; i < 300; ++i) {
    central.enqueue(LISTMGDRSRC, &resource);
    linkMember(equivalency, resource, EQUIVS);  // takes it back from the retired list
    resource.chgResinList(CHG_REMOVE, EQUIVS, &equivalency, false);  // retires it again
    equivalency.rmvMember(&resource);
  }
  done = true;
  lookups.join();
  EXPECT_EQ(central.getCount(LISTMGDRSRC), 0);
  clearRetired();
  gpTOLVA = nullptr;
}

TEST(ModelConcurrency, JoinsWaitForTheGate) {
  TOLVA central;
  Node node(central.modelHost(), 3);
  constexpr int kJoiners = 4;
  std::atomic<int> joined{0};
  ASSERT_FALSE(node.preventJoin());
  std::vector<std::thread> joiners;
  for (int j = 0; j < kJoiners; ++j) {
    joiners.emplace_back([&] {
      node.setJoining(true);
      joined.fetch_add(1);
      node.setJoining(false);
    });
  }
  EXPECT_EQ(joined.load(), 0);
  node.allowJoin();
  for (std::thread &t : joiners) t.join();
  EXPECT_EQ(joined.load(), kJoiners);
  EXPECT_FALSE(node.isJoining());
}

}  // namespace
