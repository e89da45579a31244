// The engine work of an equivalency: removed members handed to the engine as a copy it
// takes, and changed attributes taken and cleared at once.
#include <gtest/gtest.h>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/tests/NodeFixture.h"

namespace {

class GroupWork : public NodeFixture {};

TEST_F(GroupWork, AnEquivalencyReportsItsRemovedMembersAndItsChanges) {
  Node *gone = newNode(1);
  Equivalency *equivalency = nodeEquivalency("E", nullptr);
  equivalency->takeModified();  // its subscriptions, set when it was made
  ServedQueue served;
  ResList removed;
  removed.push_back(gone);
  equivalency->setPtr(EQV_RMVDMBRS, ResList::walkCopy(removed), false, false);
  const unsigned held = gone->getRefCt();

  ResWork reset(equivalency, RESET_TREE);
  equivalency->doKARVWork(&reset, false);
  EXPECT_TRUE(served.calls().empty()) << "nothing while the engine does not know it";

  equivalency->inUse(true);
  equivalency->setModified(0x10);
  equivalency->doKARVWork(&reset, false);
  ResWork modify(equivalency, MODIFY_ATTRIBUTES);
  equivalency->doKARVWork(&modify, false);
  EXPECT_EQ(served.calls(), std::vector<karv_calls_t>{EQV_MBRSRMVD}) << "the reset cleared the changes";
  {
    std::lock_guard<std::mutex> guard(served.log->lock);
    auto *reported = static_cast<ResList *>(served.log->args[0].b.vp);
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(*reported, removed);
    EXPECT_EQ(gone->getRefCt(), held + 1) << "the copy holds its members";
    delete reported;  // as the engine does once it has failed them over
  }
  EXPECT_EQ(gone->getRefCt(), held);

  equivalency->setModified(0x1);
  equivalency->doKARVWork(&modify, false);
  EXPECT_EQ(served.objectsOf(MODIFY_ATTRIBUTES), std::vector<void *>{equivalency});
  EXPECT_EQ(equivalency->getModified(), 0);
  equivalency->inUse(false);
  release(equivalency);
}

}  // namespace
