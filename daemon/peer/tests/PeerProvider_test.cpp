// The provider's proposal queue over in-process group services, dispatched on the test's
// thread: one protocol of this member at a time, votes first, collisions retried after a
// pause without the lock, a collided join resubmitted through the worker, and the refusals
// a member meets once it left the group for its daemon's stop.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "daemon/peer/Provider.h"
#include "daemon/peer/testing/PeerTestHost.h"
#include "platform/gs/GSController.h"
#include "platform/gs/LocalGroupServices.h"

using namespace dorv_gscl_V1;

namespace {

struct Seen {
  Protocol_t protocol;
  ha_gs_vote_value_t vote;
  bool hadProposal;
  std::vector<char> segment;
};

// A provider whose callbacks approve (or vote as told) and record what they saw.
class TestPeer : public Provider {
 public:
  TestPeer(GSController &c, uint32_t node, RecordingProviderHost &host) : Provider(c, attrFor(node), host) {}
  static Attr attrFor(uint32_t node) {
    Attr a;
    a.instNO = a.myID = node;
    return a;
  }
  using Provider::announcementCb;
  std::vector<Seen> seen;
  ha_gs_vote_value_t answer = HA_GS_VOTE_APPROVE;
  std::vector<Provider_RC> voteRefusals;

 protected:
  void JoinCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override { handle(n, std::move(p)); }
  void MessageCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override { handle(n, std::move(p)); }
  void StateCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override { handle(n, std::move(p)); }
  void LeaveCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override { handle(n, std::move(p)); }

 private:
  void handle(const GroupNotice &n, std::unique_ptr<Proposal> p) {
    seen.push_back({n.protocol, n.vote, p != nullptr, n.segment});
    if (n.vote != HA_GS_NULL_VOTE && n.vote != HA_GS_VOTE_CONTINUE) return;
    if (n.onePhase) return;
    if (!p) p = std::make_unique<Proposal>();
    p->clearState();
    p->setProtocol(VOTE_PROTOCOL);
    // A sender continues while its message has segments left to go with its votes.
    p->setVote(p->isMsg() && p->getMsg()->isMore() ? HA_GS_VOTE_CONTINUE : answer);
    if (!propose(p)) voteRefusals.push_back(p->getProviderRC());
  }
};

// Shows each request to the test's hook first, which may answer in group services' place.
class HookedTransport : public dorv_gs::ClientTransport {
 public:
  explicit HookedTransport(std::unique_ptr<dorv_gs::ClientTransport> inner) : inner_(std::move(inner)) {}
  dorv_gs::Reply call(const dorv_gs::Request &r) override {
    if (std::optional<dorv_gs::Reply> answer = hook ? hook(r) : std::nullopt) return *answer;
    return inner_->call(r);
  }
  bool receive(ha_gs_notification_t &out) override { return inner_->receive(out); }
  void close() override { inner_->close(); }
  std::function<std::optional<dorv_gs::Reply>(const dorv_gs::Request &)> hook;

 private:
  std::unique_ptr<dorv_gs::ClientTransport> inner_;
};

class ProviderTest : public ::testing::Test {
 protected:
  struct Peer {
    std::unique_ptr<GSController> controller;
    RecordingProviderHost host;
    std::unique_ptr<TestPeer> provider;
  };

  Peer &peer(uint32_t node, std::unique_ptr<dorv_gs::ClientTransport> transport = nullptr) {
    auto p = std::make_unique<Peer>();
    p->controller = std::make_unique<GSController>(0x3000f, transport ? std::move(transport) : services.connect(node));
    EXPECT_EQ(p->controller->initialize(), HA_GS_OK);
    p->provider = std::make_unique<TestPeer>(*p->controller, node, p->host);
    peers.push_back(std::move(p));
    return *peers.back();
  }
  static void dispatch(Peer &p, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(p.controller->dispatch(HA_GS_BLOCKING), HA_GS_OK);
  }
  static bool propose(Peer &p, std::unique_ptr<Proposal> proposal) { return p.provider->propose(proposal); }
  static std::unique_ptr<Proposal> message(uint32_t sender, size_t bytes) {
    std::vector<char> data(bytes, 'x');
    auto p = std::make_unique<Proposal>(MESSAGE_PROTOCOL);
    p->setMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(SENDDELTAS_MSGID, 1, sender), data.data(),
                                        static_cast<int32_t>(data.size())));
    return p;
  }
  // Joins a peer into the group made of `members`, dispatching until everyone saw the end.
  void joinInto(Peer &joiner, const std::vector<Peer *> &members) {
    ASSERT_TRUE(propose(joiner, std::make_unique<Proposal>(JOIN_PROTOCOL)));
    for (Peer *m : members) dispatch(*m);  // phase 1, each votes
    dispatch(joiner, 2);                   // phase 1 and the approval
    for (Peer *m : members) dispatch(*m);  // the approval
  }

  void TearDown() override {
    for (auto &p : peers) p->provider.reset();
  }

  dorv_gs::LocalGroupServices services;
  std::vector<std::unique_ptr<Peer>> peers;
};

