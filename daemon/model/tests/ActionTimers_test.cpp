// The time-outs of a resource's sent actions, in virtual time: the maximum time-out of a
// series of onlines, the online and pending time-outs an accepted online starts, those of
// offline and reset, a late answer, and timers that leave nothing behind however they end.
#include <gtest/gtest.h>

#include "daemon/model/tests/ActionFixture.h"
#include "platform/wqt/WqtErrors.h"

namespace {

class ActionTimers : public ActionFixture {
 protected:
  static constexpr uint32_t MAXIMUM = TIME_OUT * RETRIES;
  static Outcome reported(Resource *r, Action_RC code, ActType kind = ACT_SEND_ONLINE) {
    return {REPORT_ACTION, r, kind, code, 0, 0};
  }
  static Outcome returned(Resource *r, Action_RC code, ActType kind = ACT_SEND_ONLINE, uint32_t errnum = 0) {
    return {RETURN_ACTION, r, kind, code, errnum, errnum};
  }
};

TEST_F(ActionTimers, ASeriesOfOnlinesEndsAtItsMaximumTimeOut) {
  Resource *r = usedResource();
  send(r, ACT_SEND_ONLINE);
  ResTime *maximum = r->its_pMaximumTO;
  ASSERT_NE(maximum, nullptr) << "the first online of a series";
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC)});
  ASSERT_NE(r->its_pOnlineTO, nullptr);
  ASSERT_NE(r->its_pPendingTO, nullptr);

  // The online time-out ends the pending one with it.
  clock.pass(TIME_OUT);
  EXPECT_EQ(told(1), std::vector<Outcome>{reported(r, ONLINE_TIMED_OUT_RC)});
  EXPECT_TRUE(r->its_OnlineTO);
  EXPECT_FALSE(r->its_OnlineSent);
  EXPECT_EQ(r->its_pOnlineTO, nullptr) << "a timer that fired leaves its slot";
  EXPECT_EQ(r->its_pPendingTO, nullptr);

  // A retry keeps the series' maximum timer.
  send(r, ACT_SEND_ONLINE);
  EXPECT_EQ(r->its_Retries, 2);
  EXPECT_EQ(r->its_pMaximumTO, maximum) << "a retry starts no maximum timer";
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC)});

  // A pending online satisfies the pending time-out; the next restarts the online one.
  const time_t due = r->its_pOnlineTO->dueSeconds();
  r->setState(WQT_OPSTATE_PENDING_ONLINE);
  EXPECT_EQ(r->its_pPendingTO, nullptr);
  clock.pass(4);
  r->setState(WQT_OPSTATE_PENDING_ONLINE);
  EXPECT_GE(r->its_pOnlineTO->dueSeconds(), due + 4);

  clock.pass(TIME_OUT);
  EXPECT_EQ(told(1), std::vector<Outcome>{reported(r, ONLINE_TIMED_OUT_RC)});

  // The third attempt's online time-out would end after the series' maximum: the maximum
  // ends it, as the maximum time-out, for the resource manager answered.
  send(r, ACT_SEND_ONLINE);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC)});
  clock.pass(MAXIMUM);
  EXPECT_EQ(told(1), std::vector<Outcome>{reported(r, MAXIMUM_TIMED_OUT_RC)});
  EXPECT_TRUE(r->its_MaximumTO);
  EXPECT_FALSE(r->its_OnlineSent);
  EXPECT_EQ(r->its_pMaximumTO, nullptr);
  EXPECT_EQ(r->its_pOnlineTO, nullptr);
  EXPECT_EQ(r->its_pPendingTO, nullptr);
}

TEST_F(ActionTimers, AnUnansweredOnlineTimesOutAsWqtAndItsLateAnswerStillReachesTheEngine) {
  Resource *r = usedResource();
  Resource *refused = usedResource();
  Action *online = send(r, ACT_SEND_ONLINE);
  send(refused, ACT_SEND_ONLINE);
  clock.pass(MAXIMUM);
  EXPECT_EQ(told(2), (std::vector<Outcome>{reported(r, WQT_TIMED_OUT_RC), reported(refused, WQT_TIMED_OUT_RC)}));
  EXPECT_EQ(r->its_pAction, online) << "still outstanding";

  // Late answers free the slot and start no timer; a refusal reports no maximum time-out.
  link->answer(0, 0);
  link->answer(1, MC_ERR_NODE_DOWN);
  EXPECT_EQ(told(2), (std::vector<Outcome>{returned(r, ACCEPTED_RC),
                                           returned(refused, NODE_DOWN_RC, ACT_SEND_ONLINE, MC_ERR_NODE_DOWN)}));
  for (Resource *each : {r, refused}) {
    EXPECT_EQ(each->its_pAction, nullptr);
    EXPECT_EQ(each->its_pOnlineTO, nullptr);
    EXPECT_EQ(each->its_pPendingTO, nullptr);
  }
}

