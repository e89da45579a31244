// What node events and the verification hand on: inclusion work for the engine when a
// known node is reported offline, the verification count with its time-out timer on the
// worker, refused registrations, node selections of new members, and the nodes whose
// exclusion is complete.
#include "daemon/cluster/internal/MakeResource.h"
#include "daemon/cluster/internal/NodeChanges.h"
#include "daemon/cluster/internal/NodeRgstrSlctCbk.h"
#include "daemon/cluster/internal/RegistrationResponses.h"
#include "daemon/cluster/internal/WqtBatch.h"
#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/ResTime.h"
#include "daemon/support/Worker.h"

namespace cluster_unit {
namespace {

// Feeds node events, registration answers and node handles to the daemon and checks what each
// leaves behind, such as queued engine work, a lowered verification count or a selection's
// members. The engine queue is a global, so SetUp makes and activates a new one for each test and
// TearDown deletes it and clears the pointer. Events do not come from the server here: deliver
// builds one and passes it straight to the callback, so a test can check the result as soon as it
// returns.
class NodeWork : public ClusterFixture {
 protected:
  void SetUp() override {
    start();
    gpKARVQ = new KARVQ();
    gpKARVQ->activate();
  }
  void TearDown() override {
    delete gpKARVQ;
    gpKARVQ = nullptr;
  }
  // The attributes describe node 4 whatever handle is passed, so the handle must be one made for
  // that node. The response is a local, so the callback can use it only during the call.
  static void deliver(RMACEventCallbackV1 &callback, mc_event_flags_t flags, uint32_t opState,
                      const zv_resource_handle_t &handle) {
    dorv_wqt::WqtEvent event;
    event.flags = flags;
    event.handle = handle;
    event.attrs = {attr("Name", WqtValue::of_text("node4")), attr("NodeList", WqtValue::of_uint32_array({4})),
                   attr("NodeIDs", WqtValue::of_uint64_array({0x44})), attr("OpState", WqtValue::of_uint32(opState))};
    RMACEventResponseV1 response;
    response.setEvent(std::move(event));
    callback.handleCallback(&response);
  }
};

TEST_F(NodeWork, AKnownNodeReportedOfflineIsIncludedOnce) {
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(NODE_ID, 0, 0, 4, &handle);
  auto bundle = ConditionBundle::make();
  NodeRgstrSlctCbk callback(startup, nullptr, nullptr, bundle);
  // Has to come before the table: this event makes node 4, and the cases below need a node that is
  // already known.
  deliver(callback, MC_EVENT_IMMED_EVAL, WQT_OPSTATE_OFFLINE, handle);
  EXPECT_EQ(gpKARVQ->pending(), 1u) << "a node made by the event is defined to the engine, not included";
  Node *node = tolva->nodeNum2nodeObj(4);
  ASSERT_NE(node, nullptr);

  const struct {
    const char *what;
    mc_event_flags_t flags;
    uint32_t opState;
    bool excluded;
    size_t queued;
  } cases[] = {{"offline", 0, WQT_OPSTATE_OFFLINE, false, 1},
               {"online", 0, WQT_OPSTATE_ONLINE, false, 0},
               {"offline but excluded", 0, WQT_OPSTATE_OFFLINE, true, 0},
               {"offline again at an immediate evaluation", MC_EVENT_IMMED_EVAL, WQT_OPSTATE_OFFLINE, false, 1}};
  for (const auto &c : cases) {
    // Set in every case, so that the exclusion of the third does not carry over into the fourth.
    node->its_Excluded = c.excluded;
    // Earlier entries stay in the queue, so each case is judged by the difference. The expected
    // totals are 1 before the table, then 2, 2, 2 and 3.
    const size_t before = gpKARVQ->pending();
    deliver(callback, c.flags, c.opState, handle);
    EXPECT_EQ(gpKARVQ->pending() - before, c.queued) << c.what;
  }
  // Five events for the same handle leave one node: the later ones found the object that the first
  // had made.
  EXPECT_EQ(tolva->getCount(LISTNODE), 1);
}

TEST_F(NodeWork, TheVerificationCompletesWhenTheLastRegistrationAnswers) {
  Worker worker;
  gpTimerWorkerThread = &worker;
  // The count is already 0 here and must stay there, not go below it.
  verification.decVerifyCnt();
  EXPECT_EQ(verification.count(), 0u) << "nothing counts while no verification runs";

  verification.setInVerify(true);
  verification.incVerifyCnt();
  verification.incVerifyCnt();
  auto *timer = new ResTime(60, tolva.get());
  verification.setTimeOutTimer(timer);
  worker.startTimer(timer, false);
  // Two raises came before, so this leaves 1 and the verification goes on. The next call reaches
  // 0, which ends it and reports one completion.
  verification.decVerifyCnt();
  EXPECT_TRUE(verification.isInVerify());
  EXPECT_EQ(host.completions.load(), 0);
  verification.decVerifyCnt();
  EXPECT_FALSE(verification.isInVerify());
  EXPECT_EQ(verification.timeOutTimer(), nullptr) << "the time-out timer is cancelled and deleted";
  EXPECT_EQ(host.completions.load(), 1);

  // After the timer fired (no longer queued) the count leaves the verification to it.
  verification.setInVerify(true);
  verification.incVerifyCnt();
  // Unlike the first timer, this one is never given to startTimer, so the worker does not have it
  // queued, just as after firing. The count still falls from 1 to 0, but the verification stays
  // open and completions stays at 1.
  auto *fired = new ResTime(60, tolva.get());
  verification.setTimeOutTimer(fired);
  verification.decVerifyCnt();
  EXPECT_TRUE(verification.isInVerify());
  EXPECT_EQ(host.completions.load(), 1);
  // In this case decVerifyCnt leaves the timer alone, so the test deletes it and then clears the
  // pointer that the verification still holds.
  delete fired;
  verification.setTimeOutTimer(nullptr);
  // The worker is a local of this test, so the global must not point to it once the test ends.
  gpTimerWorkerThread = nullptr;
}

TEST_F(NodeWork, ARefusedRegistrationMarksItsObjectAndCountsTheVerificationDown) {
  ResBase object(nullptr);
  // Starts out valid, so that the false checked at the end shows a change made by the refusal.
  object.setValid(true, false);
  verification.setInVerify(true);
  verification.incVerifyCnt();
  struct Ignore : RMACEventCallbackV1 {
  } ignore;
  WqtBatchPtr batch = WqtBatch::make(gpRMACSession);
  dorv_base::UniqueMutexLock lock(batch->bundle().aMutex);
  batch->bundle().setCount(0, 1);
  auto response = std::make_unique<EvntRgstrResp>(&verification, batch->sharedBundle());
  response->setRsrc(&object);
  // The batch takes over both the request and the response. The pointer it returns does not own
  // the response, so it is used only while the batch is alive.
  EvntRgstrResp *refused = batch->add(std::make_unique<RMACEventRegSelectRequestV1>(
                                          MC_REG_OPTS_IMMED_EVAL, "VEK.Nothing", nullptr, nullptr, 0,
                                          "OpState!=OpState@P", nullptr, &ignore),
                                      std::move(response));
  ASSERT_NE(refused, nullptr);
  ASSERT_TRUE(batch->send());
  ASSERT_EQ(batch->bundle().waitFor(lock, 30, {0}), ConditionBundle::WaitEnd::ANSWERED);
  EXPECT_TRUE(refused->refused());
  EXPECT_EQ(refused->getError(), nullptr) << "the refusal itself is not kept";
  EXPECT_FALSE(object.isValid());
  EXPECT_EQ(verification.count(), 0u);
  batch->bundle().abandon(lock);
}

TEST_F(NodeWork, ANodeSelectionFindsItsNodeOrNames107) {
  zv_resource_handle_t known{}, unknown{};
  cu_make_rsrc_hndl_1(NODE_ID, 0, 0, 8, &known);
  cu_make_rsrc_hndl_1(NODE_ID, 0, 0, 9, &unknown);
  // Only the handle made with 8 gets a Node. The one made with 9 has no object behind it, which is
  // what the second call needs.
  Node *node = new Node(tolva->modelHost(), "node8", 8, 0x88, &known, nullptr);
  ResBase *selection = makeDefaultNodeList(tolva->modelHost());
  ResBase *member = nullptr;
  cu_error_t *error = nullptr;
  ResList trees;
  makeResource(&known, nullptr, nullptr, selection, 0x7fffffff, nullptr, 0, member, error, trees);
  EXPECT_EQ(member, node);
  EXPECT_EQ(error, nullptr);
  // Taken between the two calls, so the later comparison covers the unknown node alone.
  const unsigned members = selection->getMemberCnt();
  // At this point member still points to the node from the first call, so the null checked next
  // shows that makeResource clears it on failure.
  makeResource(&unknown, nullptr, nullptr, selection, 0x7fffffff, nullptr, 0, member, error, trees);
  EXPECT_EQ(member, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(errorText(error)).find("3174-107"), std::string::npos);
  EXPECT_EQ(selection->getMemberCnt(), members) << "no member placed for an unknown node";
  EXPECT_TRUE(trees.empty()) << "no tree reported for an unknown node";
  // The error belongs to the caller, who releases it once its text has been read.
  cu_rel_error_1(error);
  releaseDefaultNodeList(static_cast<Equivalency *>(selection));
}

TEST_F(NodeWork, TheNodesWhoseExclusionIsCompleteInListOrder) {
  for (uint32_t n = 1; n <= 3; ++n) {
    zv_resource_handle_t handle{};
    cu_make_rsrc_hndl_1(NODE_ID, 0, 0, n, &handle);
    Node *node = new Node(tolva->modelHost(), ("node" + std::to_string(n)).c_str(), n, n, &handle, nullptr);
    // True for node 2 alone. The list holds three nodes but the expected result has four values,
    // so it is not one entry per node.
    node->its_ExclusionComplete = n == 2;
  }
  EXPECT_EQ(tolva->getExclusionComplete(), (std::vector<uint32_t>{1, 0, 2, 0}));
}

}  // namespace
}  // namespace cluster_unit
