// A node deleted from the peer domain with what depends on it: on the master its managed
// resource's rows go, the relationships that targeted it and the groups that used or
// excluded it are rewritten, inside the node's own update; elsewhere the model changes the
// same way and nothing is written. The engine hears of the node's deletion and of each
// touched tree once; no tree stays held.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/tests/RegistryModel.h"

namespace {

// Builds a registry-backed model in which node one is an allowed node, an excluded node, the home
// of a managed resource and the home of a selection's member, then deletes that node and compares
// what remains. build() must run first in the tests that use these fields: it stores the rows,
// copies the keys and records each tree's reference count. expectModelChanged() then checks the
// in-memory side, which is the same on a master and elsewhere, while each test checks the
// committed rows for its own case. The last test skips build() and looks only at how two deletions
// take turns in the update controller.
class NodeDeletion : public RegistryModel {
 protected:
  // The engine forgets the trees it was given, so that they go with their groups.
  ~NodeDeletion() override {
    // This body runs before the base class destructors, so the roots lose their defined mark while
    // the central object can still list them.
    for (ResBase *root : central.snapshot(LISTROOT)) static_cast<Root *>(root)->setDefinedToKARV(false);
  }
  void build() {
    one = up(1);
    two = up(2);
    allowedOnOne = group("GA", one);
    resource(allowedOnOne, dbClass, two);
    holding = group("G2");
    managed = resource(holding, dbClass, one, false, nullptr, "m");
    source = resource(holding, appClass, nullptr, false, nullptr, "s");
    targeting = relationship(source, {managed}, COLLOCATE, nullptr, false, "q");
    fromIt = relationship(managed, {source}, COLLOCATE, nullptr, false, "p");
    // The selection starts with no members and gets its select string afterwards. Its one member
    // is then added by hand, so the deletion has something to take from it.
    selection = equivalency("S", {}, "VEK.DB");
    selection->setSelectStr("Name like 'f%'");
    member = resource(nullptr, dbClass, one);
    selection->updMbr(CHG_ADD, member, false, true);
    excluding = group("GX");
    zv_array_t *excluded = cu_new_array_1(1);
    zv_resource_handle_t handle = *one->getRsrcHndl();
    excluded->elements[0].handle = &handle;
    excluding->setExcludedList(excluded);
    excluding->updExcludedNodes();
    std::free(excluded);
    store({allowedOnOne, holding, managed, source, targeting, fromIt, selection, excluding});
    // The stored Target names the managed resource, so that its rewrite shows.
    UpdObj update(COMMAND_UPD);
    // The stored rows can be rewritten only inside an owned update, so the Target is set between
    // beginning and ending one. Completing the command as well leaves the controller free for the
    // node's own update later.
    ASSERT_EQ(controller.bgnUpdate(&update), UPD_OWNED_RC);
    ResList targets;
    targets.push_back(managed);
    ASSERT_EQ(targeting->setAttrTgts(&targets, true, false), nullptr);
    ASSERT_EQ(controller.endUpdate(&update), UPD_SUCCESSFUL_RC);
    controller.CMDComplete(&update);
    // The keys are copied by value because the managed resource and the relationship from it go
    // with the node, and their rows are looked up after that.
    managedKey = *managed->getMgdResHndl();
    targetKey = *managed->getRsrcHndl();
    fromItKey = *fromIt->getRsrcHndl();
    // The counts are taken last, once the setup update is complete, so that any reference still
    // held after the deletion shows up as a difference from these numbers.
    for (RG *g : {allowedOnOne, holding, excluding}) references[g->getRoot()] = g->getRoot()->getRefCt();
  }

  // What every node sees, master or not.
  void expectModelChanged() {
    // Two nodes are up and one goes: the group that named node one now uses the default
    // equivalency, whose only remaining member is node2, so the group stays valid.
    EXPECT_EQ(allowedOnOne->getAllowedNode(), defaultNodes) << "falls back to the default node equivalency";
    EXPECT_EQ(names(allowedOnOne->getAllowedNodes()), (std::vector<std::string>{"node2"}));
    EXPECT_TRUE(allowedOnOne->isValid());
    // The relationship is looked for by its name, not through fromIt, since that pointer may no
    // longer lead to an object.
    EXPECT_EQ(central.findRsrcByName(LISTMGDREL, "p"), nullptr) << "the managed resource's relationship went";
    EXPECT_EQ(targeting->getSupporterCnt(), 0u);
    EXPECT_EQ(selection->getMemberCnt(), 0u) << "the selection lost its member";
    EXPECT_EQ(excluding->getExcludedNodes(), nullptr);
    for (const auto &[root, count] : references) {
      EXPECT_EQ(root->getRefCt(), count) << "no tree left held";
      EXPECT_FALSE(root->isLock());
    }
  }

