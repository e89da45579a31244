/*
 * Lets a test drive a real update controller and peer protocol step by step. A Daemon and any
 * number of Peer objects connect to the same LocalGroupServices, each with its own controller, and
 * nothing is delivered to one until the test calls its dispatch. Changes made through Daemon::upd
 * go out by way of the provider or, while node 1 is the only member, are committed locally;
 * ScriptedPeer answers the resulting votes and records what it was told.
 */
#pragma once
// One daemon's peer protocol over in-process group services, wired as the central object
// wires it (node 1), and scripted members of other nodes that vote as a test says.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/peer/TOLVAProvider.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/testing/PeerHostFake.h"
#include "platform/gs/GSController.h"
#include "platform/gs/LocalGroupServices.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

namespace peer_test {

inline constexpr uint32_t CLASS_NUMBER = 2;
inline const dorv_rmf2v::RMVerUpdObject OBJECTS[] = {
    {dorv_rmf2v::RM_VERUPD_CLASS, CLASS_NUMBER, &dorv_registry_test::TEST_CLASS}};

struct Registry : dorv_rmf2v::RMVerUpdHost {
  // The updater is given this object as its host and gets the tree through getTree; the count 1
  // must match the length of OBJECTS.
  explicit Registry(const std::string &file) : tree(file), updater(OBJECTS, 1, this, "cluster") {}
  dorv_rmf::RMTree *getTree() override { return &tree; }
  dorv_rmf2v::RMApplyObserver *getApplyObserver() override { return nullptr; }
  dorv_rmf::RMTree tree;
  dorv_rmf2v::RMVerUpd updater;
};

// The daemon of node 1.
struct Daemon final : UpdCtlHost, MigrationHost {
  Daemon(dorv_gs::LocalGroupServices &services, const std::string &db)
      : reg(db), upd(*this, &reg.updater, &reg.tree), migration(this),
        replace(host, *this, upd), protocol(tolva.role(), tolva.modelHost(), host, upd, migration, replace) {
    // The global is set before the provider exists, and the controller has to be initialised
    // before the provider is built on it.
    gpTOLVA = &tolva;
    host.central = &tolva;
    tolva.role().setIdentity(1);
    tolva.role().setNodeCnt(1);
    controller = std::make_unique<dorv_gscl_V1::GSController>(0x3000f, services.connect(1));
    EXPECT_EQ(controller->initialize(), dorv_gscl_V1::HA_GS_OK);
    Attr attr;
    attr.instNO = attr.myID = 1;
    provider = std::make_unique<TOLVAProvider>(*controller, attr, host, protocol);
  }
  ~Daemon() {
    // The provider goes first, while the protocol, host and controller it was given still exist.
    // The nodes are freed through the central object's list, and the global is cleared before that
    // object is destroyed.
    provider.reset();
    for (ResBase *n : tolva.snapshot(LISTNODE)) delete static_cast<Node *>(n);
    gpTOLVA = nullptr;
  }
  void dispatch(int times = 1) {
    // Each round blocks until a notification is there, so asking for more than the test has caused
    // would hang. A failed status ends the loop but not the calling test.
    for (int i = 0; i < times; ++i) ASSERT_EQ(controller->dispatch(dorv_gscl_V1::HA_GS_BLOCKING), dorv_gscl_V1::HA_GS_OK);
  }

  // UpdCtlHost
  bool isMaster() override { return tolva.isMaster(); }
  bool updAllowed(bool) override { return true; }
  bool replicationError() override { return false; }
  uint32_t myNodeNum() override { return 1; }
  void sendMsg(std::unique_ptr<Message> m) override { protocol.sendMsg(std::move(m)); }
  void sendState(uint64_t cvn) override { protocol.sendState(cvn); }
  // A member count of 1 sends UpdCtl::sendUpdate down its local commit; with a second member the
  // change travels as a message. Joins are not really held off, which is why allowJoin is empty.
  bool holdJoinsIfAlone() override { return provider->getMemberCt() == 1; }
  void allowJoin() override {}
  void schedule(WorkBlock *w) override { host.scheduleWork(w); }
  // Answering false lets a busy controller queue the caller and block it in bgnUpdate instead of
  // refusing it, so a test needs another thread to end the current update.
  bool onWorkerThread() override { return false; }
  std::string oldConfigPath() override { return "/nonexistent/oldConfig"; }
  std::string clusterName() override { return "cluster"; }
  void trace(const std::string &t) override { host.trace(t); }
  // MigrationHost
  void updAutomation(bool on) override { host.updAutomation(on); }
  void setInMigration(bool on) override { tolva.setInMigration(on); }

