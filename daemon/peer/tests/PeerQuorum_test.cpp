// Quorum counts, the master chosen at membership changes, the master's reactions to nodes
// joining and leaving the host membership, the operational quorum state, and the
// settle-down time of a master that is not yet in configuration: nodes joining and leaving
// the group and the host membership while it runs, on the worker's timers in virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "daemon/peer/testing/PeerDaemon.h"
#include "daemon/support/testing/VirtualWorker.h"

using namespace dorv_gscl_V1;
using namespace dorv_registry_test;
using namespace peer_test;
using namespace worker_test;

namespace {

// A group of the daemon of node 1 and scripted members of other nodes, dispatched on the
// test's thread: every member votes in every phase of a membership change.
class Group {
 public:
  // The recount comes after setNodeCnt so that the quorum counts are those of definedNodes before
  // anyone joins. Nothing has joined the group yet: a test either calls found() or lets scripted
  // members come first and then calls daemonJoins().
  explicit Group(int32_t definedNodes) : a(services, folder.file("a.db")) {
    gDORVActiveVersion = 0x02040104;
    a.tolva.role().setNodeCnt(definedNodes);
    a.protocol.calculateQuorum();
  }
  // The scripted members go first, while the daemon and the group services still exist. The
  // globals outlive a Group, and several tests build one Group per case in the same process, so
  // they are put back here or the next case would start in configuration.
  ~Group() {
    peers.clear();
    gInConfig = false;
    gReplicateIsNeeded = false;
    gActiveTOLVA_VN = TOLVA_R11_VN;
  }

  void found() {
    a.protocol.Join();
    a.dispatch(2);  // phase 1 and the approval of the founder's join
  }
  // A scripted member of the node joins (or founds) the group.
  void join(uint32_t node) {
    beginJoin(node);
    endJoin();
  }
  // The join of the node's member, up to its own vote in phase 1.
  void beginJoin(uint32_t node) {
    // The newcomer stays in joiner, outside peers, so dispatchMembers() delivers phase 1 to the
    // present members but not to it. Its missing vote holds the membership change open until
    // endJoin(), which lets a test act in the middle of a join.
    joiner = std::make_unique<Peer>(services, node);
    ASSERT_EQ(joiner->member->joinGroup(), HA_GS_OK);
    dispatchMembers();  // phase 1
  }
  // The joiner votes first, which completes phase 1, and takes its approval in the same call. The
  // others can only then take theirs. Moving it into peers last keeps the round above from
  // dispatching it again, and leaves joiner empty for the next join.
  void endJoin() {
    joiner->dispatch(2);  // phase 1 and the approval
    dispatchMembers();    // the approval
    peers.push_back(std::move(joiner));
  }
  // The daemon joins the group of the scripted members.
  void daemonJoins() {
    // Each dispatch delivers one notification, so the daemon and the scripted members alternate:
    // all of them must have voted in phase 1 before an approval is there to be delivered.
    a.protocol.Join();
    a.dispatch();  // phase 1
    for (auto &p : peers) p->dispatch();
    a.dispatch();  // the approval
    for (auto &p : peers) p->dispatch();
  }
  // The member of the node fails; the others vote on its leave.
  void fail(uint32_t node) {
    // The failed member is erased before the two rounds, so it neither votes nor is dispatched
    // again. The assertion on the end of the list must come before the iterator is dereferenced.
    auto gone = peerOf(node);
    ASSERT_NE(gone, peers.end());
    ASSERT_EQ((*gone)->member->goodbyeGroup(), HA_GS_OK);
    peers.erase(gone);
    dispatchMembers();  // the vote
    dispatchMembers();  // the approval
  }
  // The member of node `by` expels the member of the node in a one-phase protocol.
  void expel(uint32_t node, uint32_t by) {
    // Both members are looked up before the erase, because erasing from the vector invalidates
    // iterators. The two nodes must differ and both must be in peers.
    auto gone = peerOf(node), expeller = peerOf(by);
    ASSERT_NE(gone, peers.end());
    ASSERT_NE(expeller, peers.end());
    ha_gs_expel_request_t request;
    request.gs_expel_list.push_back(ha_gs_make_provider(node, node));
    ASSERT_EQ((*expeller)->member->expelMembers(request), HA_GS_OK);
    // Ownership moves to a local, so the expelled member is out of the dispatch round but its
    // object lives until the approval has been delivered to the others. A one-phase protocol has
    // no vote, so one round is enough where fail() needs two.
    std::unique_ptr<Peer> expelled = std::move(*gone);
    peers.erase(gone);
    dispatchMembers();  // the approval
  }
  std::vector<std::unique_ptr<Peer>>::iterator peerOf(uint32_t node) {
    return std::find_if(peers.begin(), peers.end(), [node](const std::unique_ptr<Peer> &p) { return p->node == node; });
  }
  // One notification for each member.
  void dispatchMembers() {
    // The daemon is skipped while it has not joined, as when scripted members found the group.
    // Otherwise it is dispatched ahead of them, and they follow in the order in which they joined.
    if (a.tolva.isJoined()) a.dispatch();
    for (auto &p : peers) p->dispatch();
  }
  int32_t members() { return a.provider->getMemberCt(); }

