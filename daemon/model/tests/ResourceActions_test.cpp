// The engine's actions as a resource sends them: the request of each kind with its data,
// the bookkeeping it leaves, and the answers of the resource manager turned into the
// engine's codes, every WQT error number of the map and one outside it.
#include <gtest/gtest.h>

#include "daemon/model/ResWork.h"
#include "daemon/model/tests/ActionFixture.h"
#include "daemon/model/tests/QueueBlocker.h"
#include "platform/wqt/WqtErrors.h"

namespace {

using dorv_wqt::WqtRequestKind;

class ResourceActions : public ActionFixture {
 protected:
  static Outcome returned(Resource *r, Action_RC code, ActType kind = ACT_SEND_ONLINE, uint32_t errnum = 0) {
    return {RETURN_ACTION, r, kind, code, errnum, errnum};
  }
};

// The handles an online's data names, after its leading 1.
std::vector<zv_resource_handle_t> supportersOf(const dorv_wqt::WqtRequest &request) {
  std::vector<zv_resource_handle_t> handles;
  const zv_structured_data_t *sd = request.data.value().sd;
  EXPECT_EQ(request.data.type(), ZV_SD_PTR);
  if (sd == nullptr) return handles;
  EXPECT_EQ(sd->element_count, 2u);
  EXPECT_EQ(sd->elements[0].data_type, ZV_UINT32);
  EXPECT_EQ(sd->elements[0].value.u32, 1u);
  EXPECT_EQ(sd->elements[1].data_type, ZV_RSRC_HANDLE_PTR_ARRAY) << "present also when empty";
  const zv_array_t *array = sd->elements[1].value.array;
  for (uint32_t i = 0; array != nullptr && i < array->element_count; ++i) handles.push_back(*array->elements[i].handle);
  return handles;
}

TEST_F(ResourceActions, EachKindIsSentAsItsRequestAndItsAnswerReachesTheEngine) {
  Resource *r = usedResource();
  std::vector<ResBase *> supporters{usedResource(), usedResource(), usedResource()};

  // An online with three supporters: their handles in supporter order, the resource's node.
  Action *online = send(r, ACT_SEND_ONLINE, supporters);
  ASSERT_EQ(link->count(), 1u);
  dorv_wqt::WqtRequest request = link->request(0);
  EXPECT_EQ(request.kind, WqtRequestKind::Online);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&request.handles.at(0), r->getRsrcHndl()));
  EXPECT_EQ(request.names, std::vector<std::string>{r->getNode()->getName(true)});
  const std::vector<zv_resource_handle_t> handles = supportersOf(request);
  ASSERT_EQ(handles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(cu_rsrcs_are_same_1(&handles[i], supporters[i]->getRsrcHndl())) << i;
  EXPECT_EQ(r->its_pAction, online);
  EXPECT_TRUE(r->its_OnlineSent);
  EXPECT_FALSE(r->its_WqtResponse);
  EXPECT_EQ(r->its_Retries, 1);
  EXPECT_NE(r->its_pMaximumTO, nullptr) << "the first online of a series";
  link->answer(0, 0);
  EXPECT_EQ(told(1), (std::vector<Outcome>{{RETURN_ACTION, r, ACT_SEND_ONLINE, ACCEPTED_RC, 0, 0}}));
  EXPECT_EQ(r->its_pAction, nullptr) << "the slot is free once the engine has the answer";
  EXPECT_TRUE(r->its_WqtResponse);
  EXPECT_NE(r->its_pOnlineTO, nullptr);
  EXPECT_NE(r->its_pPendingTO, nullptr);

  // Without supporters the array is there, empty.
  Resource *alone = usedResource();
  send(alone, ACT_SEND_ONLINE);
  EXPECT_TRUE(supportersOf(link->request(1)).empty());
  link->answer(1, 0);
  told(1);

  // Offlines, with and without the failed option; the online's timers end.
  for (bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "failed option" : "plain offline");
    const size_t n = link->count();
    send(r, ACT_SEND_OFFLINE, {}, failed);
    request = link->request(n);
    EXPECT_EQ(request.kind, WqtRequestKind::Offline);
    EXPECT_EQ(request.options, failed ? MC_OFFLINE_OPTS_FAILED : MC_OFFLINE_OPTS_NONE);
    EXPECT_EQ(r->its_FailedSent, failed);
    EXPECT_TRUE(r->its_OfflineSent);
    EXPECT_EQ(r->its_Retries, 0) << "an offline ends the online series";
    EXPECT_EQ(r->its_pMaximumTO, nullptr);
    EXPECT_EQ(r->its_pOnlineTO, nullptr);
    EXPECT_EQ(r->its_pPendingTO, nullptr);
    link->answer(n, 0);
    EXPECT_EQ(told(1), (std::vector<Outcome>{{RETURN_ACTION, r, ACT_SEND_OFFLINE, ACCEPTED_RC, 0, 0}}));
    EXPECT_NE(r->its_pOfflineTO, nullptr);
  }
  EXPECT_EQ(r->its_OfflineRetries, 2);

  // A reset has a slot of its own, and the offline timer ends.
  const size_t n = link->count();
  Action *reset = send(r, ACT_SEND_RESET);
  EXPECT_EQ(link->request(n).kind, WqtRequestKind::Reset);
  EXPECT_EQ(r->its_pReset, reset);
  EXPECT_EQ(r->its_pAction, nullptr);
  EXPECT_EQ(r->its_pOfflineTO, nullptr);
  EXPECT_TRUE(r->its_ResetSent);
  link->answer(n, 0);
  EXPECT_EQ(told(1), (std::vector<Outcome>{{RETURN_ACTION, r, ACT_SEND_RESET, ACCEPTED_RC, 0, 0}}));
  EXPECT_EQ(r->its_pReset, nullptr);
  EXPECT_NE(r->its_pResetTO, nullptr);
}

