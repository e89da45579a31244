// Release migration between members of different releases over in-process group services:
// the daemon of node 1 and a scripted member of node 2 whose installed versions the test
// sets, a MIGRATE_MSGID proposed by the master, every member's vote by what its installed
// code can run, and the outcome on the daemon (the active version taken or kept, automation
// and the in-migration mark, the master's post-migration work). Also the installed versions
// that members tell each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "daemon/peer/testing/PeerDaemon.h"

using namespace dorv_gscl_V1;
using namespace dorv_registry_test;
using namespace peer_test;

namespace {

// Migration objects made while it lives have the given installed version (none: the
// built-in one).
class InstalledVersion {
 public:
  explicit InstalledVersion(const char *version) {
    if (version) ::setenv(TOLVAMigration::INSTALLED_VERSION_TEST_VARIABLE, version, 1);
  }
  ~InstalledVersion() { ::unsetenv(TOLVAMigration::INSTALLED_VERSION_TEST_VARIABLE); }
};

// The active version a migration message proposes, when the notification carries one.
std::optional<uint32_t> proposedIn(const ha_gs_notification_t &n) {
  if (n.gs_message.size() < sizeof(MsgHdr_t) + sizeof(MigrateData)) return std::nullopt;
  MsgHdr_t h;
  std::memcpy(&h, n.gs_message.data(), sizeof h);
  if (h.MsgID != MIGRATE_MSGID) return std::nullopt;
  MigrateData d;
  std::memcpy(&d, n.gs_message.data() + sizeof h, sizeof d);
  return d.proposedAVN;
}

// The daemon of node 1 and the member of node 2, each of its release.
class Members {
 public:
  Members(const char *daemonRelease, const char *peerRelease) {
    gDORVActiveVersion = 0x02040104;
    gAVNInRegistry = 0;
    gDataInRegistry = false;
    {
      InstalledVersion v(daemonRelease);
      a = std::make_unique<Daemon>(services, folder.file("a.db"));
    }
    InstalledVersion v(peerRelease);
    peerMigration = std::make_unique<TOLVAMigration>();
  }
  ~Members() {
    b.reset();
    a.reset();
    gInConfig = false;
    gReplicateIsNeeded = false;
    gActiveTOLVA_VN = TOLVA_R11_VN;
    gProposedTOLVA_AVN = 0;
  }

  // Node 2 votes on a migration as its installed code can run the proposed version.
  void votesByItsRelease() {
    b->member->voteFor = [this](const ha_gs_notification_t &n) {
      const std::optional<uint32_t> avn = proposedIn(n);
      return avn && !peerMigration->isCompatible(*avn) ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE;
    };
  }
  // The daemon founds the group and is master; node 2 joins.
  void daemonLeads() {
    a->protocol.Join();
    a->dispatch(2);
    a->host.work.clear();
    b = std::make_unique<Peer>(services, 2);
    votesByItsRelease();
    ASSERT_EQ(b->member->joinGroup(), HA_GS_OK);
    a->dispatch();
    b->dispatch(2);
    a->dispatch();
    ASSERT_TRUE(a->tolva.isMaster());
    a->host.work.clear();  // the start of configuration is not this test's
  }
  // Node 2 founds the group with a state value of the given active version; the daemon joins.
  void peerLeads(uint32_t groupAVN) {
    b = std::make_unique<Peer>(services, 2);
    votesByItsRelease();
    ASSERT_EQ(b->member->joinGroup(), HA_GS_OK);
    b->dispatch(2);
    State s{};
    s.len = sizeof s;
    s.activeTOLVA_VN = groupAVN;
    ha_gs_state_value_t sv{static_cast<int32_t>(sizeof s), reinterpret_cast<char *>(&s)};
    ASSERT_EQ(b->member->changeStateValue(sv, HA_GS_ONE_PHASE, 0), HA_GS_OK);
    b->dispatch();
    a->protocol.Join();
    a->dispatch();
    b->dispatch(2);
    a->dispatch();
    ASSERT_TRUE(a->tolva.isJoined());
    ASSERT_FALSE(a->tolva.isMaster());
  }
  // One n-phase message protocol: both vote, then its end.
  void messageProtocol() {
    a->dispatch();
    b->dispatch(2);
    a->dispatch();
  }
  int peerOutcome() { return b->member->seen.back().gs_notification_type; }

