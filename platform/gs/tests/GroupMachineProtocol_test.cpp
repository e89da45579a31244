// Protocols of members: collide, one-phase approvals, n-phase votes with messages and
// state values, and the time limit with its default vote and announcement.
#include "platform/gs/tests/MachineFixture.h"

namespace dorv_gs::testing {
namespace {

class ProtocolTest : public ThreeMembers {
 protected:
  std::vector<ClientId> all() const { return {a, b, c}; }
};

TEST_F(ProtocolTest, OneProtocolAtATime) {
  // An n-phase message stays open until every member has voted, which gives the requests below
  // something to collide with. One-phase requests are refused too, though they need no votes
  // themselves.
  ASSERT_EQ(sendMessage(a, "first", HA_GS_N_PHASE), HA_GS_OK);
  EXPECT_EQ(sendMessage(b, "second", HA_GS_N_PHASE), HA_GS_COLLIDE);
  EXPECT_EQ(changeState(c, "s", HA_GS_ONE_PHASE), HA_GS_COLLIDE);
  EXPECT_EQ(leave(c, HA_GS_ONE_PHASE), HA_GS_COLLIDE);
  EXPECT_EQ(expel(c, {pid(1)}, HA_GS_ONE_PHASE, 0), HA_GS_COLLIDE);
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  EXPECT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_VOTE_NOT_EXPECTED) << "one vote per phase";
  // A refused null vote does not use up a's turn: the approval on the next line is still accepted.
  EXPECT_EQ(vote(a, HA_GS_NULL_VOTE), HA_GS_BAD_PARAMETER);
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The last of three approvals ends the protocol in its first phase, so c's next vote finds
  // nothing to vote on.
  ASSERT_EQ(vote(c, HA_GS_VOTE_APPROVE), HA_GS_OK);
  EXPECT_EQ(vote(c, HA_GS_VOTE_APPROVE), HA_GS_VOTE_NOT_EXPECTED) << "no protocol runs";
  // The proposal that collided before is accepted now; a collision is not queued, the proposer has
  // to send it again.
  EXPECT_EQ(sendMessage(b, "second", HA_GS_ONE_PHASE), HA_GS_OK);
}

TEST_F(ProtocolTest, OnePhaseProposalsAreApprovedAtOnce) {
  ASSERT_EQ(changeState(b, "state-60", HA_GS_ONE_PHASE), HA_GS_OK);
  // The proposer gets the same notification as the others, and it is the only one: a one-phase
  // change has no voting round before its approval.
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
    EXPECT_EQ(n.gs_request_type, HA_GS_STATE_VALUE_CHANGE);
    EXPECT_EQ(n.gs_proposer, pid(2));
    // Masks out the two state bits and requires both; other bits may be set without failing the
    // test.
    EXPECT_EQ(n.gs_whats_changed & (HA_GS_UPDATED_STATE_VALUE | HA_GS_PROPOSED_STATE_VALUE),
              HA_GS_UPDATED_STATE_VALUE | HA_GS_PROPOSED_STATE_VALUE);
    EXPECT_EQ(n.gs_current_state, bytes("state-60"));
  }
  ASSERT_EQ(sendMessage(a, std::string(2048, 'm'), HA_GS_ONE_PHASE), HA_GS_OK);
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_request_type, HA_GS_PROVIDER_MESSAGE);
    EXPECT_TRUE(n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE);
    EXPECT_EQ(n.gs_message.size(), 2048u);
    // Approving a message must not claim a new state, even though the group already has one from
    // the change above.
    EXPECT_FALSE(n.gs_whats_changed & HA_GS_UPDATED_STATE_VALUE);
  }
  // Both limits are inclusive: 2048 bytes of message pass and 2049 do not, 256 bytes of state pass
  // and 257 do not. The refused requests start no protocol, or the last change would collide.
  EXPECT_EQ(sendMessage(a, std::string(2049, 'm'), HA_GS_ONE_PHASE), HA_GS_BAD_PARAMETER);
  EXPECT_EQ(changeState(a, std::string(257, 's'), HA_GS_ONE_PHASE), HA_GS_BAD_PARAMETER);
  EXPECT_EQ(changeState(a, std::string(256, 's'), HA_GS_ONE_PHASE), HA_GS_OK);
}

