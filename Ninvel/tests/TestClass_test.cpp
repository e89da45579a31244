// The class "VEK.Test" on three nodes: define and change checks, timed online and offline
// on the scheduler (virtual clock), immediate reset, ForceOpState, the move protocol with
// its failure mode, the node list of READY and the resource actions' errors.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Ninvel/NinvelDaemon.h"
#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestSysLog.h"
#include "Ninvel/tests/NinvelCluster.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"

namespace ninvel_test {
namespace {

using std::chrono::seconds;

// Node numbers start at 1 and the indexes of rmcp() and rcp() at 0, so a resource fixed on
// nodeIdOf(3) is looked up with rcp(2, h).
class TestClassTest : public NinvelClusterTest {
 protected:
  // Sends the define through the second node and waits for the cluster to converge, so that a test
  // can look the resource up on another node straight afterwards. Without exactly one answer it
  // returns a zeroed handle, and the failed expectation marks the test.
  zv_resource_handle_t define(RMRequest r) {
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(1), std::move(r));
    EXPECT_EQ(answers.size(), 1u);
    if (answers.size() != 1) return {};
    EXPECT_EQ(answers[0].errorId(), 0) << cu_get_errmsg_1(answers[0].error.get());
    converge();
    return answers[0].handle;
  }
  // The text is copied into the returned string while the answers, which own the error, still
  // exist. No answer gives an empty string.
  std::string messageOf(RMRequest r) {
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(0), std::move(r));
    return answers.empty() ? "" : cu_get_errmsg_1(answers[0].error.get());
  }
};

TEST_F(TestClassTest, DefinesAndChangesFollowTheAttributeRules) {
  bringUp(3);
  struct Case {
    int32_t attribute;
    uint32_t value;
    const char *message;  // null: accepted
  };
  // Each row sets one attribute on an otherwise plain define. The time limit is probed on both
  // sides: 600 is accepted and 601 is refused. For ForceOpState 8 is accepted while its neighbours
  // 7 and 9 are refused.
  const Case cases[] = {
      {TA_RESOURCE_TYPE, 1, nullptr},  {TA_RESOURCE_TYPE, 2, "3187-007"}, {TA_FORCE_OPSTATE, 8, nullptr},
      {TA_FORCE_OPSTATE, 7, "3187-009"}, {TA_FORCE_OPSTATE, 9, "3187-009"}, {TA_TIME_TO_START, 600, nullptr},
      {TA_TIME_TO_START, 601, "3187-008"}, {TA_TIME_TO_STOP, 601, "3187-008"}, {TA_MOVE_TIME, 601, "3187-008"},
      {TA_WRITE_TO_SYSLOG, 2, "3187-006"}, {TA_MOVE_FAIL, 2, "3187-006"},    {TA_MOVE_FAIL, 1, nullptr},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A name of its own for each row keeps a refusal from being caused by a resource that an
    // earlier accepted row left behind.
    std::string name = "r" + std::to_string(n++);
    RMRequest r = defineTest(name.c_str());
    addU32(r, c.attribute, c.value);
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(2), std::move(r));
    ASSERT_EQ(answers.size(), 1u);
    if (!c.message) {
      EXPECT_EQ(answers[0].errorId(), 0) << name << " " << cu_get_errmsg_1(answers[0].error.get());
      continue;
    }
    EXPECT_EQ(answers[0].errorId(), ERR_ATTRIBUTE_RULE) << name;
    // Only the first eight characters are compared, which is the message number, such as
    // "3187-008"; the wording after it may change without breaking the table.
    EXPECT_EQ(std::strncmp(cu_get_errmsg_1(answers[0].error.get()), c.message, 8), 0)
        << name << ": " << cu_get_errmsg_1(answers[0].error.get());
  }
  EXPECT_NE(messageOf([] {
              RMRequest r = defineTest("t");
              addU32(r, TA_TIME_TO_START, 601);
              return r;
            }()).find("< 600"),
            std::string::npos);

  // A change is checked the same way; a refused change leaves the value.
  zv_resource_handle_t h = define(defineTest("changed"));
  // The define left MoveTime out, so it reads 0 beforehand. Reading 0 again after the refused 700
  // shows that the check comes before the value is stored.
  RMRequest bad = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(bad, TA_MOVE_TIME, 700);
  std::vector<RMAnswer> refused = rmf_test::run(rmcp(0), std::move(bad));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0].errorId(), ERR_ATTRIBUTE_RULE);
  rm_attribute_value_t moveTime{};
  ASSERT_TRUE(rmcp(0).findRccp(TEST_CLASS_NAME)->getAttributeValue(&h, TA_MOVE_TIME, moveTime));
  EXPECT_EQ(moveTime.value.u32, 0u);
}