TEST_F(ResourceActions, EveryWqtErrorNumberGivesItsCode) {
  const struct {
    uint32_t errnum;
    Action_RC code;
  } rows[] = {
      {0x0042, RM_RETURNED_ERROR_RC},           // the resource manager's own
      {MC_ERR_RM_FAILED, RM_RETURNED_ERROR_RC},  // 0x18001
      {MC_ERR_NOT_SUPPORTED, ACTION_NOT_SUPPORTED_RC},
      {MC_ERR_REQUEST_NOT_SUPPORTED, ACTION_NOT_SUPPORTED_RC},
      {MC_ERR_TYPE_NOT_SUPPORTED, ACTION_NOT_SUPPORTED_RC},
      {MC_ERR_UNKNOWN_RESOURCE, RESOURCE_GONE_RC},
      {MC_ERR_RSRC_UNDEFINED, RESOURCE_GONE_RC},
      {MC_ERR_CLASS_UNDEFINED, RESOURCE_GONE_RC},
      {MC_ERR_RM_GONE, UNREACHABLE_RC},
      {MC_ERR_RM_NOT_RUNNING, UNREACHABLE_RC},
      {MC_ERR_RM_NO_ANSWER, UNREACHABLE_RC},
      {MC_ERR_SESSION_LOST, UNREACHABLE_RC},
      {MC_ERR_NODE_DOWN, NODE_DOWN_RC},
      {MC_ERR_NODE_NOT_IN_DOMAIN, NODE_DOWN_RC},
      {0x50003, RM_RETURNED_ERROR_RC},  // outside the map: traced, the daemon goes on
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.errnum);
    Resource *r = usedResource();
    send(r, ACT_SEND_ONLINE);
    answerLast(row.errnum);
    // The first online's maximum timer was running: its end is reported too.
    EXPECT_EQ(told(2), (std::vector<Outcome>{{RETURN_ACTION, r, ACT_SEND_ONLINE, row.code, row.errnum, row.errnum},
                                            {REPORT_ACTION, r, ACT_SEND_ONLINE, MAXIMUM_TIMED_OUT_RC, 0, 0}}));
    EXPECT_FALSE(r->its_OnlineSent);
    EXPECT_TRUE(r->its_WqtResponse);
    EXPECT_EQ(r->its_pMaximumTO, nullptr);
    EXPECT_EQ(r->its_pOnlineTO, nullptr) << "a refused online starts no timer";
    EXPECT_EQ(r->its_DeletePending, row.code == RESOURCE_GONE_RC) << "a gone resource takes no more actions";
  }
  EXPECT_FALSE(wqt_is_action_error(0x50003)) << "the platform never sends it";
}

