// Nodes: provider and subscriber counts, engine work on join and leave, replacing pseudo
// nodes, the daemon's own node and the master, and the join gate.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/TOLVAModelHost.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"

namespace {

// The central object's host with the daemon's steps recorded instead of taken.
class RecordingHost : public TOLVAModelHost {
 public:
  using TOLVAModelHost::TOLVAModelHost;
  void postStatus() override { ++statusPosts; }
  void nodeJoin(Node *) override { ++joins; }
  void nodeLeave(Node *) override { ++leaves; }
  void providerForgetRegistration(uint32_t nodeNum) override { forgotten.push_back(nodeNum); }
  void providerUnRegister(uint32_t nodeNum) override { unregistered.push_back(nodeNum); }
  void subscriberNodeUnRegister(uint32_t nodeNum) override { unsubscribed.push_back(nodeNum); }
  uint32_t getTOLVAInstallVersionNum() override { return 0x01020004; }
  int statusPosts = 0, joins = 0, leaves = 0;
  std::vector<uint32_t> forgotten, unregistered, unsubscribed;
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    central_.role().setIdentity(1);
    central_.role().setMasterNode(2);
    gpTOLVA = &central_;
    queue_.activate();  // accepts work; nothing serves it
    gpKARVQ = &queue_;
  }
  void TearDown() override {
    gpKARVQ = nullptr;
    gpTOLVA = nullptr;
  }
  int nodesNumbered(uint32_t number) {
    int n = 0;
    for (ResBase *object : central_.snapshot(LISTNODE))
      if (static_cast<Node *>(object)->getNodeNum() == number) ++n;
    return n;
  }
  TOLVA central_;
  RecordingHost host_{central_};
  KARVQ queue_;
};

TEST_F(NodeTest, ProviderCountFollowsChangesOnly) {
  Node node(host_, 7);
  int before = Node::getProviderCt();
  node.setProvider(false);
  EXPECT_EQ(Node::getProviderCt(), before);
  node.setProvider(true);
  node.setProvider(true);
  EXPECT_EQ(Node::getProviderCt(), before + 1);
  EXPECT_TRUE(node.isProvider());
  node.setProvider(false);
  EXPECT_EQ(Node::getProviderCt(), before);
}

TEST_F(NodeTest, JoinAndLeaveQueueEngineWorkOnlyForANodeTheEngineUses) {
  Node node(host_, "n3", 3, 0x33, nullptr, nullptr);
  KARVQ queue;  // goes before the node, giving back the items' references
  queue.activate();
  gpKARVQ = &queue;
  int before = Node::getSubscriberCt();
  node.nodeJoin();
  EXPECT_EQ(node.getState(), NODE_UP);
  EXPECT_EQ(Node::getSubscriberCt(), before + 1);
  node.nodeLeave();
  EXPECT_EQ(node.getState(), NODE_DOWN);
  EXPECT_EQ(Node::getSubscriberCt(), before);
  EXPECT_EQ(queue.pending(), 0u);
  EXPECT_EQ(host_.joins, 1);
  EXPECT_EQ(host_.leaves, 1);

  node.inUse(true);
  node.nodeJoin();
  EXPECT_EQ(queue.pending(), 1u);  // REPORT_STATE
  node.nodeLeave();
  EXPECT_EQ(queue.pending(), 3u);  // SUSPEND_NODE, REPORT_STATE
  EXPECT_EQ(node.getRefCt(), 3u);  // one per queued item
  node.inUse(false);
  gpKARVQ = &queue_;
}

TEST_F(NodeTest, ALeaveOfANeverJoinedNodeKeepsTheCount) {
  Node node(host_, 9);
  int before = Node::getSubscriberCt();
  node.nodeLeave();
  EXPECT_EQ(Node::getSubscriberCt(), before);
}