  TempFolder folder;
  dorv_gs::LocalGroupServices services;
  // Declared after the folder and the services, which its construction uses, so that it is also
  // destroyed before them.
  Daemon a;
  std::vector<std::unique_ptr<Peer>> peers;
  // Holds a member only between beginJoin() and endJoin(); peers holds those whose join is
  // complete.
  std::unique_ptr<Peer> joiner;
};

TEST(PeerQuorumTest, CountsFollowTheQuorumTypeTheDefinedNodesAndTheMembers) {
  // In the NORMAL_MODE and QUICK_STARTUP_MODE rows the quorum is defined / 2 + 1 in integer
  // division: 3 nodes give 2, 4 give 3 and 5 give 3. The QUARN_MODE rows need one member whatever
  // the node count. In every row inConfigQuorum is true exactly when members is at least quorum.
  struct Case {
    uint32_t type;
    int32_t defined, members;
    int32_t quorum, startupQuorum;
    bool inConfigQuorum;
  } cases[] = {
      {NORMAL_MODE, 1, 1, 1, 1, true},
      {NORMAL_MODE, 2, 1, 2, 1, false},  // two nodes need both
      {NORMAL_MODE, 2, 2, 2, 1, true},
      {NORMAL_MODE, 3, 1, 2, 1, false},
      {NORMAL_MODE, 3, 2, 2, 1, true},
      {NORMAL_MODE, 4, 2, 3, 1, false},  // a tie is no quorum
      {NORMAL_MODE, 4, 3, 3, 1, true},
      {NORMAL_MODE, 5, 3, 3, 1, true},
      {QUICK_STARTUP_MODE, 4, 2, 3, 1, false},
      {QUICK_STARTUP_MODE, 3, 2, 2, 1, true},
      {QUARN_MODE, 4, 1, 1, 1, true},
      {QUARN_MODE, 2, 1, 1, 1, true},
      {VELPO_MODE, 4, 1, 7, 5, false},  // counts as they were
      {VELPO_MODE, 4, 3, 2, 2, true},
  };
  Group g(4);
  g.found();
  // Founding may have queued work. Clearing it here makes the check for an empty queue at the end
  // of the test cover just the two joins and the recounts.
  g.a.host.work.clear();
  // The group grows by one member per pass and each pass runs the rows for its size. A row
  // therefore needs a members value from 1 to 3; with another value it would be skipped silently.
  for (int32_t members = 1; members <= 3; ++members) {
    if (members > 1) g.join(static_cast<uint32_t>(members));
    ASSERT_EQ(g.members(), members);
    for (const Case &c : cases) {
      if (c.members != members) continue;
      const std::string what = "type " + std::to_string(c.type) + ", " + std::to_string(c.defined) + " nodes, " +
                               std::to_string(members) + " members";
      g.a.tolva.setQuorumType(c.type);
      g.a.tolva.role().setNodeCnt(c.defined);
      if (c.type == VELPO_MODE) {
        // The counts are planted before the recount to show that it leaves them alone. A quorum of
        // 7 with 4 defined nodes could not come from the majority rule.
        g.a.tolva.role().setQuorumCounts(c.quorum, c.startupQuorum);
      }
      g.a.protocol.calculateQuorum();
      EXPECT_EQ(g.a.tolva.getQuorumCt(), c.quorum) << what;
      EXPECT_EQ(g.a.tolva.getStartupQuorumCt(), c.startupQuorum) << what;
      EXPECT_EQ(g.a.tolva.isInConfigQuorum(), c.inConfigQuorum) << what;
    }
  }

  // A node defined in or removed from the domain counts again.
  g.a.tolva.setQuorumType(NORMAL_MODE);
  // The two calls that follow recount by themselves. Going from 5 to 6 nodes gives 6 / 2 + 1 = 4,
  // which three members miss; two removals leave 4 nodes and a quorum of 3, which they reach.
  g.a.tolva.role().setNodeCnt(5);
  g.a.protocol.plusTotalNodeCnt();
  EXPECT_EQ(g.a.tolva.getTotalNodeCnt(), 6);
  EXPECT_EQ(g.a.tolva.getQuorumCt(), 4);
  EXPECT_FALSE(g.a.tolva.isInConfigQuorum());
  g.a.protocol.minusTotalNodeCnt();
  g.a.protocol.minusTotalNodeCnt();
  EXPECT_EQ(g.a.tolva.getQuorumCt(), 3);
  EXPECT_TRUE(g.a.tolva.isInConfigQuorum());
  EXPECT_TRUE(g.a.host.work.empty()) << "not in configuration: nothing to start";
}

TEST(PeerQuorumTest, AMasterInConfigurationThatHasNotStartedItStartsItOnARecount) {
  // The first row meets all the conditions: master, in configuration and not started. Each of the
  // others changes one of them, and that alone keeps START_CONFIG out of the queue.
  struct Case {
    bool master, inConfig, inCluster, queued;
  } cases[] = {
      {true, true, false, true},
      {true, true, true, false},
      {true, false, false, false},
      {false, true, false, false},
  };
  for (const Case &c : cases) {
    // A new Group per case, because enterConfig() and startConfiguration() are called only for the
    // true values; a false value relies on the state of a fresh daemon.
    Group g(3);
    g.found();
    g.a.host.work.clear();
    // Founding makes this node the master, so the row's value is forced afterwards.
    g.a.tolva.role().setMaster(c.master);
    if (c.inConfig) g.a.tolva.role().enterConfig();
    if (c.inCluster) g.a.tolva.role().startConfiguration();
    // One member of three defined nodes is below the quorum of 2, so the first row also shows that
    // the start is queued without a configuration quorum.
    g.a.protocol.calculateQuorum();
    EXPECT_EQ(g.a.host.work.size(), c.queued ? 1u : 0u)
        << "master " << c.master << " in configuration " << c.inConfig << " started " << c.inCluster;
    if (c.queued) {
      EXPECT_EQ(g.a.host.work.front()->getReason(), START_CONFIG);
    }
  }
}

TEST(PeerQuorumTest, HostMembershipChangesOnTheMaster) {
  enum Change { JOIN, LEAVE };
  // POST_MIGRATION is expected in one row only: a join on a started master that takes the quorum
  // from missing to held. With the engine not started, with quorum held before, or with 2 members
  // against the 5 / 2 + 1 = 3 needed, the engine is asked for PEER_REPORT_STATE and nothing else.
  // A member that is not master does nothing, and keeps its quorum flag even where a count would
  // change it.
  struct Case {
    const char *what;
    Change change;
    bool master, started, quorumBefore;
    int32_t defined, subscribers;
    std::vector<int> engineWork;
    bool quorumAfter, postMigration;
  } cases[] = {
      {"a join on a member that is not master", JOIN, false, true, false, 3, 2, {}, false, false},
      {"a join that brings back quorum to a started engine", JOIN, true, true, false, 3, 2, {PEER_REPORT_STATE}, true,
       true},
      {"a join that brings quorum before the engine started", JOIN, true, false, false, 3, 2, {PEER_REPORT_STATE}, true,
       false},
      {"a join while quorum was held", JOIN, true, true, true, 3, 2, {PEER_REPORT_STATE}, true, false},
      {"a join that leaves the group short of quorum", JOIN, true, true, false, 5, 2, {PEER_REPORT_STATE}, false, false},
      {"a leave on a member that is not master", LEAVE, false, true, true, 3, 1, {}, true, false},
      {"a leave below quorum", LEAVE, true, true, true, 3, 1, {PEER_SET_QUORUM}, false, false},
      {"a leave that keeps quorum, engine not started", LEAVE, true, false, true, 3, 2, {}, true, false},
  };
  Group g(3);
  g.found();
  g.join(2);
  ASSERT_EQ(g.members(), 2);
  // Once configuration has started, a recount on the master no longer queues START_CONFIG, so the
  // work found after each row comes from the membership change alone.
  g.a.tolva.role().startConfiguration();  // configuration started
  g.a.host.work.clear();
  for (const Case &c : cases) {
    g.a.tolva.role().setMaster(c.master);
    g.a.tolva.setStarted(c.started);
    g.a.tolva.role().setNodeCnt(c.defined);
    // Reset for every row, so that a prior count of 2 afterwards can only have been recorded by
    // this row's change.
    g.a.tolva.role().setPriorNodeCt(0);
    g.a.protocol.calculateQuorum();
    // This must follow the recount, which sets the same flag from the present members. In the
    // second row 2 members of 3 nodes would give true, while the row has to begin without quorum.
    g.a.tolva.role().setConfigQuorum(c.quorumBefore);
    // The group keeps two members throughout, so the leave that ends below quorum gets there by
    // this count: 1 subscriber against the 2 needed.
    g.a.host.subscribers = c.subscribers;
    g.a.host.engineWork.clear();
    if (c.change == JOIN) g.a.protocol.nodeJoin();
    else g.a.protocol.nodeLeave();
    EXPECT_EQ(g.a.host.engineWork, c.engineWork) << c.what;
    EXPECT_EQ(g.a.tolva.isInConfigQuorum(), c.quorumAfter) << c.what;
    std::vector<int> orders;
    for (auto &w : g.a.host.work) orders.push_back(w->getReason());
    EXPECT_EQ(orders, c.postMigration ? std::vector<int>{POST_MIGRATION} : std::vector<int>{}) << c.what;
    EXPECT_EQ(g.a.tolva.role().snapshot().priorNodeCt, c.postMigration ? 2u : 0u) << c.what;
    // The queue is emptied after the comparison, while engineWork is emptied before the change;
    // either way no row sees the work of the one before.
    g.a.host.work.clear();
  }
}

TEST(PeerQuorumTest, OperationalQuorumStateIsRecordedAndKnownStatesReachTheEngine) {
  // The rows build on each other: the unknown state 7 leaves both flags alone, so its expected
  // values are those left by the row above it. Moving it behind HAS_QUORUM would make inQuorum
  // true there.
  struct Case {
    uint32_t state;
    bool inQuorum, pending, engineWork;
  } cases[] = {
      {PENDING_QUORUM, false, true, true},
      {HAS_QUORUM, true, false, true},
      {NO_QUORUM, false, false, true},
      {7, false, false, false},  // only recorded: the flags keep the values of NO_QUORUM before
  };
  Group g(3);
  // Taken from the daemon rather than assumed, so the first row can check that the update moves
  // the old state to the previous one. From then on each row's state is the next row's previous.
  uint32_t previous = g.a.tolva.getOpQuorumState();
  for (const Case &c : cases) {
    g.a.host.engineWork.clear();
    // The counter runs on through the rows, so one more post is expected each time, for the
    // unknown state as well.
    const int posts = g.a.host.statusPosts;
    g.a.protocol.updateQuorumState(c.state);
    EXPECT_EQ(g.a.tolva.getOpQuorumState(), c.state);
    EXPECT_EQ(g.a.tolva.getPreOpQuorumState(), previous);
    EXPECT_EQ(g.a.tolva.isInQuorum(), c.inQuorum) << c.state;
    EXPECT_EQ(g.a.tolva.role().snapshot().inPendingQuorum, c.pending) << c.state;
    EXPECT_EQ(g.a.host.engineWork, c.engineWork ? std::vector<int>{PEER_SET_QUORUM} : std::vector<int>{}) << c.state;
    EXPECT_EQ(g.a.host.statusPosts, posts + 1);
    previous = c.state;
  }
}

// An expelled member has left as one that leaves has.
TEST(PeerQuorumTest, TheFirstMemberIsMasterAndLeavesAreReported) {
  // The member that joined earliest is master, and when it goes the next earliest takes over.
  // DAEMON_SECOND gives the order 2, 1, 3, so node 1 follows node 2; DAEMON_LAST gives 2, 3, 1, so
  // node 3 does.
  enum Order { DAEMON_FIRST, DAEMON_SECOND, DAEMON_LAST };
  enum Departure { FAILS, EXPELLED };
  struct Case {
    const char *what;
    Order order;  // where the daemon of node 1 joins among the members of nodes 2 and 3
    uint32_t leaves;
    Departure how;
    bool masterAfter;
    uint32_t masterNodeAfter;
    // Entry 4 names the departed node in every row. It is followed by 5 when this daemon becomes
    // the master, or by 6 with the new master's node when another one does; if the master stays,
    // nothing follows.
    std::vector<std::pair<int, std::string>> logged;  // the daemon's system-log entries at the leave
  } cases[] = {
      {"a member that is not master leaves", DAEMON_FIRST, 3, FAILS, true, 1, {{4, "3"}}},
      {"the master leaves and this node is next", DAEMON_SECOND, 2, FAILS, true, 1, {{4, "2"}, {5, ""}}},
      {"the master leaves and another node is next", DAEMON_LAST, 2, FAILS, false, 3, {{4, "2"}, {6, "3"}}},
      {"a member that is not master is expelled", DAEMON_FIRST, 2, EXPELLED, true, 1, {{4, "2"}}},
      {"the master is expelled and this node is next", DAEMON_SECOND, 2, EXPELLED, true, 1, {{4, "2"}, {5, ""}}},
      {"the master is expelled and another node is next", DAEMON_LAST, 2, EXPELLED, false, 3,
       {{4, "2"}, {6, "3"}}},
  };
  for (const Case &c : cases) {
    Group g(3);
    if (c.order == DAEMON_FIRST) g.found();
    g.join(2);
    if (c.order == DAEMON_SECOND) g.daemonJoins();
    g.join(3);
    if (c.order == DAEMON_LAST) g.daemonJoins();
    ASSERT_EQ(g.members(), 3) << c.what;
    EXPECT_EQ(g.a.tolva.isMaster(), c.order == DAEMON_FIRST) << c.what;
    EXPECT_EQ(g.a.tolva.getMasterNodeNum(), c.order == DAEMON_FIRST ? 1u : 2u) << c.what;
    EXPECT_EQ(g.a.host.hasSysLog(3), c.order != DAEMON_LAST) << c.what << ": a later member's join is logged";
    // Set before the departure so that the last check of the loop can see it dropped. It is
    // expected to survive where this node is master afterwards, and to be cleared where the
    // mastership passes to another node.
    g.a.tolva.role().setEngineReady(true);

    // The joins have already been logged, so only the entries from this position on belong to the
    // departure.
    const size_t before = g.a.host.sysLogs.size();
    // Node 3 is the expeller in every EXPELLED row, so such a row must let another node leave.
    if (c.how == FAILS) g.fail(c.leaves);
    else g.expel(c.leaves, 3);
    ASSERT_EQ(g.members(), 2) << c.what;
    EXPECT_EQ(g.a.tolva.isMaster(), c.masterAfter) << c.what;
    EXPECT_EQ(g.a.tolva.getMasterNodeNum(), c.masterNodeAfter) << c.what;
    const std::vector<std::pair<int, std::string>> logged(g.a.host.sysLogs.begin() + static_cast<long>(before),
                                                          g.a.host.sysLogs.end());
    EXPECT_EQ(logged, c.logged) << c.what;
    EXPECT_EQ(g.a.tolva.role().snapshot().karvReady, c.masterAfter || c.order == DAEMON_FIRST) << c.what;
  }
}

TEST(PeerQuorumTest, ALeaveOrAnExpelBelowTheStartupQuorumEndsTheSettleDownTime) {
  enum Departure { FAILS, EXPELLED };
  for (Departure how : {FAILS, EXPELLED}) {
    Group g(4);
    g.a.tolva.setQuorumType(VELPO_MODE);
    // The startup quorum is set by hand to 3 because the computed types have a startup quorum of
    // 1, and a leave that keeps the daemon in the group could not fall below that. VELPO_MODE
    // keeps the planted counts through the recounts.
    g.a.tolva.role().setQuorumCounts(2, 3);
    g.found();
    g.join(2);
    EXPECT_FALSE(g.a.protocol.settleDownTimerRuns()) << "two members wait for the third";
    g.join(3);
    ASSERT_TRUE(g.a.protocol.settleDownTimerRuns()) << "three members settle down";
    if (how == FAILS) g.fail(3);
    else g.expel(3, 2);
    ASSERT_EQ(g.members(), 2);
    EXPECT_FALSE(g.a.protocol.settleDownTimerRuns()) << (how == FAILS ? "a leave" : "an expel");
    EXPECT_FALSE(g.a.tolva.role().snapshot().inSDT) << (how == FAILS ? "a leave" : "an expel");
    // The flag and the timer are separate, so the timer must also be gone from the host: one left
    // behind could still fire for a group of two.
    EXPECT_TRUE(g.a.host.timers.empty());
  }
}

// The settle-down time of a master of four defined nodes, with the worker's timers on a
// virtual clock. Each step changes the group or the host membership, or lets time pass.
enum StepKind { FOUND, JOIN, JOIN_BEGINS, JOIN_ENDS, FAIL, SUBSCRIBED, PASS, STARTED };
// FOUND and JOIN_ENDS ignore the value and the rows give 0. SUBSCRIBED takes the new total, not
// the difference.
struct Step {
  StepKind kind;
  int value;  // the node, the subscribed count, the seconds; for STARTED 1 or 0
};

class SettleDown {
 public:
  // The count starts at 0, so the SUBSCRIBED step that opens each case is seen as a node joining
  // the host membership.
  SettleDown() {
    g.a.host.worker = time.get();
    g.a.host.subscribers = 0;
  }