TEST_F(TestClassTest, ANameOutsideTheClassTableGetsNoControlPoint) {
  // The class name is refused without a cluster, so this control point is never brought up or
  // joined to a group.
  NinvelRmcp lone;
  cu_error_t *error = nullptr;
  EXPECT_EQ(lone.createRCCP("VEK.Application", &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(cu_get_error_id_1(error), ERR_UNKNOWN_CLASS);
  EXPECT_STREQ(cu_get_errmsg_1(error),
               "3187-003 Class name \"VEK.Application\" is not recognized by this resource manager.\n");
  // The error belongs to the caller, and its text must not be read after this release.
  cu_rel_error_1(error);
}

TEST_F(TestClassTest, OnlineAndOfflineTakeTheirTimesAndResetIsImmediate) {
  bringUp(3);
  // The start takes 5 seconds and the stop 3, so the two times cannot be mistaken for each other
  // in the steps below.
  RMRequest r = defineTest("timed", nodeIdOf(3));
  addU32(r, TA_TIME_TO_START, 5);
  addU32(r, TA_TIME_TO_STOP, 3);
  addU32(r, TA_FORCE_OPSTATE, 3);  // applied only by a later change
  zv_resource_handle_t h = define(std::move(r));
  TestRcp *local = rcp(2, h);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_OFFLINE);

  // Asked of node 1, run on node 3.
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Online, h)), 0);
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_PENDING_ONLINE);
  // An offline request in another state than online changes nothing.
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Offline, h)), 0);
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_PENDING_ONLINE);
  // Four of the five seconds leave the start pending; the one further second below completes it.
  advance(seconds(4));
  advance(seconds(0));
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_PENDING_ONLINE);
  advance(seconds(1));
  // The state is polled instead of read once, because the change may follow the advance of the
  // clock with a delay.
  EXPECT_TRUE(eventually([&] { return local->getOpState() == WQT_OPSTATE_ONLINE; }));

  EXPECT_EQ(errorOf(rmcp(1), onHandle(RMRequestKind::Offline, h)), 0);
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_PENDING_OFFLINE);
  advance(seconds(3));
  EXPECT_TRUE(eventually([&] { return local->getOpState() == WQT_OPSTATE_OFFLINE; }));

  // A reset during a pending start cancels it.
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Online, h)), 0);
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Reset, h)), 0);
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_OFFLINE);
  // Ten seconds reach well past the 5 second start, so a timer that survived the reset would have
  // brought the resource online by now. The pending count of 0 on node 3 also shows that the timer
  // was removed, not just ignored when it fired.
  advance(seconds(10));
  advance(seconds(0));
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(rmcp(2).getScheduler().pendingCount(), 0u);
}

// Follows the clock through two replacements. The resource is online at 5, and an offline request
// there would end at 7, but the online request at the same moment sets a new start due at 10. At 8
// the state is still pending online, and another request moves the start to 13, where the last
// advance arrives.
TEST_F(TestClassTest, AnOnlineRequestReplacesThePendingStartAndStop) {
  bringUp(3);
  RMRequest r = defineTest("restarted", nodeIdOf(1));
  addU32(r, TA_TIME_TO_START, 5);
  addU32(r, TA_TIME_TO_STOP, 2);
  zv_resource_handle_t h = define(std::move(r));
  TestRcp *local = rcp(0, h);
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Online, h)), 0);
  advance(seconds(5));
  ASSERT_TRUE(eventually([&] { return local->getOpState() == WQT_OPSTATE_ONLINE; }));
  // Online again while the stop is pending: the stop no longer ends it.
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Offline, h)), 0);
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Online, h)), 0);
  // One pending entry means that the new start took the place of the stop; two would mean that
  // both are still due.
  EXPECT_EQ(rmcp(0).getScheduler().pendingCount(), 1u);
  advance(seconds(3));
  advance(seconds(0));
  EXPECT_EQ(local->getOpState(), WQT_OPSTATE_PENDING_ONLINE);
  // A second online request replaces the pending start.
  EXPECT_EQ(errorOf(rmcp(0), onHandle(RMRequestKind::Online, h)), 0);
  EXPECT_EQ(rmcp(0).getScheduler().pendingCount(), 1u);
  advance(seconds(5));
  EXPECT_TRUE(eventually([&] { return local->getOpState() == WQT_OPSTATE_ONLINE; }));
}