  // The order of these members matters: each is built after the ones it is handed and destroyed
  // before them, such as upd after reg, and protocol after upd, migration and replace.
  TOLVA tolva;
  FakePeerHost host;
  Registry reg;
  UpdCtl upd;
  TOLVAMigration migration;
  ReplaceConfig replace;
  PeerProtocol protocol;
  std::unique_ptr<dorv_gscl_V1::GSController> controller;
  std::unique_ptr<TOLVAProvider> provider;
};

// A member of another node: votes as its script says and records what it saw.
class ScriptedPeer : public dorv_gscl_V1::GSProvider {
 public:
  ScriptedPeer(dorv_gscl_V1::GSController &c, int32_t instance) : GSProvider(c) {
    dorv_gscl_V1::ha_gs_group_attributes_t a;
    a.gs_sizeof_group_attributes = 44;
    a.gs_client_version = 1;
    a.gs_time_limit = 180;
    a.gs_group_name = "VEK.Ombrel";
    setGroupAttributes(a);
    setInstanceNumber(instance);
  }
  // Deliveries stop before the script functions and `seen` are destroyed, since the callbacks use
  // them.
  ~ScriptedPeer() override { stopDeliveries(); }
  void nPhaseCb(const dorv_gscl_V1::ha_gs_n_phase_notification_t &n) override {
    using namespace dorv_gscl_V1;
    // Recorded before the script runs, so voteFor and messageFor can already find this
    // notification at the end of `seen`.
    seen.push_back(n);
    ha_gs_vote_value_t v = voteFor ? voteFor(n) : HA_GS_VOTE_APPROVE;
    std::vector<char> attached = messageFor ? messageFor(n) : std::vector<char>{};
    ha_gs_provider_message_t m{static_cast<int32_t>(attached.size()), attached.data()};
    // A script that returns HA_GS_NULL_VOTE leaves the vote open, and the test must cast it later
    // itself.
    if (v != HA_GS_NULL_VOTE) {
      EXPECT_EQ(vote(v, HA_GS_VOTE_REJECT, nullptr, attached.empty() ? nullptr : &m), HA_GS_OK);
    }
  }
  void approvedCb(const dorv_gscl_V1::ha_gs_approved_notification_t &n) override { seen.push_back(n); }
  void rejectedCb(const dorv_gscl_V1::ha_gs_rejected_notification_t &n) override { seen.push_back(n); }
  std::function<dorv_gscl_V1::ha_gs_vote_value_t(const dorv_gscl_V1::ha_gs_notification_t &)> voteFor;
  std::function<std::vector<char>(const dorv_gscl_V1::ha_gs_notification_t &)> messageFor;
  std::vector<dorv_gscl_V1::ha_gs_notification_t> seen;
};

// A scripted member with its own connection to group services.
struct Peer {
  Peer(dorv_gs::LocalGroupServices &services, uint32_t node)
      : node(node), controller(std::make_unique<dorv_gscl_V1::GSController>(0x3000f, services.connect(node))) {
    // The connection must be initialised before the member is created on it; the node number
    // doubles as the member's instance number.
    EXPECT_EQ(controller->initialize(), dorv_gscl_V1::HA_GS_OK);
    member = std::make_unique<ScriptedPeer>(*controller, static_cast<int32_t>(node));
  }
  void dispatch(int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(controller->dispatch(dorv_gscl_V1::HA_GS_BLOCKING), dorv_gscl_V1::HA_GS_OK);
  }
  uint32_t node;
  std::unique_ptr<dorv_gscl_V1::GSController> controller;
  std::unique_ptr<ScriptedPeer> member;
};

// One segment of a peer message.
inline std::vector<char> segment(uint32_t kind, uint32_t sender, const std::string &data, uint32_t segNumber = 1,
                                 uint32_t remaining = 0) {
  MsgHdr h(kind, segNumber, sender);
  h.setLeft(remaining);
  // Header first, data directly behind it: three bytes of data give sizeof(MsgHdr_t) + 3 bytes.
  // The default arguments describe a message that fits in one segment; for a longer one the caller
  // numbers the segments and says how much remains.
  std::vector<char> s(sizeof(MsgHdr_t) + data.size());
  std::memcpy(s.data(), &h.raw(), sizeof(MsgHdr_t));
  std::memcpy(s.data() + sizeof(MsgHdr_t), data.data(), data.size());
  return s;
}

}  // namespace peer_test