TEST_F(NodeTest, TheDefinitionReplacesThePseudoNodeOfItsNumber) {
  new Node(host_, 4);  // the pseudo node goes when the definition arrives
  ASSERT_EQ(nodesNumbered(4), 1);
  {
    Node full(host_, "n4", 4, 0x44, nullptr, nullptr);
    EXPECT_EQ(nodesNumbered(4), 1);
    EXPECT_FALSE(full.getPseudoNode());
    EXPECT_EQ(host_.forgotten, std::vector<uint32_t>{4});
    // The pseudo node's destruction left the number's registrations alone.
    EXPECT_TRUE(host_.unregistered.empty());
    EXPECT_TRUE(host_.unsubscribed.empty());
  }
  EXPECT_EQ(nodesNumbered(4), 0);
  EXPECT_EQ(host_.unregistered, std::vector<uint32_t>{4});
  EXPECT_EQ(host_.unsubscribed, std::vector<uint32_t>{4});
}

TEST_F(NodeTest, TheLocalNodeIsTheDaemonsOwnAndTheMastersNodeNamesTheMaster) {
  Node self(host_, "self", 1, 0x11, nullptr, nullptr);
  EXPECT_EQ(gpSelf, &self);
  EXPECT_EQ(central_.getMyNodeName(), "self");
  EXPECT_EQ(self.get_TOLVA_IVN(), 0x01020004u);
  Node master(host_, "boss", 2, 0x22, nullptr, nullptr);
  EXPECT_EQ(central_.getMasterID(), 0x22u);
  EXPECT_EQ(central_.getMasterName(), "boss");
  EXPECT_EQ(host_.statusPosts, 1);
}

TEST_F(NodeTest, ANodeMarkedForDeletionGoesWhenItLeaves) {
  auto *node = new Node(host_, 5);
  node->nodeJoin();
  node->setDeleteMe(true);
  node->nodeLeave();
  EXPECT_EQ(nodesNumbered(5), 0);
}

TEST_F(NodeTest, TheJoinGateIsOpenedOnlyByItsHolder) {
  Node node(host_, 6);
  node.setJoining(true);
  EXPECT_TRUE(node.preventJoin());  // a join is under way: the gate stays open
  node.allowJoin();
  node.setJoining(false);

  EXPECT_FALSE(node.preventJoin());  // the gate is now held by this thread
  EXPECT_FALSE(node.preventJoin());  // and taking it again does not block
  std::thread other([&] { node.allowJoin(); });  // not the holder: no effect
  other.join();
  std::atomic<bool> joined{false};
  std::thread joiner([&] {
    node.setJoining(true);
    joined = true;
  });
  // The joiner waits for the gate; allowJoin lets it through.
  EXPECT_FALSE(joined.load());
  node.allowJoin();
  joiner.join();
  EXPECT_TRUE(node.isJoining());
}

TEST_F(NodeTest, ANewNameReachesOnlyANodeTheEngineUses) {
  Node node(host_, "old", 10, 0xa, nullptr, nullptr);
  KARVQ queue;  // goes before the node, giving back the items' references
  queue.activate();
  gpKARVQ = &queue;
  node.WQTUpd(CHG_REPLACE, "ignored");
  EXPECT_STREQ(node.getName(true), "old");
  EXPECT_EQ(queue.pending(), 0u);
  node.inUse(true);
  node.WQTUpd(CHG_REPLACE, "new");
  EXPECT_STREQ(node.getName(true), "new");
  EXPECT_STREQ(node.getOldName(true), "old");
  EXPECT_EQ(node.getModified(), 1);
  EXPECT_EQ(queue.pending(), 1u);
  node.inUse(false);
  gpKARVQ = &queue_;
}

TEST_F(NodeTest, ClassNameAndResources) {
  Node node(host_, 8);
  char *name = node.getClassName();
  EXPECT_STREQ(name, "VEK.PeerNode");
  free(name);
  ResBase resource(nullptr);
  resource.setKind(FIXED_RESOURCE);
  node.addResource(&resource);
  std::unique_ptr<ResList> resources(node.getRsrc());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->front(), &resource);
  resources.reset();
  node.chgResinList(CHG_REMOVE, RESOURCES, &resource, false);
  EXPECT_FALSE(node.hasPtr(RESOURCES));
}

}  // namespace