  TempFolder folder;
  dorv_gs::LocalGroupServices services;
  std::unique_ptr<Daemon> a;
  std::unique_ptr<Peer> b;
  std::unique_ptr<TOLVAMigration> peerMigration;
};

constexpr uint32_t RUNNING_AVN = 0x01020002;

TEST(PeerMigrationTest, TheMastersProposalIsVotedByEveryMembersRelease) {
  struct Case {
    const char *what;
    const char *daemonRelease, *peerRelease;
    uint32_t input;  // 0: the migration chooses
    bool approved;
    uint32_t avnAfter;
  } cases[] = {
      {"both run the proposed version", nullptr, nullptr, 0x01020007, true, 0x01020007},
      {"the migration chooses the highest version the platform carries", nullptr, nullptr, 0, true, 0x01020007},
      {"a member of an older release rejects", nullptr, "1.2.0.5", 0x01020007, false, RUNNING_AVN},
      {"an older member runs a version up to its own", nullptr, "1.2.0.5", 0x01020005, true, 0x01020005},
      {"the master's own release cannot run it", nullptr, "1.2.0.9", 0x01020008, false, RUNNING_AVN},
      {"a master of a newer release proposes it", "1.2.0.9", "1.2.0.9", 0x01020009, true, 0x01020009},
  };
  for (const Case &c : cases) {
    Members m(c.daemonRelease, c.peerRelease);
    m.daemonLeads();
    if (::testing::Test::HasFatalFailure()) return;
    gActiveTOLVA_VN = RUNNING_AVN;
    m.a->tolva.setTOLVAActiveVersion(RUNNING_AVN);

    EXPECT_EQ(m.a->migration.completeMigration(0, c.input), nullptr) << c.what;
    EXPECT_TRUE(m.a->tolva.getInMigration()) << c.what;
    m.messageProtocol();
    EXPECT_EQ(m.peerOutcome(), c.approved ? HA_GS_APPROVED_NOTIFICATION : HA_GS_REJECTED_NOTIFICATION) << c.what;
    EXPECT_EQ(gActiveTOLVA_VN.load(), c.avnAfter) << c.what;
    EXPECT_EQ(m.a->tolva.getTOLVAActiveVersionNum(), c.avnAfter) << c.what;

    // The master's post-migration work refreshes the engine's view of the resources for a
    // version the registry does not hold yet, turns automation on and writes the version.
    const std::vector<int> orders = m.a->host.runWork();
    EXPECT_EQ(orders, c.approved ? std::vector<int>{POST_MIGRATION} : std::vector<int>{}) << c.what;
    EXPECT_EQ(m.a->host.automation, (std::vector<bool>{false, true})) << c.what;
    EXPECT_FALSE(m.a->tolva.getInMigration()) << c.what;
    EXPECT_EQ(m.a->host.resourceRefreshes, c.approved ? 1 : 0) << c.what;
    EXPECT_EQ(m.a->host.avnWrites, c.approved ? 1 : 0) << c.what;
  }
}

TEST(PeerMigrationTest, AMemberVotesOnTheGroupsProposalByItsOwnRelease) {
  struct Case {
    const char *what;
    const char *daemonRelease;
    uint32_t proposed;
    bool approved;
    uint32_t avnAfter;
  } cases[] = {
      {"our release runs it", nullptr, 0x01020005, true, 0x01020005},
      {"our older release cannot run it", "1.2.0.5", 0x01020007, false, RUNNING_AVN},
      {"our older release runs its own version", "1.2.0.5", 0x01020005, true, 0x01020005},
  };
  for (const Case &c : cases) {
    Members m(c.daemonRelease, nullptr);
    m.peerLeads(RUNNING_AVN);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(gActiveTOLVA_VN.load(), RUNNING_AVN) << c.what << ": the joiner takes the group's version";

    MigrateData d{};
    d.one = 1;
    d.proposedAVN = c.proposed;
    const std::vector<char> seg = segment(MIGRATE_MSGID, 2, std::string(reinterpret_cast<const char *>(&d), sizeof d));
    ha_gs_provider_message_t msg{static_cast<int32_t>(seg.size()), const_cast<char *>(seg.data())};
    ASSERT_EQ(m.b->member->send_message(msg, HA_GS_N_PHASE, 180), HA_GS_OK);
    m.messageProtocol();
    EXPECT_EQ(m.peerOutcome(), c.approved ? HA_GS_APPROVED_NOTIFICATION : HA_GS_REJECTED_NOTIFICATION) << c.what;
    EXPECT_EQ(gActiveTOLVA_VN.load(), c.avnAfter) << c.what;
    EXPECT_EQ(m.a->tolva.getTOLVAActiveVersionNum(), c.avnAfter) << c.what;
    EXPECT_TRUE(m.a->host.work.empty()) << c.what << ": post-migration work is the master's";
    EXPECT_TRUE(m.a->host.automation.empty()) << c.what << ": automation is the master's";
  }
}

TEST(PeerMigrationTest, MembersTellEachOtherTheirInstalledVersions) {
  Members m("1.2.0.5", nullptr);
  gDORVActiveVersion = 0x02040103;  // a platform whose cluster starts at 1.2.0.5
  m.daemonLeads();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  m.a->protocol.sendIVN();
  m.messageProtocol();
  const ha_gs_notification_t *phase1 = nullptr;
  for (const ha_gs_notification_t &n : m.b->member->seen)
    if (n.gs_message.size() >= sizeof(MsgHdr_t) + sizeof(SendIVNData)) phase1 = &n;
  ASSERT_NE(phase1, nullptr);
  SendIVNData sent;
  std::memcpy(&sent, phase1->gs_message.data() + sizeof(MsgHdr_t), sizeof sent);
  EXPECT_EQ(sent.nodeNum, 1u);
  EXPECT_EQ(sent.installedVN, 0x01020005u) << "the installed version of this daemon's release";

  const SendIVNData theirs{2, 0x01020003};
  const std::vector<char> seg =
      segment(SENDIVN_MSGID, 2, std::string(reinterpret_cast<const char *>(&theirs), sizeof theirs));
  ha_gs_provider_message_t msg{static_cast<int32_t>(seg.size()), const_cast<char *>(seg.data())};
  ASSERT_EQ(m.b->member->send_message(msg, HA_GS_N_PHASE, 180), HA_GS_OK);
  m.messageProtocol();
  Node *node2 = m.a->tolva.nodeNum2nodeObj(2);
  ASSERT_NE(node2, nullptr);
  EXPECT_EQ(node2->get_TOLVA_IVN(), 0x01020003u);
  EXPECT_EQ(m.peerOutcome(), HA_GS_APPROVED_NOTIFICATION);
}

}  // namespace