TEST_F(ActionTimers, OfflineAndResetTimeOutsAreReportedAsTheEngineReadsThem) {
  Resource *r = usedResource();
  send(r, ACT_SEND_OFFLINE);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC, ACT_SEND_OFFLINE)});
  clock.pass(TIME_OUT);
  EXPECT_EQ(told(1), std::vector<Outcome>{reported(r, OFFLINE_TIMED_OUT_RC, ACT_SEND_OFFLINE)});
  EXPECT_TRUE(r->its_OfflineTO);
  EXPECT_FALSE(r->its_OfflineSent);

  send(r, ACT_SEND_RESET);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC, ACT_SEND_RESET)});
  clock.pass(TIME_OUT);
  EXPECT_EQ(told(1), std::vector<Outcome>{reported(r, RESET_TIMED_OUT_RC)}) << "a reset's time-out names the online";
  EXPECT_TRUE(r->its_ResetTO);
  EXPECT_FALSE(r->its_ResetSent);
}

TEST_F(ActionTimers, AResetAnsweredWhileAnOnlineIsOutStartsTheResetTimeOut) {
  Resource *r = usedResource();
  send(r, ACT_SEND_ONLINE);
  send(r, ACT_SEND_RESET);
  link->answer(1, 0);
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC, ACT_SEND_RESET)});
  EXPECT_NE(r->its_pResetTO, nullptr);
  EXPECT_EQ(r->its_pOnlineTO, nullptr) << "the online is still unanswered";
  EXPECT_FALSE(r->its_WqtResponse);
  link->answer(0, 0);
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC)});
  EXPECT_NE(r->its_pOnlineTO, nullptr);
}

TEST_F(ActionTimers, ManyTimeOutsLeaveNoTimerAndNoReferenceBehind) {
  Resource *r = usedResource();
  const unsigned references = r->getRefCt();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (ActType kind : {ACT_SEND_ONLINE, ACT_SEND_OFFLINE, ACT_SEND_RESET}) {
      send(r, kind);
      answerLast();
      EXPECT_EQ(told(1).size(), 1u) << "answered, its timers run";
      clock.pass(TIME_OUT);
      EXPECT_EQ(told(1).size(), 1u) << "timed out";
    }
  }
  EXPECT_EQ(r->its_pMaximumTO, nullptr) << "each offline ended the online series";
  EXPECT_EQ(r->its_pOnlineTO, nullptr);
  EXPECT_EQ(r->its_pPendingTO, nullptr);
  EXPECT_EQ(r->its_pOfflineTO, nullptr);
  EXPECT_EQ(r->its_pResetTO, nullptr);
  // The last report may still hold its work item's reference for a moment after the engine
  // was told.
  EXPECT_TRUE(waitFor([&] { return r->getRefCt() == references; })) << "every timer gave the worker's reference back";
}

TEST_F(ActionTimers, ATimerCancelledWhileItFiresOnlyEnds) {
  Resource *r = usedResource();
  const unsigned references = r->getRefCt();
  // A timer the worker has taken off its list, about to fire, with the worker's reference.
  auto *firing = new ResTime(static_cast<int>(TIME_OUT), r);
  firing->reason = ONLINE_TO;
  r->upRef(false, false);
  {
    std::lock_guard<std::mutex> guard(r->its_Lock);
    r->its_pOnlineTO = firing;
    r->its_OnlineSent = true;
    r->cancelOnlineTO();
    EXPECT_EQ(r->its_pOnlineTO, nullptr) << "the cancel clears the slot and leaves the block";
  }
  r->doTime(firing);
  EXPECT_TRUE(r->its_OnlineSent) << "it did not act";
  EXPECT_FALSE(r->its_OnlineTO);
  EXPECT_EQ(r->getRefCt(), references) << "the worker's reference came back";
  // Nothing was reported: the next outcome is the only one.
  send(r, ACT_SEND_RESET);
  answerLast();
  EXPECT_EQ(told(1), std::vector<Outcome>{returned(r, ACCEPTED_RC, ACT_SEND_RESET)});
}

}  // namespace
