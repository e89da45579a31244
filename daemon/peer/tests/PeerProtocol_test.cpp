// The peer protocol of one daemon over in-process group services, with a scripted second
// member: founding the group and becoming master, configuration, replicated updates that
// commit or abort, hostile segments and request bodies, unknown message kinds, and the
// refused vote of a daemon that left the group for its stop.
#include <gtest/gtest.h>

#include <cstring>

#include "daemon/peer/testing/PeerDaemon.h"

using namespace dorv_gscl_V1;
using namespace dorv_registry_test;
using namespace peer_test;

namespace {

class PeerProtocolTest : public ::testing::Test {
 protected:
  PeerProtocolTest() : a(services, folder.file("a.db")) { gDORVActiveVersion = 0x02040104; }

  void found() {
    a.protocol.Join();
    a.dispatch(2);  // phase 1 and the approval of the founder's join
  }
  // Node 2 joins the group of A.
  void makeSecond() {
    bPeer = std::make_unique<Peer>(services, 2);
    b = bPeer->member.get();
  }
  void secondJoins() {
    makeSecond();
    ASSERT_EQ(b->joinGroup(), HA_GS_OK);
    a.dispatch();  // phase 1: A votes
    dispatchB(2);  // phase 1, approval
    a.dispatch();  // approval
  }
  void dispatchB(int times = 1) {
    bPeer->dispatch(times);
  }
  int32_t bSends(const std::vector<char> &seg) {
    ha_gs_provider_message_t m{static_cast<int32_t>(seg.size()), const_cast<char *>(seg.data())};
    return b->send_message(m, HA_GS_N_PHASE, 180);
  }
  void TearDown() override {
    bPeer.reset();
    gInConfig = false;
    gReplicateIsNeeded = false;
    gActiveTOLVA_VN = TOLVA_R11_VN;
  }