  // Both nodes come up in build(). After a test deletes node one, its pointer serves only for
  // comparison.
  Node *one = nullptr, *two = nullptr;
  RG *allowedOnOne = nullptr, *holding = nullptr, *excluding = nullptr;
  Resource *managed = nullptr, *source = nullptr, *member = nullptr;
  ManagedRelationship *targeting = nullptr, *fromIt = nullptr;
  Equivalency *selection = nullptr;
  zv_resource_handle_t managedKey{}, targetKey{}, fromItKey{};
  // Reference count of each group's tree as it stood at the end of build().
  std::map<Root *, unsigned> references;
};

TEST_F(NodeDeletion, OnTheMasterRowsGoAndRewritesCommitWithTheNodesUpdate) {
  build();
  // The queue is served only after the model is built, so that the DEFINE_TREE counts below
  // concern the deletion.
  ServedQueue served;
  domain(one, CHG_DELETE);
  // The node's end depends on engine work that runs on another thread, so the test waits for it
  // before reading rows. The lookup compares addresses and never reads the node, so it may be
  // asked about one already destroyed.
  EXPECT_TRUE(waitFor([&] { return !inNodeList(one); })) << "the node goes once its DELETE_NODE work ran";

  EXPECT_EQ(committedRow(REG_MANAGED_RESOURCE, &managedKey, 0), nullptr);
  EXPECT_EQ(committedRow(REG_MANAGED_RELATIONSHIP, &fromItKey, 0), nullptr);
  auto target = committed(targeting, 3);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->value.array->element_count, 0u) << "the platform's empty array";
  auto allowed = committed(allowedOnOne, 5);
  ASSERT_NE(allowed, nullptr);
  // The row and the model differ here: the row gets the invalid handle, meaning no node of its
  // own, while the group in memory points to the default equivalency.
  EXPECT_TRUE(cu_rsrcs_are_same_1(allowed->value.handle, cu_ptr_invld_rsrc_hndl_1));
  auto excluded = committed(excluding, 7);
  ASSERT_NE(excluded, nullptr);
  EXPECT_EQ(excluded->value.array->element_count, 0u);
  EXPECT_TRUE(handleNames(committed(selection, 4).get(), {member}).empty()) << "a selection writes no Membership";
  expectModelChanged();

  // Each touched tree was reported once.
  std::vector<void *> defined = served.objectsOf(DEFINE_TREE);
  for (Root *root : {allowedOnOne->getRoot(), holding->getRoot()})
    EXPECT_EQ(std::count(defined.begin(), defined.end(), root), 1) << root->rsrcName;
}

TEST_F(NodeDeletion, ElsewhereTheModelChangesAlikeAndNothingIsWritten) {
  build();
  // Mastership is given up only after build(), which needs to own an update to store its rows.
  master.isMasterAnswer = false;
  beMaster(false);
  domain(one, CHG_DELETE);
  EXPECT_NE(committedRow(REG_MANAGED_RESOURCE, &managedKey, 0), nullptr) << "the rows stay";
  EXPECT_NE(committedRow(REG_MANAGED_RELATIONSHIP, &fromItKey, 0), nullptr);
  auto target = committed(targeting, 3);
  ASSERT_NE(target, nullptr);
  // The count is asserted, not just expected, because the next line indexes element 0.
  ASSERT_EQ(target->value.array->element_count, 1u) << "no Target written";
  EXPECT_TRUE(cu_rsrcs_are_same_1(target->value.array->elements[0].handle, &targetKey));
  EXPECT_TRUE(collected({}).empty());
  expectModelChanged();
}

TEST_F(NodeDeletion, QueuedDeletionsComeInArrivalOrder) {
  Node *first = up(1), *second = up(2);
  UpdObj command(COMMAND_UPD);
  // The command holds the controller, so both deletions have to queue: the member count stays at 2
  // until it ends.
  ASSERT_EQ(controller.bgnUpdate(&command), UPD_OWNED_RC);
  domain(first, CHG_DELETE);
  domain(second, CHG_DELETE);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 2u) << "nothing before their turn";
  controller.endUpdate(&command);
  controller.CMDComplete(&command);
  // Each round runs the work scheduled so far. The first deletes the first node, whose end lets
  // the second be scheduled for the next round, which brings the count to 0.
  master.runScheduled();
  EXPECT_FALSE(inNodeList(first));
  EXPECT_TRUE(inNodeList(second)) << "the second waits for the first to end";
  master.runScheduled();
  EXPECT_FALSE(inNodeList(second));
  EXPECT_EQ(defaultNodes->getMemberCnt(), 0u);
}

}  // namespace
