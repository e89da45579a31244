// Members leaving: failure during a protocol, node death, voluntary leave, goodbye, expel,
// a restarted process that joins while its failure leave runs, and failure leaves that no
// vote can reject.
#include <algorithm>

#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {
namespace {

using LeaveTest = ThreeMembers;

TEST_F(LeaveTest, FailureDuringAProtocolDropsTheVoteThenLeavesWithALeaveList) {
  ASSERT_EQ(sendMessage(a, "m", HA_GS_N_PHASE), HA_GS_OK);
  // Leaves the votes of b and c outstanding.
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // Empties c's queue, so that the check further down proves nothing is told to it after it has
  // failed.
  take(c);
  // The failure takes c off the voters but does not end the message protocol; the failure leave
  // has to wait until b has voted.
  machine.disconnect(c);
  pump();
  take(a);
  EXPECT_EQ(take(b).size(), 1u) << "only the message's first phase so far";
  // This is the last vote awaited, so the message is approved and the leave begins at once: two
  // notifications for each survivor.
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  for (ClientId id : {a, b}) {
    std::vector<ha_gs_notification_t> got = take(id);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
    EXPECT_EQ(got[0].gs_request_type, HA_GS_PROVIDER_MESSAGE);
    const ha_gs_notification_t &leave = got[1];
    EXPECT_EQ(leave.gs_request_type, HA_GS_FAILURE_LEAVE);
    // Zero, because no member proposed the leave.
    EXPECT_EQ(leave.gs_proposer, 0u);
    // During phase 1 the failed member is still in the membership and is only listed as changing.
    // It is gone from the membership in the approval.
    EXPECT_EQ(leave.gs_current_membership, (ha_gs_membership_t{pid(1), pid(2), pid(3)}));
    EXPECT_EQ(leave.gs_changing_members, ha_gs_membership_t{pid(3)});
    ASSERT_EQ(leave.gs_leave_list.size(), 1u);
    EXPECT_EQ(leave.gs_leave_list[0].gs_leave_reason, HA_GS_PROCESS_DIED);
  }
  EXPECT_TRUE(take(c).empty());
  // Only the survivors vote; waiting for c would keep the leave open until its time limit.
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  EXPECT_EQ(one(b).gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
}

TEST_F(LeaveTest, AProtocolWhoseProposerFailsIsRejected) {
  ASSERT_EQ(changeState(b, "s", HA_GS_N_PHASE), HA_GS_OK);
  for (ClientId id : {a, b, c}) take(id);
  // b is the proposer, so its failure ends the protocol with a rejection before anybody has voted.
  // The failure of another member would only drop that member's vote.
  machine.disconnect(b);
  pump();
  std::vector<ha_gs_notification_t> got = take(a);
  // The rejection comes first and the failure leave follows, as protocols of a group run one after
  // another.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].gs_notification_type, HA_GS_REJECTED_NOTIFICATION);
  EXPECT_EQ(got[0].gs_summary_code, HA_GS_PROPOSER_LEFT);
  EXPECT_EQ(got[1].gs_request_type, HA_GS_FAILURE_LEAVE);
}

TEST_F(LeaveTest, NodeDeathRemovesAllItsMembersInOneLeave) {
  // A second process on node 3, built by hand because it needs an instance of its own: pid(3)
  // belongs to c, and the same number would be refused as a duplicate.
  ClientId c2 = nextClient++;
  ASSERT_TRUE(machine.connect(c2, 3));
  Request init;
  init.kind = RequestKind::Initialize;
  ASSERT_EQ(send(c2, init).rc, HA_GS_OK);
  Request j;
  j.kind = RequestKind::Join;
  j.handle = 1;
  j.instance = 9;
  j.attributes = groupAttributes();
  ASSERT_EQ(send(c2, j).rc, HA_GS_OK);
  // All four vote, the joiner included, before c2 is a member.
  for (ClientId id : {a, b, c, c2}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  take(a);
  // Both processes of node 3 go with this one event, and a single leave lists the two together.
  machine.nodeDown(3);
  pump();
  ha_gs_notification_t n = one(a);
  EXPECT_EQ(n.gs_request_type, HA_GS_FAILURE_LEAVE);
  EXPECT_EQ(n.gs_changing_members, (ha_gs_membership_t{pid(3), ha_gs_make_provider(3, 9)}));
  EXPECT_EQ(n.gs_leave_list[1].gs_leave_reason, HA_GS_NODE_DIED);
  // The machine has forgotten the client, so even Initialize gets the answer of a client that was
  // never connected.
  EXPECT_EQ(machine.request(c, init).rc, HA_GS_NOT_OK) << "the node's processes are gone";
}

TEST_F(LeaveTest, VoluntaryLeaverDoesNotVoteAndSeesTheApproval) {
  // The 7 is the leaver's own code, which reaches the members in the leave list beside the reason.
  ASSERT_EQ(leave(a, HA_GS_N_PHASE, 7), HA_GS_OK);
  ha_gs_notification_t n = one(a);
  EXPECT_EQ(n.gs_request_type, HA_GS_LEAVE);
  EXPECT_EQ(n.gs_leave_list, (std::vector<ha_gs_leave_entry_t>{{7, HA_GS_LEFT_VOLUNTARILY}}));
  // The leaver is told of the phase but is not among its voters, so the votes of b and c are
  // enough.
  EXPECT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_VOTE_NOT_EXPECTED);
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ASSERT_EQ(vote(c, HA_GS_VOTE_APPROVE), HA_GS_OK);
  for (ClientId id : {a, b, c}) take(id);
  // The order is kept when the front member goes, so the next one moves up.
  EXPECT_EQ(machine.members(2, "VEK.Ombrel"), (ha_gs_membership_t{pid(2), pid(3)})) << "the new leader is b";
  EXPECT_EQ(sendMessage(a, "x", HA_GS_ONE_PHASE), HA_GS_NOT_A_MEMBER);
}

TEST_F(LeaveTest, OnePhaseLeaveIsApprovedAtOnce) {
  ASSERT_EQ(leave(b, HA_GS_ONE_PHASE), HA_GS_OK);
  // The leaver is in the loop too: it receives the approval, with a membership that no longer
  // holds it.
  for (ClientId id : {a, b, c}) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
    EXPECT_EQ(n.gs_current_membership, (ha_gs_membership_t{pid(1), pid(3)}));
  }
}

TEST_F(LeaveTest, GoodbyeLeavesAtOnceAndOthersSeeAFailureLeave) {
  Request bye;
  bye.kind = RequestKind::Goodbye;
  bye.handle = 1;
  // Unlike a voluntary leave, a goodbye is not voted on by its sender's side: a is out when the
  // request returns and hears nothing more.
  ASSERT_EQ(send(a, bye).rc, HA_GS_OK);
  EXPECT_TRUE(take(a).empty());
  ha_gs_notification_t n = one(b);
  EXPECT_EQ(n.gs_request_type, HA_GS_FAILURE_LEAVE);
  EXPECT_EQ(n.gs_leave_list[0].gs_leave_reason, HA_GS_SAID_GOODBYE);
  // The survivors have not voted on the leave yet, but a no longer counts as a member.
  EXPECT_EQ(send(a, bye).rc, HA_GS_NOT_A_MEMBER);
}

TEST_F(LeaveTest, OnePhaseExpelRunsTheDeactivateProgramOnTheExpelledNode) {
  // One phase and deactivate phase 1: no vote is taken, so the program runs with the request
  // itself.
  ASSERT_EQ(expel(a, {pid(3)}, HA_GS_ONE_PHASE, 1), HA_GS_OK);
  // The expelled member is told as well.
  for (ClientId id : {a, b, c}) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_request_type, HA_GS_EXPEL);
    EXPECT_EQ(n.gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
    EXPECT_EQ(n.gs_leave_list[0].gs_leave_reason, HA_GS_EXPELLED);
  }
  ASSERT_EQ(deactivations.size(), 1u);
  EXPECT_EQ(deactivations[0].node, 3u);
  // The program runs for the expelled process, not for the one that asked.
  EXPECT_EQ(deactivations[0].client, c);
  EXPECT_EQ(deactivations[0].program, "/usr/sbin/dorv/bin/stopqel");
  EXPECT_EQ(deactivations[0].flag, "EXPEL");
}

