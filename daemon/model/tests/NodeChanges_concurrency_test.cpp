// Nodes joining and leaving the peer domain from several threads at once, as the WQT
// dispatch thread and queued changes on the worker can report them, while another thread
// walks the default node equivalency's members.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "daemon/model/tests/ModelFixture.h"

namespace {

class ConcurrentNodes : public ModelFixture {};

TEST_F(ConcurrentNodes, TheDefaultEquivalencyKeepsOneEntryAndOneCountPerNode) {
  constexpr uint32_t kThreads = 4, kNodes = 40;
  ManagedRelationship *targeting = relationship(nullptr, {defaultNodes});
  std::atomic<bool> done{false};
  std::thread walker([&] {
    while (!done.load()) {
      std::unique_ptr<ResList> members(defaultNodes->getPtr(MBRS, false, false));
      if (members == nullptr) continue;
      for (ResBase *member : *members) EXPECT_EQ(member->getKind(), NODE);
    }
  });
  std::vector<std::thread> reporters;
  for (uint32_t t = 0; t < kThreads; ++t) {
    reporters.emplace_back([this, t] {
      for (uint32_t i = 0; i < kNodes; ++i) {
        Node *node = newNode(t * 1000 + i + 1);
        domain(node, CHG_ADD);
        node->WQTUpd(CHG_ADD, gpTOLVA->getDefaultEqu());
        if (i % 2 == 0) domain(node, CHG_DELETE);  // every other node goes again
      }
    });
  }
  for (std::thread &reporter : reporters) reporter.join();
  done = true;
  walker.join();

  const unsigned kept = kThreads * kNodes / 2;
  EXPECT_EQ(defaultNodes->getMemberCnt(), kept);
  std::unique_ptr<ResList> members(defaultNodes->getPtr(MBRS, false, false));
  ASSERT_NE(members, nullptr);
  EXPECT_EQ(members->size(), kept);
  EXPECT_EQ(central.getCount(LISTNODE), static_cast<int>(kept)) << "the deleted nodes are gone";
  EXPECT_EQ(targeting->getMemberCnt(), 1u);
  EXPECT_TRUE(targeting->isValid());
  EXPECT_TRUE(defaultNodes->isValid());
}

}  // namespace
