// Nodes observed joining and leaving the peer domain and equivalencies' selections: the
// default node equivalency's members and counts, the links undone when a node goes, new
// names, changes that wait for their turn in the update controller, and the engine work.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/testing/TestKinds.h"
#include "daemon/model/tests/ModelFixture.h"
#include "daemon/peer/UpdWork.h"

namespace {

// Reports node changes through WQTUpd, mostly by way of domain(), and checks both ends of the
// links they make or undo: the equivalency's members and counts, and the node's own lists. In most
// tests a change has taken full effect when the call returns, so the expectations follow it
// directly. One test installs an update controller with MasterHost behind it, which keeps
// scheduled work until the test runs it. The tests of engine work serve a queue and either wait
// for its calls or count them.
class ObservedNodes : public ModelFixture {};

TEST_F(ObservedNodes, ANodeJoiningTheDomainJoinsTheDefaultEquivalencyOnce) {
  // The equivalency is empty and needs at least one member, so it starts invalid, with an invalid
  // count of 1. The relationship made here shows how a change of its target's member count travels
  // on.
  ManagedRelationship *counting = relationship(nullptr, {defaultNodes});
  EXPECT_FALSE(defaultNodes->isValid());
  EXPECT_EQ(defaultNodes->getInvalidCt(), 1);

  Node *first = newNode(1);
  domain(first, CHG_ADD);
  // The first report already put the node in, so this one has to leave the member count at 1.
  first->WQTUpd(CHG_ADD, defaultNodes);  // the second report, as the node callback makes it
  EXPECT_TRUE(memberOf(first, defaultNodes));
  EXPECT_TRUE(listsEquivalency(first, EQUIVS, defaultNodes)) << "the reverse link";
  EXPECT_EQ(defaultNodes->getMemberCnt(), 1u);
  EXPECT_TRUE(defaultNodes->isValid());
  EXPECT_EQ(defaultNodes->getInvalidCt(), 0);
  // The relationship counts the equivalency as a whole, not its nodes: it goes from 0 to 1 with
  // the first node and stays at 1 when the second raises the equivalency's own count to 2.
  EXPECT_EQ(counting->getMemberCnt(), 1u) << "the first member counts for the relationship";

  Node *second = newNode(2);
  domain(second, CHG_ADD);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 2u);
  EXPECT_EQ(counting->getMemberCnt(), 1u) << "only the first member counts";

  // A handle of another class cannot be a valid member. The node is linked through the
  // invalid-member list instead, and the count stays at 2.
  Node *otherClass = newNode(3, NODE_CLASS_ID + 1);
  domain(otherClass, CHG_ADD);
  EXPECT_FALSE(memberOf(otherClass, defaultNodes));
  EXPECT_TRUE(listsEquivalency(otherClass, EQUIV_INVALID_RES, defaultNodes)) << "an invalid member instead";
  EXPECT_EQ(defaultNodes->getMemberCnt(), 2u);
  EXPECT_EQ(first->getRefCt(), 0u) << "the finished changes gave their references back";
}