TEST_F(ProtocolTest, OneMessageAndTheLatestStateTravelPerNotification) {
  ASSERT_EQ(sendMessage(c, "segment-1", HA_GS_N_PHASE), HA_GS_OK);
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_phase_number, 1u);
    EXPECT_EQ(n.gs_message, bytes("segment-1"));
  }
  // Phase 1: b and c both attach a message and a state; b is older, so b's travel.
  ASSERT_EQ(vote(c, HA_GS_VOTE_CONTINUE, "state-c", "segment-c"), HA_GS_OK);
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // The vote of b closes the phase although c voted first, so age and not arrival picks the
  // message and state. Two votes to continue outweigh a's approval and open phase 2.
  ASSERT_EQ(vote(b, HA_GS_VOTE_CONTINUE, "state-b", "segment-b"), HA_GS_OK);
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_notification_type, HA_GS_N_PHASE_NOTIFICATION);
    EXPECT_EQ(n.gs_phase_number, 2u);
    EXPECT_EQ(n.gs_message, bytes("segment-b"));
    EXPECT_EQ(n.gs_proposed_state, bytes("state-b"));
  }
  // Phase 2 carries no message; the proposed state stays the latest one.
  for (ClientId id : all()) ASSERT_EQ(vote(id, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_phase_number, 3u);
    EXPECT_FALSE(n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE);
    // Messages last for one notification, while a proposed state is carried along until a later
    // vote replaces it or the protocol ends.
    EXPECT_EQ(n.gs_proposed_state, bytes("state-b"));
  }
  // Phase 3: a later state replaces it and becomes the group's state at approval.
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE, "state-a3"), HA_GS_OK);
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  // This vote completes phase 3 with approvals only. Its message has no further phase to travel
  // in, so it goes out with the approval itself.
  ASSERT_EQ(vote(c, HA_GS_VOTE_APPROVE, "", "last-word"), HA_GS_OK);
  for (ClientId id : all()) {
    ha_gs_notification_t n = one(id);
    EXPECT_EQ(n.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
    EXPECT_EQ(n.gs_proposed_state, bytes("state-a3"));
    EXPECT_TRUE(n.gs_whats_changed & HA_GS_UPDATED_STATE_VALUE);
    EXPECT_EQ(n.gs_current_state, bytes("state-a3"));
    EXPECT_EQ(n.gs_message, bytes("last-word"));
  }
}

TEST_F(ProtocolTest, AnyRejectRejectsAndKeepsTheState) {
  ASSERT_EQ(changeState(a, "old", HA_GS_ONE_PHASE), HA_GS_OK);
  for (ClientId id : all()) take(id);
  ASSERT_EQ(changeState(a, "new", HA_GS_N_PHASE), HA_GS_OK);
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ASSERT_EQ(vote(b, HA_GS_VOTE_REJECT), HA_GS_OK);
  // The vote of c is still accepted after b's reject, because the phase is settled when all three
  // have voted. The reject then wins over both the approval and the wish to continue.
  ASSERT_EQ(vote(c, HA_GS_VOTE_CONTINUE), HA_GS_OK);
  for (ClientId id : all()) {
    // Each inbox holds the proposal of phase 1 and then the outcome, so only the last notification
    // is examined.
    ha_gs_notification_t n = take(id).back();
    EXPECT_EQ(n.gs_notification_type, HA_GS_REJECTED_NOTIFICATION);
    EXPECT_EQ(n.gs_summary_code, HA_GS_EXPLICIT_REJECT);
    EXPECT_EQ(n.gs_current_state, bytes("old"));
  }
}

TEST_F(ProtocolTest, TimeLimitCountsMissingVotesAsTheDefaultAndAnnouncesTheLate) {
  ASSERT_EQ(sendMessage(a, "m", HA_GS_N_PHASE, 10), HA_GS_OK);
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  for (ClientId id : all()) take(id);
  // The clock has not moved yet, so the limit of 10 seconds gives a deadline of 10000
  // milliseconds.
  EXPECT_EQ(machine.nextDeadline(), Millis(10000));
  advance(std::chrono::seconds(9));
  EXPECT_TRUE(take(a).empty());
  // 9 + 1 seconds lands exactly on the deadline, and that is enough: the limit has passed when the
  // time is reached, not only beyond it.
  advance(std::chrono::seconds(1));
  for (ClientId id : all()) {
    std::vector<ha_gs_notification_t> got = take(id);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].gs_notification_type, HA_GS_ANNOUNCEMENT_NOTIFICATION);
    EXPECT_EQ(got[0].gs_summary_code, HA_GS_TIME_LIMIT_EXCEEDED);
    // Only b and c are late; a voted in time. Their missing votes count as the group's default, a
    // reject, but the summary code still names the time limit as the cause.
    EXPECT_EQ(got[0].gs_listed, (ha_gs_membership_t{pid(2), pid(3)}));
    EXPECT_EQ(got[1].gs_notification_type, HA_GS_REJECTED_NOTIFICATION);
    EXPECT_EQ(got[1].gs_summary_code, HA_GS_TIME_LIMIT_EXCEEDED) << "not an explicit reject";
  }
  EXPECT_FALSE(machine.protocolRunning(1, "VEK.Ombrel"));
}