// The answers of one command group reach the daemon together, once the last has come: a
// manager that does not answer holds the others back until the WQT time-out answers for it.
TEST_F(ResourceActions, TheAnswersOfACommandGroupAreHeldUntilItsLastAnswer) {
  Resource *quick = usedResource();
  Resource *silent = usedResource();
  Resource *other = usedResource();
  RMACCommandGroupV1 *batch = openGroup();
  order(batch, quick, ACT_SEND_ONLINE);
  order(batch, silent, ACT_SEND_ONLINE);
  sendGroup(batch);
  link->answer(0, 0);
  // A later group's answer goes through the same dispatch thread: once it is in, the
  // quick answer would have been too, had it not been held.
  send(other, ACT_SEND_OFFLINE);
  link->answer(2, 0);
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(other, ACCEPTED_RC, ACT_SEND_OFFLINE)});
  EXPECT_NE(quick->its_pAction, nullptr) << "its answer is held";
  EXPECT_FALSE(quick->its_WqtResponse);
  link->answer(1, MC_ERR_RM_NO_ANSWER);
  EXPECT_EQ(told(3), (std::vector<Outcome>{returned(quick, ACCEPTED_RC),
                                           returned(silent, UNREACHABLE_RC, ACT_SEND_ONLINE, MC_ERR_RM_NO_ANSWER),
                                           {REPORT_ACTION, silent, ACT_SEND_ONLINE, MAXIMUM_TIMED_OUT_RC, 0, 0}}));
}

// A lost session hands the outstanding action and reset back as accepted; their answers,
// should they still come, are dropped; an answer already taken in goes back once, with its
// code. After the session returns the resource takes actions again.
TEST_F(ResourceActions, ALostSessionHandsBackWhatIsOutAndDropsItsLateAnswers) {
  Resource *r = usedResource();
  send(r, ACT_SEND_ONLINE);
  send(r, ACT_SEND_RESET);
  Resource *answered = usedResource();
  Blocker blocker;
  served.queue.enqueue(new ResWork(&blocker, MODIFY_ATTRIBUTES), false);
  send(answered, ACT_SEND_OFFLINE);
  link->answer(2, MC_ERR_RM_GONE);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(answered->its_Lock);
    return answered->its_pActionCbk == nullptr;
  })) << "its answer is taken in, its outcome waits in the queue";

  for (Resource *each : {r, answered}) each->notifyResource(SESSION_FAILURE);
  EXPECT_EQ(told(2), (std::vector<Outcome>{returned(r, ACCEPTED_RC), returned(r, ACCEPTED_RC, ACT_SEND_RESET)}));
  EXPECT_EQ(r->its_pAction, nullptr);
  EXPECT_EQ(r->its_pReset, nullptr);
  EXPECT_EQ(r->its_pMaximumTO, nullptr);
  blocker.release();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(answered, UNREACHABLE_RC, ACT_SEND_OFFLINE, MC_ERR_RM_GONE)});

  // The answers of the handed-back actions come after all; then the session is back.
  link->answer(0, 0);
  link->answer(1, MC_ERR_SESSION_LOST);
  r->notifyResource(SESSION_GAINED);
  send(r, ACT_SEND_ONLINE);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC)}) << "the late answers were dropped";
  EXPECT_NE(r->its_pOnlineTO, nullptr);
}

// The engine dropped the resource (its tree was removed) while its action was out: the
// action's reference kept it, and the answer ends the action without the engine.
TEST_F(ResourceActions, AnAnswerForAResourceTheEngineNoLongerKnowsEndsItsAction) {
  Resource *gone = usedResource();
  Resource *known = usedResource();
  send(gone, ACT_SEND_ONLINE);
  gone->inUse(false);
  answerLast();
  send(known, ACT_SEND_RESET);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(known, ACCEPTED_RC, ACT_SEND_RESET)});
  EXPECT_EQ(gone->its_pAction, nullptr);
}

// A request that cannot be added to a group has its failure for an answer: the engine
// learns of it and the callback is freed.
TEST_F(ResourceActions, ARequestThatNeverLeavesIsAnsweredWithItsFailure) {
  Resource *r = usedResource();
  auto *action = new Action(ACT_SEND_ONLINE, r);
  r->doKARVAction(action, session.get(), nullptr);
  EXPECT_EQ(told(2), (std::vector<Outcome>{returned(r, UNREACHABLE_RC, ACT_SEND_ONLINE, MC_ERR_SESSION_LOST),
                                           {REPORT_ACTION, r, ACT_SEND_ONLINE, MAXIMUM_TIMED_OUT_RC, 0, 0}}));
  EXPECT_EQ(link->count(), 0u);
  EXPECT_EQ(r->its_pAction, nullptr);
}

}  // namespace