TEST_F(ObservedNodes, ADeletedNodeLeavesWithItsLinksAndCountsUndone) {
  ManagedRelationship *counting = relationship(nullptr, {defaultNodes});
  Node *going = newNode(1);
  Node *staying = newNode(2);
  // Both nodes join before anything refers to the first, so that its going leaves the equivalency
  // with one member, still at its minimum.
  domain(going, CHG_ADD);
  domain(staying, CHG_ADD);
  RG *allowedOn = group("allowedOn", going);
  RG *excludedFrom = group("excludedFrom");
  // The same one-element array serves the group and the central object, and is freed only after
  // both have been given it. Its element points to a local handle, so freeing the array releases
  // nothing else.
  zv_array_t *excluded = cu_new_array_1(1);
  zv_resource_handle_t goingHandle = *going->getRsrcHndl();
  excluded->elements[0].handle = &goingHandle;
  excludedFrom->setExcludedList(excluded);
  excludedFrom->updExcludedNodes();
  Resource *source = resource(group("source"), appClass);
  ManagedRelationship *target = relationship(source, {going});
  central.setExcludedNodes(excluded);
  std::free(excluded);
  central.markNodeExcluded();
  // These two assertions make sure the exclusions really exist beforehand. Without them the checks
  // for empty lists after the deletion could pass with nothing undone.
  ASSERT_EQ(central.getExcludedList().size(), 1u);
  ASSERT_EQ(names(excludedFrom->getExcludedNodes()), (std::vector<std::string>{"node1"}));

  domain(going, CHG_DELETE);
  // From here on the pointer is only compared, since the node itself is gone.
  EXPECT_FALSE(inNodeList(going)) << "destroyed once the change ended";
  EXPECT_EQ(defaultNodes->getMemberCnt(), 1u);
  EXPECT_TRUE(memberOf(staying, defaultNodes));
  EXPECT_TRUE(defaultNodes->isValid());
  EXPECT_EQ(counting->getMemberCnt(), 1u);
  EXPECT_EQ(allowedOn->getAllowedNode(), defaultNodes) << "the group allowed on the node falls back";
  EXPECT_EQ(names(allowedOn->getAllowedNodes()), (std::vector<std::string>{"node2"}));
  EXPECT_EQ(excludedFrom->getExcludedNodes(), nullptr) << "the group excluded from it";
  EXPECT_EQ(excludedFrom->getExcludedList(), nullptr);
  EXPECT_EQ(target->getSupporterCnt(), 0u) << "the relationship targeting it";
  EXPECT_TRUE(central.getExcludedList().empty()) << "no excluded node left behind";

  // The count goes from 1 to 0, below the minimum of 1, so the equivalency turns invalid and the
  // relationship loses the one count it had for it.
  domain(staying, CHG_DELETE);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 0u);
  EXPECT_FALSE(defaultNodes->isValid()) << "below its minimum again";
  EXPECT_EQ(defaultNodes->getInvalidCt(), 1);
  EXPECT_EQ(counting->getMemberCnt(), 0u) << "the last member's loss undoes the relationship's count";
  EXPECT_EQ(central.getCount(LISTNODE), 0);
}

TEST_F(ObservedNodes, AResourceDefinedWithoutAControlPointLeavesItsGroupWithItsNode) {
  Node *node = up(1);
  RG *g = group("g");
  // Two handles describe one resource: the real one, of the database class and on this node, and
  // the one of its definition, of the managed resource class and with no node given.
  const zv_resource_handle_t real = handle(DB_CLASS, 700, node->getNodeID());
  const zv_resource_handle_t definition = handle(MGDRSRC_CLASS, 700);
  auto *found = new Resource(central.modelHost(), nullptr, nullptr, &real, 1, &dbClass, RESOURCE, nullptr, false,
                             ANYPOLICY, nullptr, nullptr);
  // The observed resource is tied to its node in both directions before the builder receives it:
  // the resource knows its node, and the node lists the resource.
  found->setNode(node);
  node->addResource(found);
  Resource *member = nullptr;
  ASSERT_EQ(builder().createRsrcObj(&definition, "g", &real, 1, RESOURCE, nullptr, g, ANYPOLICY, nullptr, nullptr,
                                    found, member, false),
            nullptr);
  EXPECT_TRUE(member->isMgdRes(true)) << "managed by its definition";
  domain(node, CHG_DELETE);
  EXPECT_EQ(g->getMemberCnt(), 0u);
  // The list is checked besides the count, because a count of 0 does not prove that the pointer
  // was taken out. The qualified call selects the base class's version of getPtr.
  EXPECT_TRUE(names(g->ResBase::getPtr(MBRS, false, false)).empty()) << "no member left behind to dangle";
}

TEST_F(ObservedNodes, ANodeRenumberedComesBackAsANewNodeOfTheDefaultEquivalency) {
  Node *before = newNode(3);
  domain(before, CHG_ADD);
  domain(before, CHG_DELETE);
  // The new node has the old one's name and handle but number 4 and ID 0x104. It must be found
  // under 4, with nothing left under 3.
  const zv_resource_handle_t handle = handleOf(3);
  Node *after = new Node(central.modelHost(), "node3", 4, 0x104, &handle, nullptr);
  domain(after, CHG_ADD);
  EXPECT_EQ(central.getCount(LISTNODE), 1);
  EXPECT_EQ(central.nodeNum2nodeObj(4), after);
  EXPECT_EQ(central.nodeNum2nodeObj(3), nullptr);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 1u);
  EXPECT_TRUE(memberOf(after, defaultNodes));
}