  TempFolder folder;
  dorv_gs::LocalGroupServices services;
  Daemon a;
  std::unique_ptr<Peer> bPeer;
  ScriptedPeer *b = nullptr;
};

TEST_F(PeerProtocolTest, FounderBecomesMasterAndEntersConfiguration) {
  found();
  EXPECT_TRUE(a.tolva.isJoined());
  EXPECT_TRUE(a.tolva.isMaster());
  EXPECT_EQ(a.tolva.getMasterNodeNum(), 1u);
  EXPECT_TRUE(a.host.hasSysLog(7));
  EXPECT_EQ(gActiveTOLVA_VN.load(), 0x01020007u) << "a new cluster takes the initial active version";
  EXPECT_TRUE(gReplicateIsNeeded);
  EXPECT_TRUE(a.protocol.inClusterDecided()) << "alone in the cluster: no settle-down time";
  EXPECT_EQ(a.host.runWork(), std::vector<int>{START_CONFIG});
  EXPECT_TRUE(a.tolva.role().snapshot().inCluster);
  EXPECT_EQ(a.host.rccpInits, 1);
  EXPECT_EQ(a.host.verifications, 1);
  a.protocol.doWork(START_CONFIG);
  EXPECT_EQ(a.host.verifications, 1) << "configuration starts once";

  a.protocol.inConfig();  // the verification is complete
  EXPECT_TRUE(a.tolva.isInConfig());
  EXPECT_EQ(a.host.avnWrites, 1);
  a.dispatch();  // the one-phase state protocol
  EXPECT_EQ(a.host.engineStarts, std::vector<bool>{true});
  EXPECT_TRUE(gInConfig);
  gReplicateIsNeeded = false;
}

TEST_F(PeerProtocolTest, ReplicatedUpdateCommitsOnEveryVoteAndAbortsOnAReject) {
  found();
  a.host.runWork();
  secondJoins();
  ASSERT_EQ(a.provider->getMemberCt(), 2);
  ASSERT_TRUE(a.tolva.nodeNum2nodeObj(2)) << "the joining member got its node";

  for (ha_gs_vote_value_t peerVote : {HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT}) {
    b->voteFor = [peerVote](const ha_gs_notification_t &) { return peerVote; };
    UpdObj upd(COMMAND_UPD, &a);
    ASSERT_EQ(a.upd.bgnUpdate(&upd), UPD_OWNED_RC);
    Values v;
    Values::row(v, peerVote, "web", 1);
    const zv_resource_handle_t h = handle(peerVote);
    a.reg.updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
    ASSERT_EQ(a.upd.endUpdate(&upd), UPD_QUEUED_RC);
    a.dispatch();  // phase 1: A applies its own update and approves with its applied version
    dispatchB(2);  // phase 1 (B votes), the end
    a.dispatch();  // the end: commit or abort
    EXPECT_EQ(upd.getRC(), peerVote == HA_GS_VOTE_APPROVE ? UPD_SUCCESSFUL_RC : UPD_FAILED_RC);
    EXPECT_EQ(a.reg.updater.getCommittedVersion(), 1u);
    EXPECT_EQ(a.tolva.role().snapshot().ourCVN, 1u);
    // A rejected update's command is cancelled with it.
    EXPECT_EQ(a.upd.CMDComplete(&upd), peerVote == HA_GS_VOTE_APPROVE ? UPD_SUCCESSFUL_RC : UPD_INVALID_RC);
    a.host.work.clear();
  }
  ASSERT_GE(b->seen.size(), 2u);
  const ha_gs_notification_t &approval = b->seen[b->seen.size() - 3];
  ASSERT_EQ(approval.gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
  State s;
  readState(approval.gs_current_state.data(), static_cast<int32_t>(approval.gs_current_state.size()), s);
  EXPECT_EQ(s.CVN, 1u) << "the sender's applied version is the group's";
}

TEST_F(PeerProtocolTest, HostileSegmentsAreAnsweredWithReject) {
  found();
  a.host.runWork();
  secondJoins();
  std::vector<char> tooShort = segment(SENDDELTAS_MSGID, 2, "");
  tooShort.resize(30);
  const std::vector<char> sequences[] = {tooShort, segment(SENDDELTAS_MSGID, 2, "data", 2),
                                         segment(SENDCONFIG_MSGID, 2, "x", 1, gMaxPeerMsgSize)};
  for (const std::vector<char> &seg : sequences) {
    ASSERT_EQ(bSends(seg), HA_GS_OK);
    a.dispatch();  // phase 1: A refuses the segment
    dispatchB(2);
    a.dispatch();
    EXPECT_EQ(b->seen.back().gs_notification_type, HA_GS_REJECTED_NOTIFICATION);
  }
  EXPECT_TRUE(a.host.record.traced("segment refused"));
  EXPECT_TRUE(a.host.record.dies.empty());
  EXPECT_EQ(a.reg.updater.getCommittedVersion(), 0u);
}

TEST_F(PeerProtocolTest, RequestBodiesAreCheckedOnlyTheMastersAreAppliedAndUnknownKindsAnswered) {
  found();
  a.host.runWork();
  secondJoins();
  std::string good(20 + 4 + 4 + 16, '\0');
  const uint32_t sourceLength = 8;
  good.append(reinterpret_cast<const char *>(&sourceLength), 4).append("UNKNOWN", 8);
  const uint32_t nodes = 0;
  good.append(reinterpret_cast<const char *>(&nodes), 4).append(10, '\0');
  const std::string tooShort(12, 'x');
  for (const std::string &body : {tooShort, good}) {
    ASSERT_EQ(bSends(segment(SENDREQ_MSGID, 2, body)), HA_GS_OK);
    a.dispatch();  // A approves the complete request with the request bit
    dispatchB(2);
    a.dispatch();  // approval: B is not the master, nothing is applied
  }
  EXPECT_TRUE(a.host.requests.empty()) << "a member that is not the master submits nothing";
  EXPECT_EQ(a.host.notApplied, (std::vector<std::string>{tooShort, good}));
  EXPECT_TRUE(a.host.record.traced("sent by node 2, the master is node 1"));
  a.host.notApplied.clear();

  for (const std::string &body : {tooShort, good}) {
    a.protocol.sendMsg(std::make_unique<Message>(std::make_unique<MsgHdr>(SENDREQ_MSGID, 1, 1), body.data(),
                                                 static_cast<int32_t>(body.size())));
    a.dispatch();  // phase 1: A votes on its own request
    dispatchB(2);
    a.dispatch();  // approval: apply or refuse
  }
  EXPECT_EQ(a.host.requests, std::vector<std::string>{good}) << "the master's short body is refused";
  EXPECT_EQ(a.host.notApplied, std::vector<std::string>{tooShort});
  EXPECT_TRUE(a.host.record.traced("short or inconsistent"));

  ASSERT_EQ(bSends(segment(REPLACECONFIG_MSGID, 2, "")), HA_GS_OK);
  a.dispatch();  // A answers the unknown kind with INVALID_MSGID
  dispatchB(2);  // phase 1; B sees the answer in phase 2
  ASSERT_GE(b->seen.back().gs_message.size(), sizeof(MsgHdr_t));
  MsgHdr_t h;
  std::memcpy(&h, b->seen.back().gs_message.data(), sizeof h);
  EXPECT_EQ(h.MsgID, INVALID_MSGID);
  a.dispatch();  // phase 2: the master approves
  dispatchB();
  EXPECT_EQ(b->seen.back().gs_notification_type, HA_GS_APPROVED_NOTIFICATION);
}

// The daemon's stop takes it out of the group while B's message is on its way: the vote A
// then proposes is refused, which stops nothing.
TEST_F(PeerProtocolTest, AStoppingDaemonIsNotStoppedByTheRefusalOfItsVote) {
  found();
  a.host.runWork();
  secondJoins();
  ASSERT_EQ(bSends(segment(SENDREQ_MSGID, 2, std::string(12, 'x'))), HA_GS_OK);
  a.provider->leaveForStop();
  a.dispatch();  // phase 1 of B's message, queued before the goodbye
  EXPECT_TRUE(a.host.record.traced("TOLVA::proposeProtocol() refused: VOTE_PROTOCOL"));
  EXPECT_TRUE(a.host.record.dies.empty());
}

TEST_F(PeerProtocolTest, JoinerOfAGroupInConfigurationRequestsAndTakesItsConfiguration) {
  // B is the master of a group in configuration, at the version of its registry.
  Registry bRegistry(folder.file("b.db"));
  for (uint32_t serial : {1u, 2u, 3u}) {
    Values v;
    Values::row(v, serial, "b" + std::to_string(serial), 1);
    const zv_resource_handle_t h = handle(serial);
    bRegistry.updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
    bRegistry.updater.applyUpdates(bRegistry.updater.getUpdates());
    bRegistry.updater.commitUpdates();
    bRegistry.updater.clearUpdates();
  }
  const uint64_t groupCVN = bRegistry.updater.getCommittedVersion();
  ASSERT_EQ(groupCVN, 3u);
  makeSecond();
  ASSERT_EQ(b->joinGroup(), HA_GS_OK);
  dispatchB(2);
  State inConfig{};
  inConfig.len = sizeof inConfig;
  inConfig.CVN = groupCVN;
  inConfig.InConfig = 1;
  inConfig.activeTOLVA_VN = 0x01020007;
  ha_gs_state_value_t sv{static_cast<int32_t>(sizeof inConfig), reinterpret_cast<char *>(&inConfig)};
  ASSERT_EQ(b->changeStateValue(sv, HA_GS_ONE_PHASE, 0), HA_GS_OK);
  dispatchB();

  // B answers A's request with its whole configuration, as its master would.
  std::string config = bRegistry.updater.bldChanges();
  ASSERT_LT(config.size(), 2004u) << "one segment";
  b->voteFor = [](const ha_gs_notification_t &n) {
    return n.gs_phase_number == 2 ? HA_GS_VOTE_CONTINUE : HA_GS_VOTE_APPROVE;
  };
  b->messageFor = [&](const ha_gs_notification_t &n) {
    if (n.gs_phase_number != 2) return std::vector<char>{};
    return segment(SENDCONFIG_MSGID, 2, config);
  };

  a.protocol.Join();
  a.dispatch();  // phase 1: A's configuration differs, it requests the group's
  dispatchB(2);  // phase 1 and phase 2: B sends its configuration
  a.dispatch();  // phase 2: A sees its own request
  a.dispatch();  // phase 3: A applies the configuration and approves
  dispatchB(2);  // phase 3 and the approval
  a.dispatch();  // approval: A commits and is joined
  EXPECT_TRUE(a.tolva.isJoined());
  EXPECT_FALSE(a.tolva.isMaster());
  EXPECT_EQ(a.tolva.getMasterNodeNum(), 2u);
  EXPECT_EQ(a.reg.updater.getCommittedVersion(), groupCVN) << "A took the group's configuration";
  EXPECT_EQ(a.tolva.role().snapshot().ourCVN, groupCVN);
  EXPECT_EQ(a.host.rccpInits, 1) << "a member of a group in configuration sets up its class control points";
  EXPECT_TRUE(a.tolva.isInConfig());
  EXPECT_EQ(gActiveTOLVA_VN.load(), 0x01020007u);
}

}  // namespace
