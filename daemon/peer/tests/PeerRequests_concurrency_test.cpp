// Requests replicated through the peer protocol of node 1 over in-process group services,
// with a scripted member of node 2: the master's submission proposed, approved, applied and
// woken; a proposal that ends without approval; and node 1 as a member that applies the
// scripted master's request to its real group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/peer/testing/PeerDaemon.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/rmf/RMValues.h"

using namespace dorv_gscl_V1;
using namespace dorv_registry_test;
using namespace peer_test;

namespace {

class PeerRequestsTest : public ::testing::Test {
 protected:
  PeerRequestsTest() : a(services, folder.file("a.db")) {
    gDORVActiveVersion = 0x02040104;
    a.tolva.setProtocol(&a.protocol);
    a.host.forwardRequests = true;
  }
  ~PeerRequestsTest() override {
    undefineModel(a.tolva, nullptr);
    bPeer.reset();
    gInConfig = false;
    gReplicateIsNeeded = false;
    gActiveTOLVA_VN = TOLVA_R11_VN;
  }
  void makeSecond() {
    bPeer = std::make_unique<Peer>(services, 2);
    b = bPeer->member.get();
  }
  RG *group(const char *name) {
    zv_resource_handle_t h{};
    cu_make_rsrc_hndl_1(0x10, 0, 0, 77, &h);
    RG *made = nullptr;
    EXPECT_EQ(ModelBuilder(a.tolva.modelHost())
                  .createRGObj(&h, nullptr, name, 1, 0, WQT_OPSTATE_OFFLINE, nullptr, made, nullptr, nullptr, nullptr,
                               false),
              nullptr);
    made->setRGState(WQT_OPSTATE_ONLINE);
    return made;
  }
  // Submits a start on the group from another thread, as a command thread would.
  std::thread submit(RG *g, bool &ok, cu_error_t *&error, std::vector<char> &token) {
    return std::thread([g, &ok, &error, &token] {
      using namespace dorv_rmf2v;
      zv_structured_data_t *in =
          RMMakeSdImm(3, {RMImmU32(0), RMImmU32(REQUEST_START), RMImmText("Operator")});
      void *packet = nullptr;
      uint32_t len = 0;
      std::string mesg;
      ok = g->sendRequest(in, packet, len, true, error, mesg);
      cu_free_sd_1(in);
      if (packet != nullptr) token.assign(static_cast<char *>(packet), static_cast<char *>(packet) + len);
      std::free(packet);
    });
  }
  int32_t bSendsRequest(const std::string &body) {
    const std::vector<char> seg = segment(SENDREQ_MSGID, 2, body);
    ha_gs_provider_message_t message{static_cast<int32_t>(seg.size()), const_cast<char *>(seg.data())};
    return b->send_message(message, HA_GS_N_PHASE, 180);
  }
  static size_t requestCount(RG *g) {
    std::lock_guard<std::mutex> guard(g->getReqLock());
    return g->getRequest()->size();
  }

  TempFolder folder;
  dorv_gs::LocalGroupServices services;
  Daemon a;
  std::unique_ptr<Peer> bPeer;
  ScriptedPeer *b = nullptr;
};

TEST_F(PeerRequestsTest, TheMastersSubmissionIsAppliedAndWokenOrFailsWhenRejected) {
  a.protocol.Join();
  a.dispatch(2);  // the founder's join: A is the master
  a.host.runWork();
  makeSecond();
  ASSERT_EQ(b->joinGroup(), HA_GS_OK);
  a.dispatch();
  bPeer->dispatch(2);
  a.dispatch();
  ASSERT_TRUE(a.tolva.isMaster());
  RG *g = group("web");

  for (ha_gs_vote_value_t peerVote : {HA_GS_VOTE_APPROVE, HA_GS_VOTE_REJECT}) {
    b->voteFor = [peerVote](const ha_gs_notification_t &) { return peerVote; };
    bool ok = false;
    cu_error_t *error = nullptr;
    std::vector<char> token;
    std::thread submitter = submit(g, ok, error, token);
    a.dispatch();        // phase 1: A votes on its own request
    bPeer->dispatch(2);  // B votes; the end
    a.dispatch();        // the end: applied and woken, or ended without approval
    submitter.join();
    if (peerVote == HA_GS_VOTE_APPROVE) {
      EXPECT_TRUE(ok);
      ASSERT_EQ(token.size(), 16u);
      EXPECT_EQ(requestCount(g), 1u);
    } else {
      EXPECT_FALSE(ok);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->msg_number, MSG_UPDATE_FAILED) << error->message;
      cu_rel_error_1(error);
      EXPECT_EQ(requestCount(g), 1u) << "the rejected start changed nothing";
    }
  }
  ASSERT_GE(b->seen.size(), 3u);
  ASSERT_GE(b->seen[b->seen.size() - 4].gs_message.size(), sizeof(MsgHdr_t) + 48);
  MsgHdr_t h;
  std::memcpy(&h, b->seen[b->seen.size() - 4].gs_message.data(), sizeof h);
  EXPECT_EQ(h.MsgID, SENDREQ_MSGID);
  EXPECT_EQ(h.senderID, 1u);
}

TEST_F(PeerRequestsTest, AMemberAppliesTheMastersRequestToItsRealGroup) {
  makeSecond();
  ASSERT_EQ(b->joinGroup(), HA_GS_OK);  // B founds the group and is its master
  bPeer->dispatch(2);
  a.protocol.Join();
  a.dispatch();
  bPeer->dispatch(2);
  a.dispatch();
  ASSERT_TRUE(a.tolva.isJoined());
  ASSERT_FALSE(a.tolva.isMaster());
  ASSERT_EQ(a.tolva.getMasterNodeNum(), 2u);
  RG *g = group("web");

  RequestMessage m;
  m.handle = *g->getRsrcHndl();
  m.action = REQUEST_LOCK;
  m.source = "Operator";
  const std::vector<char> body = writeRequestBody(m, true, REQUEST_SPARE_WITH_USER);
  ASSERT_EQ(bSendsRequest(std::string(body.begin(), body.end())), HA_GS_OK);
  a.dispatch();        // phase 1: A approves the complete request
  bPeer->dispatch(2);  // B's vote; the approval
  a.dispatch();        // the approval: A applies it to its group
  EXPECT_EQ(requestCount(g), 1u);
  EXPECT_TRUE(a.tolva.snapshot(LISTTEMPRSRC).empty()) << "no temporary object beside the real group";
}

}  // namespace