using DefaultVoteTest = MachineFixture;

// Starts from the bare fixture, since the group of ThreeMembers has a rejecting default. Here a
// stays silent on b's join, and its missing vote counts as an approval.
TEST_F(DefaultVoteTest, AnApprovingDefaultApprovesAfterTheTimeLimit) {
  ClientId a = client(1), b = client(2);
  ha_gs_group_attributes_t approving = groupAttributes("Lenient", HA_GS_VOTE_APPROVE);
  ASSERT_EQ(join(a, approving), HA_GS_OK);
  ASSERT_EQ(vote(a, HA_GS_VOTE_APPROVE), HA_GS_OK);
  ASSERT_EQ(join(b, approving), HA_GS_OK);
  // The joining client votes on its own join as well, so a is the only one missing when the limit
  // runs out.
  ASSERT_EQ(vote(b, HA_GS_VOTE_APPROVE), HA_GS_OK);
  take(a);
  // Matches the 180 seconds groupAttributes sets; the join brings no limit of its own.
  advance(std::chrono::seconds(180));
  std::vector<ha_gs_notification_t> got = take(a);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].gs_listed, ha_gs_membership_t{pid(1)});
  EXPECT_EQ(got[1].gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
  EXPECT_EQ(got[1].gs_current_membership, (ha_gs_membership_t{pid(1), pid(2)}));
}

TEST_F(ProtocolTest, UnansweredPingsAreAnnouncedAndALateAnswerToo) {
  // Built by hand because client() sets no responsiveness. It must therefore also advance
  // nextClient and fill nodeOf, as client() does.
  ClientId d = nextClient++;
  ASSERT_TRUE(machine.connect(d, 3));
  Request init;
  init.kind = RequestKind::Initialize;
  init.responsiveness = {HA_GS_PING_RESPONSIVENESS, 300, 180, 0};
  ASSERT_EQ(send(d, init).rc, HA_GS_OK);
  nodeOf[d] = 3;
  Request j;
  j.kind = RequestKind::Join;
  j.handle = 1;
  // Node 3 already has c as instance 3. A different instance gives d its own provider id on the
  // same node.
  j.instance = 7;
  j.attributes = groupAttributes();
  ASSERT_EQ(send(d, j).rc, HA_GS_OK);
  for (ClientId id : {a, b, c, d}) ASSERT_EQ(vote(id, HA_GS_VOTE_APPROVE), HA_GS_OK);
  for (ClientId id : {a, b, c, d}) take(id);

  // The ping goes out after the interval of 300 seconds, and a further 180 without an answer make
  // d unresponsive, at 480 seconds in all.
  advance(std::chrono::seconds(300));
  ha_gs_notification_t ping = one(d);
  EXPECT_EQ(ping.gs_notification_type, HA_GS_RESPONSIVENESS_NOTIFICATION);
  advance(std::chrono::seconds(180));
  ha_gs_notification_t sick = one(a);
  EXPECT_EQ(sick.gs_summary_code, HA_GS_RESPONSIVENESS_NO_RESPONSE);
  EXPECT_EQ(sick.gs_listed, ha_gs_membership_t{ha_gs_make_provider(3, 7)});
  EXPECT_EQ(machine.members(1, "VEK.Ombrel").size(), 4u) << "never expelled by group services itself";
  // d is told as well: it remains a full member and can still answer.
  for (ClientId id : {b, c, d}) EXPECT_EQ(one(id).gs_summary_code, HA_GS_RESPONSIVENESS_NO_RESPONSE);

  Request answer;
  answer.kind = RequestKind::PingAnswer;
  // The sequence number ties the answer to its ping. It comes after the silence was announced, so
  // the members are told that d responds again.
  answer.ping_sequence = ping.gs_ping_sequence;
  ASSERT_EQ(send(d, answer).rc, HA_GS_OK);
  EXPECT_EQ(one(b).gs_summary_code, HA_GS_RESPONSIVENESS_RESPONSE);
}

}  // namespace
}  // namespace dorv_gs::testing