TEST_F(ObservedNodes, ANewNameIsTakenOnlyByANodeTheEngineUses) {
  // An untouched node keeps the name node1 and has no old name. A touched one becomes renamed,
  // remembers node1 as its old name and is marked modified.
  const struct {
    bool touched;
    const char *name, *oldName;
    int32_t modified;
  } cases[] = {{false, "node1", nullptr, 0}, {true, "renamed", "node1", 1}};
  for (const auto &c : cases) {
    Node *node = newNode(1);
    if (c.touched) node->inUse(true);
    node->WQTUpd(CHG_REPLACE, "renamed");
    EXPECT_STREQ(node->getName(true), c.name) << c.touched;
    EXPECT_STREQ(node->getOldName(true), c.oldName) << c.touched;
    EXPECT_EQ(node->getModified(), c.modified) << c.touched;
    // The use is taken back before the node is deleted, and the node goes within the loop so that
    // the next case can make node 1 again.
    node->inUse(false);
    node->deleteSelf();
  }
}

TEST_F(ObservedNodes, LeavingASelectionChangesOnlyThatEquivalency) {
  // This equivalency starts empty. Its select string is not evaluated by the test, which reports
  // the selection's result itself through WQTUpd.
  Equivalency *selection = nodeEquivalency("nodesByName", "Name like 'node%'");
  Node *node = newNode(1);
  domain(node, CHG_ADD);
  node->WQTUpd(CHG_ADD, selection);
  EXPECT_TRUE(memberOf(node, selection));
  EXPECT_TRUE(listsEquivalency(node, EQUIVS, selection));

  // The same change type means two things: with an equivalency the node leaves just that one,
  // while domain() passes none and takes the node out of the peer domain.
  node->WQTUpd(CHG_DELETE, selection);
  EXPECT_FALSE(memberOf(node, selection));
  EXPECT_FALSE(listsEquivalency(node, EQUIVS, selection)) << "the node no longer names it";
  EXPECT_EQ(selection->getMemberCnt(), 0u);
  EXPECT_TRUE(inNodeList(node)) << "the node stays in the domain";
  EXPECT_TRUE(memberOf(node, defaultNodes));
  release(selection);
}

// The update controller of a master where every update may start; it keeps the work it is
// given for the test to run.
class MasterHost : public UpdCtlHost {
 public:
  bool isMaster() override { return true; }
  bool updAllowed(bool) override { return true; }
  bool replicationError() override { return false; }
  uint32_t myNodeNum() override { return 1; }
  void sendMsg(std::unique_ptr<Message>) override {}
  void sendState(uint64_t) override {}
  bool holdJoinsIfAlone() override { return false; }
  void allowJoin() override {}
  void schedule(WorkBlock *work) override { scheduled.push_back(work); }
  bool onWorkerThread() override { return false; }
  std::string oldConfigPath() override { return ""; }
  std::string clusterName() override { return "c"; }
  void trace(const std::string &) override {}
  // Runs one round. The list is swapped out first, so work scheduled by a running block waits for
  // the next call and does not disturb the loop. The test of arrival order relies on this.
  void runScheduled() {
    std::vector<WorkBlock *> work;
    work.swap(scheduled);
    for (WorkBlock *block : work) block->doWork();
  }
  std::vector<WorkBlock *> scheduled;
};

TEST_F(ObservedNodes, AChangeWaitsWhileAnotherUpdateRunsAndComesInArrivalOrder) {
  MasterHost host;
  UpdCtl controller(host, nullptr, nullptr);
  // Node changes reach the controller through this global, so it has to be set before the first
  // one is reported.
  gpUpdCtl = &controller;
  UpdObj command(COMMAND_UPD);
  ASSERT_EQ(controller.bgnUpdate(&command), UPD_OWNED_RC);

  Node *first = newNode(1);
  Node *second = newNode(2);
  domain(first, CHG_ADD);
  domain(second, CHG_ADD);
  EXPECT_EQ(controller.queued(), 2u);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 0u) << "no model change before its turn";

  // Ending and completing the command frees the controller for the first queued change. That
  // change runs in the first round and, as it ends, the second gets its turn in the next.
  controller.endUpdate(&command);
  controller.CMDComplete(&command);
  host.runScheduled();
  EXPECT_TRUE(memberOf(first, defaultNodes));
  EXPECT_FALSE(memberOf(second, defaultNodes)) << "the second waits for the first to end";
  host.runScheduled();
  EXPECT_TRUE(memberOf(second, defaultNodes));
  EXPECT_EQ(controller.queued(), 0u);
  // Zero references on both nodes show that waiting in the queue left no hold behind.
  EXPECT_EQ(first->getRefCt(), 0u);
  EXPECT_EQ(second->getRefCt(), 0u);
}