TEST_F(ProviderTest, FirstMemberJoinsAndIsTheLeader) {
  Peer &a = peer(1);
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  dispatch(a, 2);
  ASSERT_EQ(a.provider->seen.size(), 2u);
  EXPECT_EQ(a.provider->seen[0].protocol, JOIN_PROTOCOL);
  EXPECT_EQ(a.provider->seen[0].vote, HA_GS_NULL_VOTE);
  EXPECT_TRUE(a.provider->seen[0].hadProposal) << "the join belongs to its own proposal";
  EXPECT_EQ(a.provider->seen[1].vote, HA_GS_VOTE_APPROVE);
  EXPECT_TRUE(a.provider->isJoined());
  EXPECT_EQ(a.provider->getGrpLdr(), 1u);
  EXPECT_EQ(a.provider->getMemberCt(), 1);
  EXPECT_EQ(a.provider->queuedCount(), 0u);
  EXPECT_EQ(a.provider->inProtocolCount(), 0);
}

TEST_F(ProviderTest, VoteWithoutAProtocolIsRefused) {
  Peer &a = peer(1);
  auto vote = std::make_unique<Proposal>(VOTE_PROTOCOL);
  vote->setVote(HA_GS_VOTE_APPROVE);
  std::unique_ptr<Proposal> held = std::move(vote);
  EXPECT_FALSE(a.provider->propose(held));
  ASSERT_TRUE(held) << "a refused proposal is handed back";
  EXPECT_EQ(held->getProviderRC(), VOTE_INVALID_RC);
  auto msg = message(1, 10);
  EXPECT_FALSE(a.provider->propose(msg)) << "not joined";
  EXPECT_EQ(msg->getProviderRC(), NOT_CONNECTED_RC);
}

TEST_F(ProviderTest, MessageWaitsBehindAProtocolInFlightAndVotesGoFirst) {
  Peer &a = peer(1);
  Peer &b = peer(2);
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  dispatch(a, 2);
  joinInto(b, {&a});
  ASSERT_TRUE(b.provider->isJoined());

  // A sends a two-segment message; B's own message waits while A's protocol runs.
  ASSERT_TRUE(propose(a, message(1, 3000)));
  dispatch(b);  // phase 1 of A's message: B votes, the vote goes first
  ASSERT_TRUE(propose(b, message(2, 10)));
  EXPECT_EQ(b.provider->queuedCount(), 2u) << "B's vote at the front, its message behind";
  dispatch(a);  // phase 1: A continues with its second segment
  dispatch(b);  // phase 2: B gets A's second segment
  EXPECT_EQ(b.provider->seen.back().segment.size(), 3000u - 2004u + 44u);
  dispatch(a);  // phase 2
  dispatch(a);  // approval
  dispatch(b);  // approval: B's waiting message is sent now
  EXPECT_TRUE(b.provider->voteRefusals.empty());
  EXPECT_EQ(b.provider->queuedCount(), 1u);
  dispatch(a);  // phase 1 of B's message reaches A
  EXPECT_EQ(a.provider->seen.back().protocol, MESSAGE_PROTOCOL);
  MsgHdr_t h;
  ASSERT_GE(a.provider->seen.back().segment.size(), sizeof h);
  std::memcpy(&h, a.provider->seen.back().segment.data(), sizeof h);
  EXPECT_EQ(h.senderID, 2u);
  EXPECT_EQ(h.SegNumber, 1u);
}

TEST_F(ProviderTest, CollisionPausesWithoutTheLockAndResendsFromTheFirstSegment) {
  Peer &a = peer(1);
  Peer &b = peer(2);
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  dispatch(a, 2);
  joinInto(b, {&a});

  ASSERT_TRUE(propose(a, message(1, 10)));
  size_t queuedDuringPause = 0;
  b.host.onPause = [&] { queuedDuringPause = b.provider->queuedCount(); };  // would block under the lock
  // B has not seen A's protocol yet: group services answers COLLIDE.
  ASSERT_TRUE(propose(b, message(2, 3000)));
  EXPECT_EQ(b.host.pauses, std::vector<int>{2});
  EXPECT_EQ(queuedDuringPause, 1u);
  EXPECT_EQ(b.provider->queuedCount(), 1u) << "the collided proposal stays at the front";
  EXPECT_EQ(b.provider->inProtocolCount(), 0);
  EXPECT_EQ(b.host.startProtocolOrders, 0) << "a member's retry waits for the next protocol end";
  dispatch(b);  // phase 1 of A's message: B votes
  dispatch(a, 2);  // A's phase 1, approval
  dispatch(b);  // approval: B resends its message
  dispatch(a);  // phase 1 of B's message
  MsgHdr_t h;
  ASSERT_GE(a.provider->seen.back().segment.size(), sizeof h);
  std::memcpy(&h, a.provider->seen.back().segment.data(), sizeof h);
  EXPECT_EQ(h.SegNumber, 1u) << "rewound before the retry";
  EXPECT_EQ(h.senderID, 2u);
}

