/*
 * Drives the bridge's lock, unlock, tree selection and cluster flag calls against an engine and
 * checks the results in three places: the return codes, the engine's own variables and the
 * daemon's log. The fixture opens a sequence with n1 defined and up, and its destructor ends it,
 * so each test body runs inside one open sequence. Trees come from tree(), which takes a model
 * group through definition, configuration and evaluation, so that a lock request meets a state the
 * engine has already worked out.
 */
#include "daemon/bridge/tests/BridgeWorld.h"
#include "daemon/model/Root.h"

namespace {

class KarvLocks : public BridgeFixture {
 protected:
  KarvLocks() {
    EXPECT_EQ(bridge->beginSequence(), RC_OK);
    EXPECT_EQ(bridge->defineNode(n1), RC_OK);
    EXPECT_EQ(bridge->reportState(n1, NODE_UP), RC_OK);
  }
  ~KarvLocks() override { EXPECT_EQ(bridge->endSequence(nullptr), RC_OK); }
  // A tree of one fixed resource on n1, made in the engine; `active`: its resource online.
  RG *tree(const char *name, bool active = false) {
    RG *top = group(name);
    top->addAllowedNode(n1);
    Resource *member = fixed((std::string(name) + "-app").c_str(), n1, top);
    EXPECT_EQ(bridge->defineResource(top), RC_OK);
    // The configuration pass runs here instead of at the end of the sequence, because the member
    // has to exist in the engine before its state can be reported below.
    bridge->Sync_Config();
    if (active) {
      member->setState(WQT_OPSTATE_ONLINE);  // what later passes report again
      EXPECT_EQ(bridge->reportState(member, WQT_OPSTATE_ONLINE), RC_OK);
    }
    EXPECT_EQ(bridge->facade()->Zel_Ins_Evaluate(), 0);
    return top;
  }
  // Reads the count from the engine, not from the model group, so it shows what the lock calls
  // really left there.
  uint32_t count(RG *top) { return number(top, "lock/count"); }