TEST_F(TestClassTest, ForceOpStateSetsTheStateAtOnce) {
  bringUp(3);
  // The resource is fixed on node 2, so its state is read with rcp(1, h), although the changes are
  // sent through other nodes as well.
  zv_resource_handle_t h = define(defineTest("forced", nodeIdOf(2)));
  RMRequest set = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(set, TA_FORCE_OPSTATE, WQT_OPSTATE_STUCK_ONLINE);
  EXPECT_EQ(errorOf(rmcp(2), std::move(set)), 0);
  // The change is committed across the cluster, so the state on node 2 is read only after the
  // nodes agree.
  converge();
  EXPECT_EQ(rcp(1, h)->getOpState(), WQT_OPSTATE_STUCK_ONLINE);
  RMRequest bad = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(bad, TA_FORCE_OPSTATE, WQT_OPSTATE_MIXED);
  std::vector<RMAnswer> refused = rmf_test::run(rmcp(0), std::move(bad));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0].errorId(), ERR_ATTRIBUTE_RULE);
  EXPECT_EQ(rcp(1, h)->getOpState(), WQT_OPSTATE_STUCK_ONLINE);

  // Only root may force a state, at a change as at a define.
  RMRequest notRoot = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(notRoot, TA_FORCE_OPSTATE, WQT_OPSTATE_OFFLINE);
  // Requests built by the helpers pass the root check as they are; a test of the refusal has to
  // set another uid itself. Here 1000 stands for a user other than root.
  notRoot.client.uid = 1000;
  EXPECT_EQ(errorOf(rmcp(1), std::move(notRoot)), RM_ERR_PERMISSION);
  RMRequest defineNotRoot = defineTest("forced2");
  addU32(defineNotRoot, TA_FORCE_OPSTATE, WQT_OPSTATE_OFFLINE);
  defineNotRoot.client.uid = 1000;
  EXPECT_EQ(errorOf(rmcp(1), std::move(defineNotRoot)), RM_ERR_PERMISSION);
  EXPECT_EQ(rcp(1, h)->getOpState(), WQT_OPSTATE_STUCK_ONLINE);
}

// Takes one floating resource through a whole move: PREPARE, after 2 seconds READY, on complete
// ENDING, and after 2 more seconds NONE. The second half repeats the preparation with MoveFail
// set.
TEST_F(TestClassTest, MovesFollowTheProtocolAndItsFailureMode) {
  bringUp(3);
  RMRequest r = defineTest("mover");
  addU32(r, TA_RESOURCE_TYPE, 1);
  addU32(r, TA_MOVE_TIME, 2);
  zv_resource_handle_t h = define(std::move(r));
  TestRcp *leader = rcp(0, h);
  ASSERT_NE(leader, nullptr);

  // Constituents online on nodes 3 and 1, offline on node 2: READY names 1 and 3.
  leader->constituentStateChanged(3, WQT_OPSTATE_ONLINE);
  // The states are handed directly to the control point, so no platform session is needed. They
  // arrive in the order 3, 2, 1, and the node list must still come out as 1, 3.
  leader->constituentStateChanged(2, WQT_OPSTATE_OFFLINE);
  leader->constituentStateChanged(1, WQT_OPSTATE_ONLINE);

  // Asked of node 3, run on the leader.
  EXPECT_EQ(errorOf(rmcp(2), action(h, TACT_MOVE_COMPLETE)), ERR_MOVE_END);
  EXPECT_EQ(errorOf(rmcp(2), action(h, TACT_MOVE_CANCEL)), ERR_MOVE_END);
  EXPECT_EQ(errorOf(rmcp(2), action(h, TACT_MOVE_PREPARE)), 0);
  EXPECT_EQ(leader->getMoveState(), WQT_MOVESTATE_PREPARE);
  // A second prepare is refused while the first still runs, even when it comes through another
  // node.
  EXPECT_EQ(errorOf(rmcp(1), action(h, TACT_MOVE_PREPARE)), ERR_MOVE_PREPARE);
  advance(seconds(2));
  EXPECT_TRUE(eventually([&] { return leader->getMoveState() == WQT_MOVESTATE_READY; }));
  EXPECT_EQ(leader->getMoveNodes(), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(errorOf(rmcp(1), action(h, TACT_MOVE_COMPLETE)), 0);
  EXPECT_EQ(leader->getMoveState(), WQT_MOVESTATE_ENDING);
  advance(seconds(2));
  EXPECT_TRUE(eventually([&] { return leader->getMoveState() == WQT_MOVESTATE_NONE; }));
  EXPECT_TRUE(leader->getMoveNodes().empty());

  // With MoveFail the preparation ends in FAILED; a cancel returns it to NONE.
  RMRequest fail = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(fail, TA_MOVE_FAIL, 1);
  EXPECT_EQ(errorOf(rmcp(0), std::move(fail)), 0);
  converge();
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_PREPARE)), 0);
  advance(seconds(2));
  EXPECT_TRUE(eventually([&] { return leader->getMoveState() == WQT_MOVESTATE_FAILED; }));
  // A failed preparation cannot be completed. Cancel is the way out of FAILED, and the refused
  // complete must leave the state as it is for that cancel to succeed.
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_COMPLETE)), ERR_MOVE_END);
  EXPECT_EQ(errorOf(rmcp(0), action(h, TACT_MOVE_CANCEL)), 0);
  advance(seconds(2));
  EXPECT_TRUE(eventually([&] { return leader->getMoveState() == WQT_MOVESTATE_NONE; }));
}