TEST_F(ObservedNodes, TheTreesOfTheGroupsUsingTheEquivalencyAreReportedAndGivenBack) {
  // The group names no node of its own, so it uses the default equivalency and is affected when
  // that gains a member.
  RG *user = group("user");
  const unsigned before = user->getRoot()->getRefCt();
  domain(newNode(1), CHG_ADD);
  EXPECT_EQ(names(user->getAllowedNodes()), (std::vector<std::string>{"node1"})) << "the group recomputes";
  EXPECT_EQ(user->getRoot()->getRefCt(), before) << "the tree's list reference came back with the report";
}

TEST_F(ObservedNodes, ANodeIsDefinedToAndDeletedFromTheEngineThenDestroyed) {
  ServedQueue served;
  // The flag is global to the process, so it is set back at the end for the tests that follow.
  sKARVInitialized = true;
  Node *node = newNode(1);
  domain(node, CHG_ADD);
  domain(node, CHG_DELETE);
  ASSERT_TRUE(waitFor([&] { return served.objectsOf(DELETE_NODE).size() == 1; }));
  // Reading the node after its DELETE_NODE was served relies on its use still keeping it alive.
  // Taking the use back lets it be destroyed, and afterwards the pointer is only compared.
  node->inUse(false);  // the engine lets it go
  EXPECT_TRUE(waitFor([&] { return !inNodeList(node); })) << "destroyed after its engine work ran";
  EXPECT_EQ(served.objectsOf(DEFINE_NODE), std::vector<void *>{node});
  EXPECT_EQ(served.objectsOf(DELETE_NODE), std::vector<void *>{node});
  sKARVInitialized = false;
}

TEST_F(ObservedNodes, ExcludingOrIncludingANodeInTheEngineAtOnce) {
  // The three flags give the node's state before the change, engine is the answer to any call
  // made, goOn the expected return value and engineCalls the number of calls. An engine refusal
  // matters only where a call is made: an untouched node goes on despite RC_NOGO. For an addition
  // either exclusion flag is enough to ask the engine, and a replacement is turned down without
  // asking.
  const struct {
    chgd_t chg;
    bool touched, forced, excluded;
    KARV_RC engine;
    bool goOn;
    size_t engineCalls;
  } cases[] = {
      {CHG_DELETE, true, true, false, RC_OK, true, 0},     // already force-excluded
      {CHG_DELETE, true, false, false, RC_OK, true, 1},    // the engine agrees
      {CHG_DELETE, true, false, false, RC_NOGO, false, 1},  // resources online there
      {CHG_DELETE, false, false, false, RC_NOGO, true, 0},  // the engine does not know it
      {CHG_ADD, true, false, false, RC_OK, true, 0},       // nothing to include
      {CHG_ADD, true, true, false, RC_OK, true, 1},
      {CHG_ADD, true, false, true, RC_NOGO, false, 1},
      {CHG_ADD, false, true, false, RC_NOGO, true, 0},
      {CHG_REPLACE, true, false, false, RC_OK, false, 0},
  };
  for (const auto &c : cases) {
    ServedQueue served;
    // Both calls get the same answer, so a row need not say which of the two its change leads to.
    served.setResult(EXCLUDE_IF, c.engine);
    served.setResult(INCLUDE_NODE, c.engine);
    Node *node = newNode(1);
    if (c.touched) node->inUse(true);
    // The second argument selects the flag: true sets the forced exclusion, false the ordinary
    // one. They are set separately because only the forced one may change below.
    node->setExcluded(c.forced, true);
    node->setExcluded(c.excluded, false);
    EXPECT_EQ(central.WQTUpd(c.chg, node), c.goOn) << c.chg << c.touched << c.forced << c.excluded;
    // Going on leaves the node force-excluded after a deletion and not after an addition; a
    // refusal leaves the flags alone.
    EXPECT_EQ(node->checkExcluded(true), c.goOn ? c.chg == CHG_DELETE : c.forced) << c.chg << c.touched << c.forced;
    // The ordinary flag keeps its value whether the change goes on or is refused.
    EXPECT_EQ(node->getExcluded(), c.excluded);
    EXPECT_EQ(served.calls().size(), c.engineCalls) << c.chg << c.touched << c.forced << c.excluded;
    node->inUse(false);
    node->deleteSelf();
  }
  // Without a node the change is turned down.
  EXPECT_FALSE(central.WQTUpd(CHG_DELETE, nullptr));
}

}  // namespace
