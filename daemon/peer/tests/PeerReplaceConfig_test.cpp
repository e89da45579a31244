// The replace-configuration state: its accessors, the begin and end, the abort on the lead
// and elsewhere, and the replace timer that aborts a replacement after 90 seconds without a
// definition, on the worker's timers in virtual time. The replace update is a real one of a lone master,
// so that an abort leaves the registry as it was.
#include <gtest/gtest.h>

#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/model/Node.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/peer/testing/PeerHostFake.h"
#include "daemon/peer/testing/LoneMaster.h"
#include "daemon/support/testing/VirtualWorker.h"
#include "platform/registry/store/testing/RegistryFixture.h"

using namespace dorv_registry_test;
using namespace peer_test;
using namespace worker_test;

namespace {

constexpr uint32_t CLASS_NUMBER = 2;
// The object table of the lone master has this single entry, hence the count of 1 given to it.
// Rows queued by the tests must carry the same class number.
const dorv_rmf2v::RMVerUpdObject OBJECTS[] = {{dorv_rmf2v::RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

// The members are built in the order of their declaration, not of this list: ctl needs the
// finished master, and replace needs host, master and ctl.
struct Lead {
  explicit Lead(const std::string &db) : master(db, OBJECTS, 1), ctl(master, &master.updater, &master.tree),
                                         replace(host, master, ctl) {
    // The replacement is handed no TOLVA of its own, yet its abort changes the new-configuration
    // flag of this one; the host carries the pointer.
    host.central = &tolva;
  }

  // The begin on the lead: the mode, and an open replace update holding one new row.
  void begin() {
    // The update is opened and filled through the raw pointer, and only then handed over to the
    // replacement, which owns it from there. These steps set the state directly and publish
    // nothing, so a test that uses them counts publications from 0. They start no replace timer
    // either.
    auto upd = std::make_unique<UpdObj>(COMMAND_UPD);
    ASSERT_EQ(ctl.bgnUpdate(upd.get()), UPD_OWNED_RC);
    Values v;
    Values::row(v, 7, "web", 1);
    const zv_resource_handle_t h = handle(7);
    master.updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
    replace.holdReplaceUpd(std::move(upd));
    replace.setReplaceConfigState(REPLACE_ACTIVE);
    replace.setReplaceLead(1);
    replace.setReplaceClient(1);
    replace.setQelCfgClientId(0x42);
    replace.setTolvaCtrlDone(1);
  }
  // The registry holds no change of the replacement and takes a new update.
  void expectRegistryUnchanged(const char *what) {
    // Three things show that nothing was left behind: no committed version, no queued change, and
    // a controller that accepts another update. The probe is cancelled before it goes out of
    // scope, so the check leaves the controller free.
    EXPECT_EQ(master.updater.getCommittedVersion(), 0u) << what;
    EXPECT_TRUE(master.updater.getUpdates().empty()) << what;
    UpdObj next(COMMAND_UPD);
    EXPECT_EQ(ctl.bgnUpdate(&next), UPD_OWNED_RC) << what << ": the update controller is free again";
    ctl.cancelUpd(&next);
  }

  TOLVA tolva;
  FakePeerHost host;
  LoneMaster master;
  UpdCtl ctl;
  ReplaceConfig replace;
};

// Takes over the error: the text is copied before the release, and the caller must not use the
// pointer again. No error gives an empty string, which is how the tests spell success.
std::string messageOf(cu_error_t *error) {
  std::string text = error && error->message ? error->message : "";
  if (error) cu_rel_error_1(error);
  return text;
}

TEST(ReplaceConfigTest, StateTravelsAndClientIsForgotten) {
  TempFolder folder;
  Lead node(folder.file("a.db"));
  ReplaceConfig &rc = node.replace;
  EXPECT_FALSE(rc.isInReplaceConfigMode());
  EXPECT_EQ(rc.getClientName(node.tolva.directory()), "") << "no client id recorded";
  rc.setReplaceConfigState(REPLACE_ACTIVE);
  rc.setReplaceClient(1);
  rc.setQelCfgClientId(0x1234);
  EXPECT_EQ(rc.getClientName(node.tolva.directory()), "") << "no node has the id";
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(0x20, 0, 0, 4, &handle);
  // The name is found by the client id 0x1234, not by the replace client number 1, so it appears
  // only once a node with that id exists. The node ends itself through deleteSelf() instead of a
  // delete here.
  Node *client = new Node(node.tolva.modelHost(), "node4", 4, 0x1234, &handle, nullptr);
  EXPECT_EQ(rc.getClientName(node.tolva.directory()), "node4");
  client->deleteSelf();
  // The value is read back as a flag: 5 counts as done just as 1 does.
  rc.setTolvaCtrlDone(5);
  EXPECT_TRUE(rc.isInReplaceConfigMode());
  EXPECT_TRUE(rc.getTolvaCtrlDone());
  EXPECT_EQ(rc.getQelCfgClient(), 0x1234u);
  rc.cleanupRepCfgPeer();
  EXPECT_EQ(rc.getReplaceClient(), 0);
  // An aborted replacement is neither in the mode nor back to normal; clearReplaceConfigMode() is
  // what takes it to REPLACE_NORMAL.
  rc.setReplaceConfigState(REPLACE_ABORTED);
  EXPECT_FALSE(rc.isInReplaceConfigMode());
  rc.clearReplaceConfigMode();
  EXPECT_EQ(rc.getReplaceConfigState(), REPLACE_NORMAL);
}

TEST(ReplaceConfigTest, AbortEndsTheModeWithoutChange) {
  const std::string notInMode = "3174-304 Invalid action, Ombrel is not in ReplaceConfig mode.\n";
  // Being lead with an open update decides the outcome, not the state: the row that is lead in
  // REPLACE_NORMAL is aborted like the one in REPLACE_ACTIVE. A member that is not lead just
  // leaves the mode and still answers that it is not in it, and only the replace client also drops
  // its peer entry. A lead without an open update changes nothing and reports no error.
  struct Case {
    const char *what;
    int32_t state, lead, client;
    bool open;
    std::string answer;
    int32_t stateAfter, leadAfter, clientAfter;
    uint64_t clientIdAfter;
    bool ctrlDoneAfter, newCfgInitAfter;
    int published;  // the begin, the commit and the end publish the state
    unsigned peerRcpsRemoved, recordsFreed;
  } cases[] = {
      {"outside the mode", REPLACE_NORMAL, 0, 0, false, notInMode, REPLACE_NORMAL, 0, 0, 0x42, true, true, 0, 0, 0},
      {"after an abort", REPLACE_ABORTED, 0, 0, false, notInMode, REPLACE_ABORTED, 0, 0, 0x42, true, true, 0, 0, 0},
      {"the replace client that is not the lead", REPLACE_ACTIVE, 0, 1, false, notInMode, REPLACE_NORMAL, 0, 0, 0x42,
       true, false, 1, 1, 0},
      {"a member that is neither lead nor client", REPLACE_ACTIVE, 0, 0, false, notInMode, REPLACE_NORMAL, 0, 0, 0x42,
       true, false, 1, 0, 0},
      {"the lead with its update open", REPLACE_ACTIVE, 1, 1, true, "", REPLACE_ABORTED, 0, 1, 0, false, true, 1, 0,
       1},
      {"the lead that adopted the end of the mode from another member", REPLACE_NORMAL, 1, 1, true, "",
       REPLACE_ABORTED, 0, 1, 0, false, true, 1, 0, 1},
      {"the lead without an open update", REPLACE_ACTIVE, 1, 1, false, "", REPLACE_ACTIVE, 1, 1, 0x42, true, true, 0,
       0, 0},
  };
  for (const Case &c : cases) {
    TempFolder folder;
    Lead node(folder.file("a.db"));
    if (c.open) node.begin();
    // The row's values go in after begin(), which sets the state, the lead and the client itself.
    // Only so can a row have an open update in REPLACE_NORMAL.
    node.replace.setReplaceConfigState(c.state);
    node.replace.setReplaceLead(c.lead);
    node.replace.setReplaceClient(c.client);
    node.replace.setQelCfgClientId(0x42);
    node.replace.setTolvaCtrlDone(1);
    node.tolva.setNewCfgInit(1);
    ReplaceInfo record;
    record.name = "rg1";
    // One record and one peer entry are stored in every case, so the counts after the abort are 1
    // less whatever the row says was removed.
    ASSERT_TRUE(node.replace.records().save(RGMAP, record));
    node.replace.records().savePeerRcp(RGMAP, record.rh);

    EXPECT_EQ(messageOf(node.replace.abortReplaceConfig()), c.answer) << c.what;
    EXPECT_EQ(node.replace.getReplaceConfigState(), c.stateAfter) << c.what;
    EXPECT_EQ(node.replace.getReplaceLead(), c.leadAfter) << c.what;
    EXPECT_EQ(node.replace.getReplaceClient(), c.clientAfter) << c.what;
    EXPECT_EQ(node.replace.getQelCfgClient(), c.clientIdAfter) << c.what;
    EXPECT_EQ(node.replace.getTolvaCtrlDone(), c.ctrlDoneAfter) << c.what;
    EXPECT_EQ(node.tolva.getNewCfgInit(), c.newCfgInitAfter) << c.what;
    EXPECT_EQ(node.master.states, c.published) << c.what;
    EXPECT_EQ(node.replace.records().peerRcpCount(), 1u - c.peerRcpsRemoved) << c.what;
    EXPECT_EQ(node.replace.records().count(RGMAP), 1u - c.recordsFreed) << c.what;
    EXPECT_FALSE(node.replace.replaceUpdOpen()) << c.what;
    if (c.open) node.expectRegistryUnchanged(c.what);
  }
}

// The begin opens the replace update as the lead. The end queues the rest of the change and
// commits it on the lead; a failure of its queueing or of the commit frees the replacement as
// an abort does. Outside the mode, and on a member that is not the lead, it answers 3174-304.
TEST(ReplaceConfigTest, TheEndCommitsTheReplaceUpdateOrFreesTheReplacement) {
  const std::string notInMode = "3174-304 Invalid action, Ombrel is not in ReplaceConfig mode.\n";
  const std::string updateFailed = "3174-008 Failed to update resource because of configuration data replication errors.\n";
  enum Standing { NONE, BEGUN, MEMBER };
  enum Failure { NO_FAILURE, QUEUEING, COMMIT };
  // Only the successful end commits, so it alone reaches version 1 and publishes three times. Both
  // failures end in REPLACE_ABORTED with the record freed and two publications, the begin being
  // one of them. The member that is not lead has no begin, and its single publication comes from
  // leaving the mode.
  struct Case {
    const char *what;
    Standing lead;
    Failure failure;
    std::string answer;
    int32_t stateAfter;
    uint64_t versionAfter;
    unsigned recordsLeft, peerRcpsLeft;
    int published;  // the begin, the commit and the end publish the state
  } cases[] = {
      {"outside the mode", NONE, NO_FAILURE, notInMode, REPLACE_NORMAL, 0, 1, 1, 0},
      {"a member that is not the lead", MEMBER, NO_FAILURE, notInMode, REPLACE_NORMAL, 0, 1, 0, 1},
      {"the lead", BEGUN, NO_FAILURE, "", REPLACE_NORMAL, 1, 1, 1, 3},
      {"the lead whose queueing fails", BEGUN, QUEUEING, notInMode, REPLACE_ABORTED, 0, 0, 1, 2},
      {"the lead whose commit fails", BEGUN, COMMIT, updateFailed, REPLACE_ABORTED, 0, 0, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    Lead node(folder.file("a.db"));
    // A process-wide pointer, set to the updater of this case and cleared at the end of the pass,
    // because the updater is destroyed with the node.
    gpRMVerUpd = &node.master.updater;
    if (c.lead == BEGUN) {
      ASSERT_EQ(messageOf(node.replace.beginReplaceConfig()), "");
      EXPECT_TRUE(node.replace.isInReplaceConfigMode());
      EXPECT_EQ(node.replace.getReplaceLead(), 1);
      EXPECT_TRUE(node.replace.replaceUpdOpen());
      // rfind with position 0 tests for a prefix, so only the message number is fixed and the rest
      // of the text is free. The refused begin must leave the first update open, as the definition
      // below still joins it.
      EXPECT_EQ(messageOf(node.replace.beginReplaceConfig()).rfind("3174-313", 0), 0u) << "a second begin";
      // A definition of the replacement.
      Values v;
      Values::row(v, 7, "web", 1);
      const zv_resource_handle_t h = handle(7);
      ASSERT_EQ(node.replace.defineResourceReplace(CLASS_NUMBER, h, v.data(), v.size()), nullptr);
      node.replace.setQelCfgClientId(0x42);
      node.replace.setTolvaCtrlDone(1);
    } else if (c.lead == MEMBER) {
      // This state is set by hand, as if adopted from a lead elsewhere: in the mode and client,
      // but with no update of its own.
      node.replace.setReplaceConfigState(REPLACE_ACTIVE);
      node.replace.setReplaceClient(1);
    }
    ReplaceInfo record;
    record.name = "web";
    ASSERT_TRUE(node.replace.records().save(RGMAP, record));
    node.replace.records().savePeerRcp(RGMAP, record.rh);
    // Armed after the begin and the definition, so that the one failing apply is that of the
    // commit.
    if (c.failure == COMMIT) node.master.updater.failNextApplies(1);
    std::vector<bool> told;
    // The end calls this to have the rest of the change queued before it commits. A null return
    // lets it go on; an error ends the replacement, and its text becomes the answer of the end,
    // which messageOf() then releases.
    const std::string answer = messageOf(node.replace.endReplaceConfig([&](bool settingsChanged) -> cu_error_t * {
      told.push_back(settingsChanged);
      if (c.failure != QUEUEING) return nullptr;
      cu_error_t *error = nullptr;
      // The text equals the answer given outside the mode, so in this row the state
      // REPLACE_ABORTED and the freed record, not the answer, show that a real replacement was
      // given up.
      cu_pkg_error_1(&error, 0x1000f, nullptr, "VEK.Ombrel.cat", 1, 107, notInMode.c_str());
      return error;
    }));
    EXPECT_EQ(answer, c.answer);
    // The callback must have run exactly once, with true, on the lead, and not at all where the
    // end is refused.
    EXPECT_EQ(told, c.lead == BEGUN ? std::vector<bool>{true} : std::vector<bool>{}) << "told the settings changed";
    EXPECT_EQ(node.replace.getReplaceConfigState(), c.stateAfter);
    EXPECT_EQ(node.replace.getReplaceLead(), 0);
    EXPECT_FALSE(node.replace.replaceUpdOpen());
    EXPECT_FALSE(node.replace.getTolvaCtrlDone());
    if (c.lead == BEGUN) {
      EXPECT_EQ(node.replace.getQelCfgClient(), 0u);
    }
    EXPECT_EQ(node.master.updater.getCommittedVersion(), c.versionAfter);
    EXPECT_EQ(node.replace.records().count(RGMAP), c.recordsLeft);
    EXPECT_EQ(node.replace.records().peerRcpCount(), c.peerRcpsLeft);
    EXPECT_EQ(node.master.states, c.published);
    UpdObj next(COMMAND_UPD);
    EXPECT_EQ(node.ctl.bgnUpdate(&next), UPD_OWNED_RC) << "the update controller is free again";
    node.ctl.cancelUpd(&next);
    gpRMVerUpd = nullptr;
  }
}

TEST(ReplaceConfigTest, NinetySecondsWithoutADefinitionAbortTheReplacement) {
  enum Kind { START, CANCEL, PASS, MODE };
  struct Step {
    Kind kind;
    int value;  // the timer's reason, the seconds, or 1 while in the mode and 0 after the abort
  };
  // In the second row the definitions come at 60 and 120 seconds, so the mode holds at 208 and
  // ends at 210. In the third the start at 50 replaces the first timer, which would have fired at
  // 90: the mode still holds at 138 and ends at 140.
  struct Case {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
      {"no definition after the begin", {{START, REPL_TIMER_BEGIN}, {PASS, 88}, {MODE, 1}, {PASS, 2}, {MODE, 0}}},
      {"each definition restarts the wait",
       {{START, REPL_TIMER_BEGIN}, {PASS, 60}, {CANCEL, 0}, {START, REPL_TIMER_DEFINITION}, {PASS, 60}, {CANCEL, 0},
        {START, REPL_TIMER_DEFINITION}, {PASS, 88}, {MODE, 1}, {PASS, 2}, {MODE, 0}}},
      {"a start while one runs replaces it",
       {{START, REPL_TIMER_BEGIN}, {PASS, 50}, {START, REPL_TIMER_DEFINITION}, {PASS, 88}, {MODE, 1}, {PASS, 2},
        {MODE, 0}}},
      {"a cancelled timer does not fire", {{START, REPL_TIMER_BEGIN}, {PASS, 30}, {CANCEL, 0}, {PASS, 120}, {MODE, 1}}},
  };
  for (const Case &c : cases) {
    // Declared before the node so that it is destroyed after it: the replace timer runs on this
    // clock.
    VirtualWorker time;
    TempFolder folder;
    Lead node(folder.file("a.db"));
    node.host.worker = time.get();
    // Opens the replacement without a timer; the START steps of the row decide when one runs.
    node.begin();
    int at = 0;
    for (const Step &s : c.steps) {
      const std::string where = std::string(c.what) + ", step " + std::to_string(at++);
      switch (s.kind) {
        case START: node.replace.startReplTimer(s.value); break;
        case CANCEL: node.replace.cancelReplTimer(); break;
        case PASS: time.pass(s.value); break;
        case MODE:
          // The timer's abort runs on the worker, so its work must be finished before the state is
          // read.
          time.settled();
          EXPECT_EQ(node.replace.getReplaceConfigState(), s.value ? REPLACE_ACTIVE : REPLACE_ABORTED) << where;
          EXPECT_EQ(node.replace.replaceUpdOpen(), s.value == 1) << where;
          break;
      }
    }
    // The row with the cancelled timer ends with the replacement still active and its update open,
    // so these checks do not apply to it.
    if (node.replace.getReplaceConfigState() == REPLACE_ABORTED) {
      EXPECT_FALSE(node.replace.replTimerRuns()) << c.what;
      EXPECT_TRUE(node.host.record.traced("replace timer expired")) << c.what;
      EXPECT_EQ(node.master.states, 1) << c.what << ": the aborted state is published";
      node.expectRegistryUnchanged(c.what);
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
}

}  // namespace

TEST(ReplaceConfigTest, DefinitionsQueueInTheOpenUpdateUntilTheAbortFreesIt) {
  TempFolder folder;
  Lead node(folder.file("a.db"));
  gpRMVerUpd = &node.master.updater;
  Values v;
  Values::row(v, 8, "db", 1);
  const zv_resource_handle_t h = handle(8);
  EXPECT_EQ(messageOf(node.replace.defineResourceReplace(CLASS_NUMBER, h, v.data(), v.size())),
            "3174-304 Invalid action, Ombrel is not in ReplaceConfig mode.\n")
      << "outside the mode";
  node.begin();
  // begin() has already queued row 7, so the queue is compared with its size here, not with zero.
  const size_t before = node.master.updater.getUpdates().size();
  EXPECT_EQ(messageOf(node.replace.defineResourceReplace(CLASS_NUMBER, h, v.data(), v.size())), "");
  EXPECT_GT(node.master.updater.getUpdates().size(), before) << "the row joins the replace update";
  // The abort drops both row 7 from begin() and row 8 from the definition, since they sit in the
  // same update. The next definition is refused although the mode was never cleared:
  // REPLACE_ABORTED is outside it.
  EXPECT_EQ(node.replace.abortReplaceConfig(), nullptr);
  EXPECT_EQ(messageOf(node.replace.defineResourceReplace(CLASS_NUMBER, h, v.data(), v.size())),
            "3174-304 Invalid action, Ombrel is not in ReplaceConfig mode.\n")
      << "the update is gone after the abort";
  node.expectRegistryUnchanged("after the abort");
  gpRMVerUpd = nullptr;
}