TEST_F(TestClassTest, ResourceActionsCheckTheirTargetAndInput) {
  bringUp(3);
  zv_resource_handle_t fixed = define(defineTest("constituent", nodeIdOf(2)));
  EXPECT_EQ(errorOf(rmcp(0), action(fixed, TACT_MOVE_PREPARE)), ERR_MOVE_NOT_AGGREGATE);

  zv_resource_handle_t h = define(defineTest("quorum"));
  // The input is one unsigned 32-bit element, and the request takes ownership of it. The same
  // number 5 as a signed element is refused, as is a missing input, so the type is checked and not
  // just the value. The last check shows that the refusals left the stored 5 alone.
  EXPECT_EQ(errorOf(rmcp(1), action(h, TACT_SET_OP_QUORUM_STATE, RMMakeSdImm(1, {RMImmU32(5)}))), 0);
  EXPECT_EQ(rcp(0, h)->getOpQuorumState(), 5u);
  EXPECT_EQ(errorOf(rmcp(1), action(h, TACT_SET_OP_QUORUM_STATE, RMMakeSdImm(1, {RMImmI32(5)}))), ERR_ACTION_INPUT);
  EXPECT_EQ(errorOf(rmcp(1), action(h, TACT_SET_OP_QUORUM_STATE)), ERR_ACTION_INPUT);
  EXPECT_EQ(rcp(0, h)->getOpQuorumState(), 5u);
}

TEST_F(TestClassTest, WritesTheSystemLogLinesWhenAsked) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink refers to two locals of this test, so it has to be removed before they go out of
  // scope.
  setTestSysLogSink([&](const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  bringUp(3);
  RMRequest r = defineTest("noisy", nodeIdOf(1));
  addU32(r, TA_WRITE_TO_SYSLOG, 1);
  zv_resource_handle_t h = define(std::move(r));
  zv_resource_handle_t quiet = define(defineTest("quiet", nodeIdOf(1)));
  // The quiet resource goes first, so a line wrongly written for it would push the expected lines
  // out of the first five places. Neither resource sets a start or stop time, which is why
  // advancing by 0 seconds is enough.
  for (const zv_resource_handle_t &handle : {quiet, h}) {
    EXPECT_EQ(errorOf(rmcp(1), onHandle(RMRequestKind::Online, handle)), 0);
    advance(seconds(0));
    EXPECT_TRUE(eventually([&] { return rcp(0, handle)->getOpState() == WQT_OPSTATE_ONLINE; }));
    EXPECT_EQ(errorOf(rmcp(1), onHandle(RMRequestKind::Offline, handle)), 0);
    advance(seconds(0));
    EXPECT_TRUE(eventually([&] { return rcp(0, handle)->getOpState() == WQT_OPSTATE_OFFLINE; }));
    EXPECT_EQ(errorOf(rmcp(1), onHandle(RMRequestKind::Reset, handle)), 0);
    RMRequest force = onHandle(RMRequestKind::SetAttributeValues, handle);
    addU32(force, TA_FORCE_OPSTATE, 3);
    EXPECT_EQ(errorOf(rmcp(1), std::move(force)), 0);
    converge();
  }
  // The sink is removed before the mutex is taken. A running sink call holds the log's lock and
  // then wants this mutex, so the opposite order could deadlock.
  setTestSysLogSink(nullptr);
  // The change is committed on every node, each of which writes its line.
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> expected = {"TestResource noisy got online request\n", "TestResource noisy is online\n",
                                       "TestResource noisy got offline request\n", "TestResource noisy is offline\n",
                                       "TestResource noisy reset\n"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "TestResource noisy force state 3\n"), 3);
  // Five lines come from the node that runs the requests and three from the forced state, one for
  // each node, which makes 8. The exact total also catches lines of the quiet resource.
  EXPECT_EQ(lines.size(), expected.size() + 3);
}

// Runs the daemon's initialization directly on the test's thread. The node information must be set
// first, since the cluster name in it decides the outcome. Finding no control point for the class
// shows that the daemon stopped before creating it.
TEST(NinvelDaemonTest, AClusterNamedIWEndsTheDaemonBeforeTheClassExists) {
  NinvelRmcp rmcp;
  RMNodeInfo info;
  info.nodeId = 1;
  info.nodeNumber = 1;
  info.clusterName = "IW";
  rmcp.setNodeInfo(info);
  NinvelDaemon daemon;
  daemon.mainInitThread(&rmcp);
  EXPECT_TRUE(daemon.isExiting());
  EXPECT_EQ(rmcp.findRccp(TEST_CLASS_NAME), nullptr);
}

}  // namespace
}  // namespace ninvel_test