TEST_F(ProviderTest, CollidedJoinIsResubmittedByTheWorker) {
  auto transport = std::make_unique<HookedTransport>(services.connect(1));
  int collideJoins = 1;
  transport->hook = [&](const dorv_gs::Request &r) -> std::optional<dorv_gs::Reply> {
    if (r.kind != dorv_gs::RequestKind::Join || collideJoins == 0) return std::nullopt;
    --collideJoins;
    return dorv_gs::Reply{HA_GS_COLLIDE, 0};
  };
  Peer &a = peer(1, std::move(transport));
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  EXPECT_EQ(a.host.pauses, std::vector<int>{2});
  EXPECT_EQ(a.host.startProtocolOrders, 1);
  EXPECT_FALSE(a.provider->isJoined());
  a.provider->doNextProtocol();  // the worker's START_QUEUED_PROTOCOL
  dispatch(a, 2);
  EXPECT_TRUE(a.provider->isJoined());
  EXPECT_TRUE(a.host.dies.empty());
}

// The daemon's stop takes B out of the group while B votes in A's protocol: group services
// refuses the vote, which stops nothing. The same refusal of a member still in the group
// (A's own vote) stops its daemon.
TEST_F(ProviderTest, AVoteRefusedAfterTheMemberLeftForItsStopStopsNothing) {
  auto hooked = [&](uint32_t node) {
    auto transport = std::make_unique<HookedTransport>(services.connect(node));
    HookedTransport *raw = transport.get();
    return std::make_pair(std::ref(peer(node, std::move(transport))), raw);
  };
  auto [a, aServices] = hooked(1);
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  dispatch(a, 2);
  auto [b, bServices] = hooked(2);
  joinInto(b, {&a});
  ASSERT_TRUE(propose(a, message(1, 10)));

  bool stopped = false;
  Provider &bProvider = *b.provider;
  bServices->hook = [&](const dorv_gs::Request &r) -> std::optional<dorv_gs::Reply> {
    if (r.kind == dorv_gs::RequestKind::Vote && !std::exchange(stopped, true)) bProvider.leaveForStop();
    return std::nullopt;
  };
  dispatch(b);  // phase 1 of A's message: B votes as its stop comes
  ASSERT_TRUE(stopped);
  EXPECT_EQ(b.provider->voteRefusals, std::vector<Provider_RC>{NOT_CONNECTED_RC});
  EXPECT_TRUE(b.host.dies.empty());

  aServices->hook = [](const dorv_gs::Request &r) -> std::optional<dorv_gs::Reply> {
    if (r.kind != dorv_gs::RequestKind::Vote) return std::nullopt;
    return dorv_gs::Reply{HA_GS_VOTE_NOT_EXPECTED, 0};
  };
  dispatch(a);  // phase 1: A's own vote
  EXPECT_EQ(a.host.dies, std::vector<int>{5});
}

TEST_F(ProviderTest, ResponsivenessAnnouncements) {
  Peer &a = peer(1);
  ASSERT_TRUE(propose(a, std::make_unique<Proposal>(JOIN_PROTOCOL)));
  dispatch(a, 2);
  ha_gs_announcement_notification_t n;
  n.gs_notification_type = HA_GS_ANNOUNCEMENT_NOTIFICATION;
  n.gs_summary_code = HA_GS_RESPONSIVENESS_NO_RESPONSE;
  n.gs_listed = {ha_gs_make_provider(5, 5)};
  a.provider->announcementCb(n);
  EXPECT_EQ(a.provider->queuedCount(), 0u) << "a listed node that is no member is not expelled";
  n.gs_listed = {ha_gs_make_provider(1, 1)};
  a.provider->announcementCb(n);
  EXPECT_EQ(a.host.sysLogs, std::vector<int>{15});
  EXPECT_EQ(a.host.dies, std::vector<int>{4});
  n.gs_summary_code = HA_GS_GROUP_DISSOLVED;
  a.provider->announcementCb(n);
  EXPECT_EQ(a.host.exits, std::vector<int>{255});
}

}  // namespace
