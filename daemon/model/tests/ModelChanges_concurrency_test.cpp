// Observed node and resource changes from several threads beside command-side defines and
// undefines, all through the real update controller of a lone master: no deadlock, and
// afterwards every count is what the configuration left would have built.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/tests/RegistryModel.h"

namespace {

class ConcurrentChanges : public RegistryModel {
 protected:
  ConcurrentChanges() { master.worker = &worker; }
  ~ConcurrentChanges() override { master.worker = nullptr; }

  // Waits for every change queued so far: a command update begins only after them.
  void settle() {
    UpdObj barrier(COMMAND_UPD);
    ASSERT_EQ(controller.bgnUpdate(&barrier), UPD_OWNED_RC);
    controller.endUpdate(&barrier);
    controller.CMDComplete(&barrier);
  }

  Worker worker;
};

TEST_F(ConcurrentChanges, ObservedChangesBesideCommandsLeaveTheCountsOfAFreshBuild) {
  constexpr int kRounds = 30;
  std::vector<Node *> nodes;
  for (uint32_t n = 1; n <= 4; ++n) nodes.push_back(up(n));
  Equivalency *selection = equivalency("S", {}, "VEK.DB");
  selection->setSelectStr("Name like 'f%'");
  RG *held = group("held", selection);
  Resource *kept = resource(held, dbClass, nodes[0], false, nullptr, "kept");
  std::vector<Resource *> found;
  for (int i = 0; i < 4; ++i) found.push_back(resource(nullptr, dbClass, nodes[i % 4]));
  store({selection, held, kept});

  std::thread nodeChanges([&] {
    for (int i = 0; i < kRounds; ++i) {
      Node *passing = newNode(100 + i);
      domain(passing, CHG_ADD);
      domain(passing, CHG_DELETE);
    }
  });
  std::thread resourceChanges([&] {
    for (int i = 0; i < kRounds; ++i)
      for (Resource *r : found) r->WQTUpd(i % 2 == 0 ? CHG_ADD : CHG_DELETE, selection);
  });
  std::thread commands([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = "cmd" + std::to_string(i);
      RG *g = group(name.c_str(), selection);
      Resource *r = resource(g, appClass, nodes[i % 4]);
      store({g, r});
      EXPECT_EQ(undefine({g}), nullptr);
    }
  });
  for (std::thread *t : {&nodeChanges, &resourceChanges, &commands}) t->join();
  settle();

  EXPECT_EQ(defaultNodes->getMemberCnt(), 4u) << "the passing nodes came and went";
  EXPECT_EQ(central.getCount(LISTNODE), 4);
  EXPECT_EQ(central.getCount(LISTRG), 1) << "the commands' groups are gone";
  EXPECT_EQ(selection->getMemberCnt(), 0u) << "each found resource left after it entered";
  EXPECT_EQ(selection->getInvalidCt(), 1);
  EXPECT_TRUE(names(held->getAllowedNodes()).empty());
  EXPECT_EQ(held->getInvalidCt(), 1) << "no allowed node, its member valid";
  EXPECT_EQ(held->getRoot()->getInvalidCt(), 1);
  EXPECT_EQ(held->getMemberCnt(), 1u);
  EXPECT_TRUE(kept->isValid());
}

}  // namespace