  void run(const std::vector<Step> &steps, const char *what) {
    int at = 0;
    for (const Step &s : steps) {
      const std::string where = std::string(what) + ", step " + std::to_string(at++);
      switch (s.kind) {
        case FOUND: g.found(); break;
        case JOIN: g.join(static_cast<uint32_t>(s.value)); break;
        case JOIN_BEGINS: g.beginJoin(static_cast<uint32_t>(s.value)); break;
        case JOIN_ENDS: g.endJoin(); break;
        case FAIL: g.fail(static_cast<uint32_t>(s.value)); break;
        case SUBSCRIBED: {
          // The new count is stored before the daemon is told, and the old one picks the call. An
          // unchanged count would be taken for a leave, so a row must always change it. A rise of
          // two, as from 2 to 4, is still one nodeJoin().
          const int32_t before = g.a.host.subscribers.exchange(s.value);
          if (s.value > before) g.a.protocol.nodeJoin();
          else g.a.protocol.nodeLeave();
          break;
        }
        case PASS: time.pass(s.value); break;
        case STARTED:
          // Configuration starts on the worker; once started it is not started again.
          if (s.value) {
            // The start happens on the worker, so the step waits for it. The exact count below
            // then also catches a second start, as in the row that checks again 40 seconds later.
            EXPECT_TRUE(eventually([&] { return g.a.host.verifications == 1; })) << where;
          }
          time.settled();
          EXPECT_EQ(g.a.host.verifications, s.value) << where;
          EXPECT_EQ(g.a.tolva.role().snapshot().inCluster, s.value == 1) << where;
          // STARTED 0 asks for more than no start: the wait must still be running, in the timer as
          // well as in the flag.
          EXPECT_EQ(g.a.protocol.settleDownTimerRuns(), s.value == 0) << where;
          EXPECT_EQ(g.a.tolva.role().snapshot().inSDT, s.value == 0) << where;
          break;
      }
      // A fatal assertion inside a helper of Group returns from that helper only, so the remaining
      // steps are stopped here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  VirtualWorker time;  // made first: the daemon's timers use its clock and go before it
  Group g{4};
};

TEST(PeerSettleDownTest, MasterWaitsUntilTheClusterSettlesOrEveryNodeIsThere) {
  // Most waits are bracketed: not started 18 seconds after the last restart, started 2 seconds
  // later. In the host-first failure the host's leave comes at 10 seconds and the group's at 14;
  // the start at 30 shows that the host's leave restarted the wait and the group's did not, or it
  // would have come at 34.
  struct Case {
    const char *what;
    // Starting early takes four members and four subscribed nodes together: with either count at 3
    // the wait goes on. In the last two rows the 20 seconds run out during an open join; nothing
    // starts then, nor at the moment the join ends, but within the next 2 seconds.
    std::vector<Step> steps;
  } cases[] = {
      {"alone, the founder waits the settle-down time",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {STARTED, 0}, {PASS, 18}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
      {"each join restarts the wait; three of four start 20 seconds after the third",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {PASS, 10}, {SUBSCRIBED, 2}, {JOIN, 2}, {PASS, 10}, {STARTED, 0},
        {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 18}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}, {PASS, 40}, {STARTED, 1}}},
      {"the fourth member with every node subscribed starts at once",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 6},
        {SUBSCRIBED, 4}, {JOIN, 4}, {STARTED, 1}}},
      {"the last subscription after the fourth member starts at once",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {JOIN, 4}, {PASS, 6},
        {STARTED, 0}, {SUBSCRIBED, 4}, {STARTED, 1}}},
      {"a member failing during the wait, group first: the wait restarts at the host's leave",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 10},
        {FAIL, 3}, {SUBSCRIBED, 2}, {PASS, 18}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
      {"a member failing during the wait, host first: the wait restarts",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 10},
        {SUBSCRIBED, 2}, {PASS, 4}, {FAIL, 3}, {PASS, 14}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
      {"a failed member back with the last node: every node present starts at once",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {FAIL, 3},
        {SUBSCRIBED, 2}, {PASS, 4}, {SUBSCRIBED, 4}, {JOIN, 3}, {STARTED, 0}, {JOIN, 4}, {STARTED, 1}}},
      {"a failed member rejoining restarts the wait again",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {SUBSCRIBED, 2}, {JOIN, 2}, {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 6}, {FAIL, 3},
        {SUBSCRIBED, 2}, {PASS, 10}, {SUBSCRIBED, 3}, {JOIN, 3}, {PASS, 18}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
      {"a node joining the host membership during a join: the wait ends only after the join",
       {{SUBSCRIBED, 1}, {FOUND, 0}, {PASS, 10}, {JOIN_BEGINS, 2}, {SUBSCRIBED, 2}, {PASS, 30}, {STARTED, 0},
        {JOIN_ENDS, 0}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
      {"a node leaving the host membership during a join: the wait ends only after the join",
       {{SUBSCRIBED, 2}, {FOUND, 0}, {PASS, 10}, {JOIN_BEGINS, 3}, {SUBSCRIBED, 1}, {PASS, 30}, {STARTED, 0},
        {JOIN_ENDS, 0}, {STARTED, 0}, {PASS, 2}, {STARTED, 1}}},
  };
  for (const Case &c : cases) {
    // A new group and a new clock per case, so each row counts its seconds from 0.
    SettleDown run;
    run.run(c.steps, c.what);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace

TEST(PeerQuorumTest, ANewMasterThatIsNotTheLeadOfAReplacementLeavesItsMode) {
  Group g(3);
  // Node 2 founds the group and is master, the daemon is second and node 3 third. That makes the
  // daemon the next master once node 2 goes.
  g.join(2);
  g.daemonJoins();
  g.join(3);
  ASSERT_FALSE(g.a.tolva.isMaster());
  g.a.replace.setReplaceConfigState(REPLACE_ACTIVE);  // adopted from the lead on node 2
  g.a.replace.setReplaceClient(1);
  g.fail(3);
  EXPECT_TRUE(g.a.replace.isInReplaceConfigMode()) << "no new master: the mode goes on";
  // Node 3 comes back behind the daemon, so the order is 2, 1, 3 and the failure of node 2 hands
  // the mastership to the daemon, not to node 3.
  g.join(3);
  g.fail(2);
  ASSERT_TRUE(g.a.tolva.isMaster());
  EXPECT_FALSE(g.a.replace.isInReplaceConfigMode());
  EXPECT_EQ(g.a.replace.getReplaceClient(), 0);
  EXPECT_TRUE(g.a.host.record.traced("TOLVA::proposeProtocol() STATE_PROTOCOL")) << "the state is published";
}