  Node *n1 = node(1);
};

TEST_F(KarvLocks, TwoHoldersShareALockAndAnUnlockNeverGoesBelowZero) {
  RG *top = tree("top");
  EXPECT_EQ(bridge->lockResource(top, false), RC_OK);
  EXPECT_EQ(number(top, "lock/status"), 1U);
  EXPECT_EQ(bridge->lockResource(top, false), RC_OK);
  EXPECT_EQ(count(top), 2U);
  EXPECT_TRUE(daemon.logged("LockResource: Already locked"));
  EXPECT_EQ(bridge->unlockResource(top, false), RC_OK);
  EXPECT_EQ(count(top), 1U);
  EXPECT_TRUE(daemon.logged("UnlockResource: Other locks remain"));
  // The tree call takes the root and lowers the same count as unlockResource, here from 1 to 0.
  EXPECT_EQ(bridge->unlockTree(top->getRoot()), RC_OK);
  EXPECT_EQ(count(top), 0U);
  EXPECT_TRUE(daemon.logged("UnlockResource: Complete"));
  EXPECT_EQ(bridge->unlockResource(top, false), RC_OK);
  EXPECT_EQ(count(top), 0U);
  EXPECT_TRUE(daemon.logged("DecrementLock: Lock count already 0"));
  // The sequence's own hold of the engine lock is all that is left.
  EXPECT_EQ(bridge->facade()->ReleaseLock(), 0);
  // Takes the hold back, since the fixture's destructor still has to end the sequence that owns
  // it.
  EXPECT_EQ(bridge->facade()->ObtainLock(1), 0);
}

TEST_F(KarvLocks, AnActiveTreeIsDeniedUnlessTheLockIsForced) {
  RG *busy = tree("busy", true);
  // A denied request leaves the count at 0, so the caller has nothing to unlock afterwards.
  EXPECT_EQ(bridge->lockResource(busy, false), RC_NOGO);
  EXPECT_EQ(count(busy), 0U);
  EXPECT_TRUE(daemon.logged("LockResource: Completed, lock NOT granted"));
  EXPECT_EQ(bridge->lockResource(busy, true), RC_OK);  // an operator's lock
  EXPECT_EQ(count(busy), 1U);
  EXPECT_EQ(bridge->testResource(busy), RC_NOGO);  // not down
}

// All or nothing: a denied tree gives back every count the call added, also that of a
// tree that was locked already.
TEST_F(KarvLocks, LockTreesGivesBackEveryCountWhenOneTreeIsDenied) {
  RG *free = tree("free");
  RG *busy = tree("busy", true);
  RG *held = tree("held");
  ASSERT_EQ(bridge->lockResource(held, false), RC_OK);
  ResList roots;
  // free is listed twice on purpose: the second entry must be recognised as already checked and
  // must not add another count.
  for (RG *top : {free, busy, held, free}) roots.push_back(top->getRoot());
  EXPECT_EQ(bridge->lockTrees(roots), RC_NOGO);
  EXPECT_EQ(count(free), 0U);
  EXPECT_EQ(count(busy), 0U);
  // The one count left is the lock taken before the call.
  EXPECT_EQ(count(held), 1U);
  EXPECT_TRUE(daemon.logged("LockTrees: Tree already checked!"));
  roots.remove(busy->getRoot());
  EXPECT_EQ(bridge->lockTrees(roots), RC_OK);
  // Two entries for free still give one count, while held goes from 1 to 2. The unlock below uses
  // the same list and takes one count from each tree, which leaves 0 and 1.
  EXPECT_EQ(count(free), 1U);
  EXPECT_EQ(count(held), 2U);
  EXPECT_EQ(bridge->unlockTrees(roots), RC_OK);
  EXPECT_EQ(count(free), 0U);
  EXPECT_EQ(count(held), 1U);
  roots.clear();
}

// A tree never locked is not a last lock let go: nothing is removed and the call succeeds;
// the next lock is the first.
TEST_F(KarvLocks, UnlockingTreesNeverLockedChangesNothing) {
  RG *top = tree("top");
  ResList roots;
  roots.push_back(top->getRoot());
  EXPECT_EQ(bridge->unlockTrees(roots), RC_OK);
  EXPECT_EQ(count(top), 0U);
  EXPECT_TRUE(daemon.logged("DecrementLock: Lock count already 0"));
  EXPECT_EQ(bridge->lockTrees(roots), RC_OK);
  // The count is unsigned and the unlock at 0 did not wrap it, so the first lock gives exactly 1.
  EXPECT_EQ(count(top), 1U);
  EXPECT_EQ(number(top, "lock/status"), 1U);
  roots.clear();
}

TEST_F(KarvLocks, TreesAreSelectedInBlocksOfTen) {
  std::vector<ResBase *> tops;
  for (int i = 0; i < 23; ++i) tops.push_back(tree(("t" + std::to_string(i)).c_str()));
  // Drops what building the trees logged, so the lines counted below come from selectTrees alone.
  // 23 trees make two blocks of 10 and an odd group of 3.
  daemon.lines.clear();
  bridge->selectTrees(tops);
  EXPECT_EQ(std::count(daemon.lines.begin(), daemon.lines.end(), "SelectTrees: Selecting block of 10"), 2);
  EXPECT_TRUE(daemon.logged("SelectTrees: Selecting odd group of: 3"));
  EXPECT_EQ(bridge->getRc(), RC_OK);
}

TEST_F(KarvLocks, TreeRequestsAndClusterFlags) {
  RG *top = tree("top");
  EXPECT_EQ(bridge->testResource(top), RC_OK);  // offline: down
  EXPECT_EQ(bridge->resetResource(top, n1), RC_OK);
  EXPECT_TRUE(daemon.logged("Resource reset requested: top/ResGroup/VEK.ResourceGroup"));
  EXPECT_EQ(bridge->deactivateResource(top), RC_OK);
  EXPECT_EQ(bridge->cancelResource(top), RC_OK);
  // Each row holds a setter, its two arguments, and the variable, value and event expected from
  // them. The value runs against the first argument: true gives 0 and false gives 1, or 3 when the
  // second argument marks the loss as pending.
  const struct {
    KARV_RC (TOLVA_KARV::*command)(bool, bool);
    bool first, second;
    const char *variable;
    uint32_t value;
    const char *event;
  } quorum[] = {{&TOLVA_KARV::setQuorum, true, false, "flag/quorum", 0, "*** In Quorum ***"},
                {&TOLVA_KARV::setQuorum, false, true, "flag/quorum", 3, "*** Out of Quorum (pending) ***"},
                {&TOLVA_KARV::setQuorum, false, false, "flag/quorum", 1, "*** Out of Quorum ***"}};
  ZelResource *cluster = bridge->facade()->findResource("Cluster");
  for (const auto &row : quorum) {
    // The raw pointer is needed because standard smart pointers do not overload the member pointer
    // operator.
    EXPECT_EQ((bridge.get()->*row.command)(row.first, row.second), RC_OK);
    EXPECT_EQ(cluster->getVarInt(row.variable), row.value);
    EXPECT_EQ(daemon.events.back(), row.event);
  }
  EXPECT_EQ(bridge->setSession(false), RC_OK);
  // The session flag is inverted in the same way: false is stored as 1.
  EXPECT_EQ(cluster->getVarInt("flag/session"), 1U);
  EXPECT_EQ(bridge->startKARV(), RC_OK);
  EXPECT_EQ(cluster->getVarInt("flag/mode"), 1U);
  // With true the stop is only started and the variable's text says so; the call with false then
  // sets the mode to 0.
  EXPECT_EQ(bridge->stopKARV(true), RC_OK);
  EXPECT_STREQ(cluster->getVarStr("flag/mode"), "Delayed Shutdown started");
  EXPECT_EQ(bridge->stopKARV(false), RC_OK);
  EXPECT_EQ(cluster->getVarInt("flag/mode"), 0U);
}

}  // namespace
