// The decision tables of the peer protocol: the synchronisation decision of a join, the
// version check of a joining node, and the release table of a migration.
#include <gtest/gtest.h>

#include <cstring>

#include "daemon/peer/Message.h"
#include "daemon/peer/SyncDecision.h"
#include "daemon/peer/TOLVAMigration.h"
#include "daemon/peer/internal/JoinVersionCheck.h"

namespace {

// One decision: testCVN gets the input and a copy of the before flags, and the outcome and the
// changed flags are compared with the rest. The master field is separate from in.M and goes only
// to attachedMessageKind.
struct SyncCase {
  const char *what;
  SyncInput in;
  SyncFlags before;
  int row;
  bool approve, stateO, attach;
  SyncFlags after;
  bool master;
  MSGID attached;
};

// Builds an input in the argument order of the table. H defaults to O, so a case gives it only
// when a different CVN was seen: the second case passes 9 with O at 5, while the first leaves it
// out and gets H = 5.
SyncInput in(CVN_t C, CVN_t P, CVN_t O, bool Cin, bool Pin, bool M, bool I, bool J, bool first, int chg, int mem,
             CVN_t H = 0) {
  SyncInput s;
  s.C = C, s.P = P, s.O = O, s.H = H ? H : O, s.Cin = Cin, s.Pin = Pin, s.M = M, s.I = I, s.J = J;
  s.firstPhase = first, s.nChg = chg, s.nMem = mem;
  return s;
}

TEST(SyncDecisionTest, Table) {
  const SyncFlags none{};
  const SyncFlags rcv{true, false, false, false};
  const SyncFlags snd{false, true, false, false};
  const SyncFlags rcvReq{true, false, false, true};
  const SyncFlags rcvReqSynch{true, false, true, true};
  const SyncFlags sndSynch{false, true, true, false};
  const SyncCase cases[] = {
      {"master in configuration, nothing higher seen", in(5, 0, 5, false, false, true, true, true, true, 1, 1), none, 1,
       true, true, false, none, true, NO_MSGID},
      {"master in configuration saw a higher CVN: forces its own", in(5, 0, 5, false, false, true, true, true, true, 1, 1, 9),
       none, 1, false, true, true, sndSynch, true, SENDCONFIG_MSGID},
      {"proposed CVN equal", in(3, 5, 5, false, false, false, false, false, false, 1, 1), none, 2, false, false, false,
       none, false, NO_MSGID},
      {"proposed CVN higher: receive", in(3, 7, 5, false, false, false, false, false, false, 1, 1), snd, 2, false, false,
       false, rcv, false, NO_MSGID},
      {"proposed CVN lower: send", in(3, 4, 5, false, false, false, false, false, false, 1, 1), rcv, 2, false, true, false,
       snd, false, SENDCONFIG_MSGID},
      {"later phase, sending", in(3, 0, 5, false, false, false, false, false, false, 1, 1), snd, 3, false, false, true, snd,
       false, SENDCONFIG_MSGID},
      {"later phase, undecided", in(3, 0, 5, false, false, false, false, false, false, 1, 1), none, 3, true, false, false,
       none, false, NO_MSGID},
      {"first phase, same CVN", in(5, 0, 5, false, false, false, false, false, true, 1, 1), none, 4, true, false, false,
       none, false, NO_MSGID},
      {"founder of a new group", in(0, 0, 5, false, false, false, false, false, true, 1, 0), none, 5, true, true, false,
       none, false, NO_MSGID},
      {"no current state but members", in(0, 0, 5, false, false, false, false, false, true, 2, 1), none, 5, false, true,
       false, none, false, NO_MSGID},
      {"group higher, only joiner: request", in(9, 0, 5, false, false, false, false, false, true, 1, 1), none, 6, false,
       false, true, rcvReq, false, REQCONFIG_MSGID},
      {"group higher, several joiners", in(9, 0, 5, false, false, false, false, false, true, 2, 1), none, 6, false, false,
       false, rcv, false, NO_MSGID},
      {"group lower, only joiner: send", in(3, 0, 5, false, false, false, false, false, true, 1, 1), none, 6, false, true,
       true, snd, false, SENDCONFIG_MSGID},
      {"in configuration, joined member approves", in(5, 0, 3, true, false, false, true, true, true, 1, 2), rcv, 7, true,
       false, false, none, false, NO_MSGID},
      {"in configuration, master saw another CVN", in(5, 0, 5, true, false, true, true, true, true, 1, 2, 7), none, 7,
       false, false, true, snd, true, SENDCONFIG_MSGID},
      {"in configuration, joiner with the same CVN", in(5, 0, 5, true, false, false, false, false, true, 1, 2), none, 8,
       true, false, false, none, false, NO_MSGID},
      {"in configuration, joiner with a lower CVN requests", in(5, 0, 3, false, true, false, false, false, true, 1, 2),
       none, 9, false, false, true, rcvReq, false, REQCONFIG_MSGID},
      {"in configuration, joiner with a higher CVN requests and forces", in(5, 0, 8, true, false, false, false, false,
                                                                              true, 1, 2),
       none, 9, false, false, true, rcvReqSynch, false, REQCONFIG_MSGID},
  };
  // Checking out.row as well as the results shows which rule decided, since different rules can
  // give the same result: rows 3, 4 and 8 each have a case that approves and leaves every flag
  // clear.
  for (const SyncCase &c : cases) {
    // testCVN changes the flags in place, so it works on a copy. The starting flags matter: the
    // case with the higher proposed CVN starts as a sender and must end as a receiver, so the old
    // direction has to be cleared too.
    SyncFlags f = c.before;
    SyncOutcome out = testCVN(c.in, f);
    EXPECT_EQ(out.row, c.row) << c.what;
    EXPECT_EQ(out.approve, c.approve) << c.what;
    EXPECT_EQ(out.stateO, c.stateO) << c.what;
    EXPECT_EQ(out.attach, c.attach) << c.what;
    EXPECT_EQ(f.rcvConfig, c.after.rcvConfig) << c.what;
    EXPECT_EQ(f.sendConfig, c.after.sendConfig) << c.what;
    EXPECT_EQ(f.synchConfig, c.after.synchConfig) << c.what;
    EXPECT_EQ(f.reqConfig, c.after.reqConfig) << c.what;
    // The message kind is compared only when the outcome attaches one; in other cases the attached
    // column has no effect.
    if (out.attach) {
      EXPECT_EQ(attachedMessageKind(f, c.master), c.attached) << c.what;
    }
  }
  // This combination is not in the table: the last two flags alone, with master true, give
  // SYNCHCONFIG_MSGID. The table's last case also has both set, but with master false it gives
  // REQCONFIG_MSGID.
  EXPECT_EQ(attachedMessageKind({false, false, true, true}, true), SYNCHCONFIG_MSGID) << "a master's forced synchronisation";
}

TEST(JoinVersionCheckTest, Table) {
  gDORVActiveVersion = 0x02040104;
  gDataInRegistry = false;
  gAVNInRegistry = 0;
  TOLVAMigration m;
  // A registry value of 0 stands for no stored version, and state tells whether the group supplied
  // one. A stateAVN of 1 counts as no active version and leads to 1.1.3.2. An exit of 0 means the
  // node may join; 18, 19 and 20 are the message numbers of the three refusals.
  struct Case {
    const char *what;
    uint32_t registry;
    bool state;
    uint32_t stateAVN;
    uint32_t avn;
    bool replicate;
    int exit;
  } cases[] = {
      {"new cluster", 0, false, 0, 0x01020007, true, 0},
      {"group runs above our install version", 0, true, 0x01020008, 0, false, 18},
      {"group without an active version", 0, true, 1, 0x01010302, false, 0},
      {"group's active version taken", 0, true, 0x01020003, 0x01020003, false, 0},
      {"registry above our install version", 0x01020100, true, 0x01020003, 0, false, 19},
      {"registry's version, no state", 0x01020002, false, 0, 0x01020002, false, 0},
      {"registry's version, state unset", 0x01020002, true, 0, 0x01020002, false, 0},
      {"state at or above the registry", 0x01020002, true, 0x01020005, 0x01020005, false, 0},
      {"state below the registry", 0x01020005, true, 0x01020002, 0, false, 20},
  };
  for (const Case &c : cases) {
    JoinVersionOutcome out = verifyJoinVersion(m, c.registry, c.state, c.stateAVN);
    EXPECT_EQ(out.exitMessage, c.exit) << c.what;
    // A refused join is checked by its message number alone, as its version is not meant to be
    // used.
    if (c.exit == 0) {
      EXPECT_EQ(out.avn, c.avn) << c.what;
      EXPECT_EQ(out.replicateNeeded, c.replicate) << c.what;
    }
  }
  // The text names both versions that clash, our install version and the group's. In the next
  // check the group's 0x01010100 prints as 1.1, the short form versionText gives.
  EXPECT_EQ(verifyJoinVersion(m, 0, true, 0x01020008).exitText, "IVN (1.2.0.7), AVN (1.2.0.8)");
  EXPECT_EQ(verifyJoinVersion(m, 0x01020005, true, 0x01010100).exitText, "AVN (1.2.0.5), GAVN (1.1)");
}

TEST(TOLVAMigrationTest, VersionRules) {
  TOLVAMigration m;
  EXPECT_EQ(TOLVAMigration::table().size(), 15u);
  ASSERT_NE(m.locateIVN(0x01020000), nullptr);
  EXPECT_STREQ(m.locateIVN(0x01020000)->dorv_version, "2.3.3.1");
  EXPECT_EQ(m.locateIVN(0x01020008), nullptr);
  EXPECT_TRUE(m.isCompatible(0x01020007));
  EXPECT_TRUE(m.isCompatible(0x01010100));
  EXPECT_FALSE(m.isCompatible(0x01020008));

  struct Platform {
    uint32_t platform, avn;
    bool compatible;
  } platforms[] = {{0x02040103, 0x01020007, false}, {0x02040104, 0x01020007, true}, {0x02030301, 0x01020000, true},
                   {0x02030300, 0x01020000, false}, {0x02040104, 0x01020100, true}, {0x02030102, 0x01010105, true}, {0x02030101, 0x01010105, false}};
  for (const Platform &p : platforms) {
    // isDORVCompatible takes only the release; the platform comes from this global, which must be
    // set before each call.
    gDORVActiveVersion = p.platform;
    EXPECT_EQ(m.isDORVCompatible(p.avn), p.compatible) << std::hex << p.platform << " " << p.avn;
  }

  gDORVActiveVersion = 0x02040104;
  gDataInRegistry = false;
  EXPECT_EQ(m.getInitialAVN(false), 0x01020007u);
  EXPECT_EQ(m.getInitialAVN(true), 0x01010302u);
  gDataInRegistry = true;
  gAVNInRegistry = 0;
  gActiveTOLVA_VN = TOLVA_R11_VN;
  EXPECT_EQ(m.getInitialAVN(false), 0x01010302u) << "a release-1.1 registry keeps to 1.1 releases";
  gDataInRegistry = false;
  gDORVActiveVersion = 0x02030301;
  EXPECT_EQ(m.getInitialAVN(false), 0x01020000u) << "the exact platform match decides";

  EXPECT_TRUE(TOLVAMigration::equivVersions(0x01020003, 0x01020007));
  EXPECT_FALSE(TOLVAMigration::equivVersions(0x01010302, 0x01020000));
  EXPECT_TRUE(TOLVAMigration::equivVersions(0x01030004, 0x01030009));
  EXPECT_FALSE(TOLVAMigration::equivVersions(0x01030004, 0x01030104));
  EXPECT_FALSE(TOLVAMigration::equivVersions(0x01000000, 0x01000000));

  // A code of 0 means the text was refused: it needs four parts, none above 255, and nothing after
  // them.
  struct Text {
    const char *text;
    uint32_t code;
  } texts[] = {{"1.2.0.7", 0x01020007}, {"1.1.1.0", 0x01010100}, {"1.2", 0}, {"1.2.0.7x", 0}, {"256.1.1.1", 0}, {"", 0}};
  for (const Text &t : texts) EXPECT_EQ(TOLVAMigration::cvtVersionToNumeric(t.text), t.code) << t.text;
  EXPECT_EQ(versionText(0x01020007), "1.2.0.7");
  // Text and code do not round-trip for 1.1 releases: 0x01010100 prints as 1.1, and
  // cvtVersionToNumeric needs four parts.
  EXPECT_EQ(versionText(0x01010100), "1.1");
}

// Takes ownership of the message it is asked to send and keeps just the latest one, so a test must
// look at it before the next send replaces it.
struct RecordingMigrationHost : MigrationHost {
  void updAutomation(bool on) override { automation.push_back(on); }
  void setInMigration(bool on) override { inMigration = on; }
  void sendMsg(std::unique_ptr<Message> m) override { sent = std::move(m); }
  uint32_t myNodeNum() override { return 2; }
  std::vector<bool> automation;
  bool inMigration = false;
  std::unique_ptr<Message> sent;
};

TEST(TOLVAMigrationTest, CompleteMigrationSendsTheProposedVersion) {
  RecordingMigrationHost host;
  TOLVAMigration m(&host);
  gDORVActiveVersion = 0x02040104;
  gActiveTOLVA_VN = 0x01020002;
  EXPECT_EQ(m.completeMigration(0, 0), nullptr);
  EXPECT_EQ(host.automation, std::vector<bool>{false});
  EXPECT_TRUE(host.inMigration);
  EXPECT_FALSE(m.isForced());
  // Stops the test when nothing was sent, since the lines below dereference the message.
  ASSERT_TRUE(host.sent);
  ASSERT_EQ(host.sent->getLen(), 36);
  MigrateData d;
  std::memcpy(&d, host.sent->getData(), sizeof d);
  EXPECT_EQ(d.one, 1u);
  EXPECT_EQ(d.proposedAVN, 0x01020007u);
  EXPECT_EQ(host.sent->getHdr()->getMsgID(), MIGRATE_MSGID);
  EXPECT_EQ(host.sent->getHdr()->getSenderID(), 2u);
  EXPECT_EQ(gProposedTOLVA_AVN.load(), 0x01020007u);
  m.completeMigration(1, 0x01020005);
  EXPECT_TRUE(m.isForced());
  EXPECT_EQ(gProposedTOLVA_AVN.load(), 0x01020005u);
  gActiveTOLVA_VN = TOLVA_R11_VN;
}

}  // namespace