TEST_F(LeaveTest, NPhaseExpelSparesTheExpelledFromVoting) {
  // The expelled member is a, the leader; its place in the group gives it no vote here.
  ASSERT_EQ(expel(b, {pid(1)}, HA_GS_N_PHASE, 2), HA_GS_OK);
  EXPECT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_VOTE_NOT_EXPECTED);
  // Two CONTINUE votes close phase 1. The program is due in phase 2, so it runs at this point,
  // before the expel is decided.
  ASSERT_EQ(vote(b, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  ASSERT_EQ(vote(c, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  EXPECT_EQ(deactivations.size(), 1u) << "run when phase 2 begins";
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ASSERT_EQ(vote(c, HA_GS_VOTE_APPROVE), HA_GS_OK);
  EXPECT_EQ(machine.members(2, "VEK.Ombrel"), (ha_gs_membership_t{pid(2), pid(3)}));
}

TEST_F(LeaveTest, ExpelRequestsAreChecked) {
  // The last two cases are the less plain ones: a one-phase expel has no phase 2 to deactivate in,
  // and a, which sends the requests, may not name itself.
  struct Case {
    std::vector<ha_gs_provider_t> who;
    ha_gs_num_phases_t phases;
    uint32_t deactivatePhase;
    int32_t rc;
  } cases[] = {
      {{}, HA_GS_ONE_PHASE, 1, HA_GS_BAD_PARAMETER},
      {{ha_gs_make_provider(9, 9)}, HA_GS_ONE_PHASE, 1, HA_GS_UNKNOWN_PROVIDER},
      {{pid(2), pid(2)}, HA_GS_ONE_PHASE, 1, HA_GS_PROVIDER_APPEARS_TWICE},
      {{pid(2)}, HA_GS_ONE_PHASE, 2, HA_GS_INVALID_DEACTIVATE_PHASE},
      {{pid(1)}, HA_GS_ONE_PHASE, 1, HA_GS_BAD_PARAMETER},
  };
  for (const Case &k : cases) EXPECT_EQ(expel(a, k.who, k.phases, k.deactivatePhase), k.rc);
  // A refused request must leave nothing running that would hold up later ones.
  EXPECT_FALSE(machine.protocolRunning(1, "VEK.Ombrel"));
}

TEST_F(LeaveTest, ARestartedProcessJoinsWhileItsFailureLeaveRuns) {
  machine.disconnect(c);
  pump();
  // The new process is on the same node and so claims the provider number pid(3), which the failed
  // copy still holds until its leave is approved.
  ClientId again = client(3);
  ASSERT_EQ(join(again), HA_GS_OK) << "held, not refused";
  EXPECT_TRUE(take(again).empty());
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The second vote ends the leave, which frees the number and lets the held join start.
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ha_gs_notification_t n = one(again);
  EXPECT_EQ(n.gs_request_type, HA_GS_JOIN);
  EXPECT_EQ(n.gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
  for (ClientId id : {a, b, again}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The restarted member comes back at the end, as any joiner does.
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), (ha_gs_membership_t{pid(1), pid(2), pid(3)}));
}

// However the survivors vote, the failed member leaves, and its restarted process joins once.
struct OverruledVotes {
  const char *what;
  std::vector<std::pair<ha_gs_vote_value_t, ha_gs_vote_value_t>> phases;  // a's and b's votes; NULL: silent
  // The summary code expected on the approval. It keeps the reasons that would otherwise have
  // rejected the leave, joined with OR, and is 0 when there was none.
  uint32_t summary;
};

// GoogleTest finds this by the parameter's namespace and prints the name of a case instead of its
// bytes.
void PrintTo(const OverruledVotes &v, std::ostream *out) { *out << v.what; }

class FailureLeaveTest : public ThreeMembers, public ::testing::WithParamInterface<OverruledVotes> {};

TEST_P(FailureLeaveTest, RemovesTheFailedMemberWhateverTheVotes) {
  machine.disconnect(c);
  pump();
  ClientId again = client(3);
  ASSERT_EQ(join(again), HA_GS_OK) << "held until the failed copy left";
  bool late = false;
  // Each entry is one phase. With CONTINUE and REJECT in phase 1, the protocol goes on to phase 2
  // instead of ending, since the votes of the second entry are accepted.
  for (auto [va, vb] : GetParam().phases) {
    if (va != HA_GS_NULL_VOTE) {
      ASSERT_EQ(vote(a, va), HA_GS_OK);
    }
    if (vb != HA_GS_NULL_VOTE) {
      ASSERT_EQ(vote(b, vb), HA_GS_OK);
    }
    // A silent voter leaves the phase open, even when the other has voted REJECT, so the clock
    // must be moved to end it.
    late = late || va == HA_GS_NULL_VOTE || vb == HA_GS_NULL_VOTE;
  }
  if (late) advance(std::chrono::seconds(180));
  std::vector<ha_gs_notification_t> got = take(a);
  // Skips phases and announcements to reach the first outcome, which is the leave's. The held join
  // begins after it, so the last entry would be the wrong one to check.
  auto outcome = std::find_if(got.begin(), got.end(), [](const ha_gs_notification_t &n) {
    return n.gs_notification_type != HA_GS_N_PHASE_NOTIFICATION && n.gs_notification_type != HA_GS_ANNOUNCEMENT_NOTIFICATION;
  });
  ASSERT_NE(outcome, got.end()) << GetParam().what;
  EXPECT_EQ(outcome->gs_notification_type, HA_GS_APPROVED_NOTIFICATION) << GetParam().what;
  EXPECT_EQ(outcome->gs_request_type, HA_GS_FAILURE_LEAVE);
  EXPECT_EQ(outcome->gs_summary_code, GetParam().summary) << GetParam().what;
  EXPECT_EQ(outcome->gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
  // Having been late or overruled in the leave does not cost a member its vote in the next
  // protocol.
  for (ClientId id : {a, b, again}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK) << "the held join runs";
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), (ha_gs_membership_t{pid(1), pid(2), pid(3)}));
}

// For "a REJECT, b late" the phase ends at its time limit with one explicit reject and one missing
// vote, so both summary codes are set, and the leave is still approved.
INSTANTIATE_TEST_SUITE_P(
    Votes, FailureLeaveTest,
    ::testing::Values(
        OverruledVotes{"a REJECT", {{HA_GS_VOTE_REJECT, HA_GS_VOTE_APPROVE}}, HA_GS_EXPLICIT_REJECT},
        OverruledVotes{"b late, default REJECT", {{HA_GS_VOTE_APPROVE, HA_GS_NULL_VOTE}}, HA_GS_TIME_LIMIT_EXCEEDED},
        OverruledVotes{"a REJECT, b late", {{HA_GS_VOTE_REJECT, HA_GS_NULL_VOTE}}, HA_GS_EXPLICIT_REJECT | HA_GS_TIME_LIMIT_EXCEEDED},
        OverruledVotes{"CONTINUE, then both REJECT",
                       {{HA_GS_VOTE_CONTINUE, HA_GS_VOTE_REJECT}, {HA_GS_VOTE_REJECT, HA_GS_VOTE_REJECT}},
                       HA_GS_EXPLICIT_REJECT},
        OverruledVotes{"both APPROVE", {{HA_GS_VOTE_APPROVE, HA_GS_VOTE_APPROVE}}, 0}));

TEST_F(LeaveTest, AGroupWhoseMembersAllFailEnds) {
  // A client that never joins, so it outlives the group and can ask about it.
  ClientId watcher = client(3);
  // All three fail before anything is pumped, so no survivor is left to vote on a leave, and the
  // group must end without one.
  for (ClientId id : {a, b, c}) machine.disconnect(id);
  pump();
  EXPECT_TRUE(machine.members(3, "VEK.Ombrel").empty());
  EXPECT_FALSE(machine.protocolRunning(3, "VEK.Ombrel"));
  EXPECT_EQ(subscribe(watcher, 5, "VEK.Ombrel", HA_GS_SUBSCRIBE_ALL), HA_GS_UNKNOWN_GROUP);
}

TEST_F(LeaveTest, AnExpelledMemberThatDiesLeavesWhateverTheExpelsOutcomeAndIsNotDeactivated) {
  // The program is due in phase 2, so c can fail in phase 1 before it runs.
  ASSERT_EQ(expel(a, {pid(3)}, HA_GS_N_PHASE, 2), HA_GS_OK);
  machine.disconnect(c);
  pump();
  ASSERT_EQ(vote(a, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  // Phase 2 begins with this vote. The program would run now, but its process no longer exists.
  ASSERT_EQ(vote(b, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  EXPECT_TRUE(deactivations.empty()) << "its process is gone";
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The expel is rejected, which alone would leave c in the group; its failure leave follows as a
  // protocol of its own.
  ASSERT_EQ(vote(b, HA_GS_VOTE_REJECT), HA_GS_OK);
  EXPECT_EQ(take(a).back().gs_request_type, HA_GS_FAILURE_LEAVE) << "the expel was rejected";
  ASSERT_EQ(vote(a, HA_GS_VOTE_REJECT), HA_GS_OK);
  // Rejecting the failure leave has no effect either, so c is out after two rejections.
  ASSERT_EQ(vote(b, HA_GS_VOTE_REJECT), HA_GS_OK);
  EXPECT_EQ(machine.members(1, "VEK.Ombrel"), (ha_gs_membership_t{pid(1), pid(2)}));
}

}  // namespace
}  // namespace dorv_gs::testing
