// The update controller: one update at a time, local commits of a lone member, replicated
// updates applied on vote and committed at the approval, a failing apply that rejects the
// update everywhere, ownership of sent observation updates, cancelling, the worker that
// never waits for itself, and saving the previous configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <thread>

#include "daemon/peer/OldConfigSaver.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/peer/UpdWork.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/registry/store/testing/RegistryFixture.h"

using namespace dorv_gscl_V1;
using namespace dorv_registry_test;
using dorv_rmf2v::RM_VERUPD_CLASS;
using dorv_rmf2v::RMVerUpd;
using dorv_rmf2v::RMVerUpdObject;

namespace {

// Tests the update controller against a real registry and a scripted host that records what the
// controller sends, announces, schedules and traces. An update is begun, changes are added to the
// registry's updater, and the update is ended. A lone member then commits at once, while otherwise
// a message goes to the host and the test feeds it back through applyUpd, first for the vote and
// then with the final result. Scheduled work is only stored, so tests can inspect what would run
// next. A command also has to be completed or cancelled before the next update can begin.
constexpr uint32_t CLASS_NUMBER = 2;
const RMVerUpdObject OBJECTS[] = {{RM_VERUPD_CLASS, CLASS_NUMBER, &TEST_CLASS}};

// One node's registry.
struct Registry : dorv_rmf2v::RMVerUpdHost {
  // The updater receives this object as its host and reaches the tree through getTree().
  explicit Registry(const std::string &file) : tree(file), updater(OBJECTS, 1, this, "cluster") {}
  dorv_rmf::RMTree *getTree() override { return &tree; }
  dorv_rmf2v::RMApplyObserver *getApplyObserver() override { return nullptr; }
  // Only adds a pending change to the updater; nothing reaches a committed version until an update
  // ends or the test applies and commits by hand.
  void add(uint32_t serial) {
    Values v;
    Values::row(v, serial, "r" + std::to_string(serial), 1);
    const zv_resource_handle_t h = handle(serial);
    updater.addResource(CLASS_NUMBER, &h, v.data(), v.size(), nullptr);
  }
  // Declared before the updater so that it is built first and destroyed last.
  dorv_rmf::RMTree tree;
  RMVerUpd updater;
};

// Stands between the controller and the cluster. Messages are kept rather than delivered, which
// lets a test choose when, and with which result, each protocol ends.
class FakeHost : public UpdCtlHost {
 public:
  bool isMaster() override { return master; }
  bool updAllowed(bool) override { return allowed; }
  bool replicationError() override { return false; }
  uint32_t myNodeNum() override { return 1; }
  void sendMsg(std::unique_ptr<Message> m) override {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(m));
    changed.notify_all();
  }
  // Runs onState on the calling thread, inside endUpdate, so a test can act in the gap between a
  // commit and the start of the next update.
  void sendState(uint64_t cvn) override {
    states.push_back(cvn);
    if (onState) onState();
  }
  // The answer picks the path of endUpdate: true leads to a local commit followed by allowJoin,
  // false to a message that the group must approve.
  bool holdJoinsIfAlone() override { return alone; }
  void allowJoin() override { ++joinsAllowed; }
  // Takes ownership of the block without running it. The cast holds only as long as the controller
  // schedules nothing but UpdWork.
  void schedule(WorkBlock *w) override {
    std::lock_guard lock(mutex);
    work.emplace_back(static_cast<UpdWork *>(w));
  }
  bool onWorkerThread() override { return onWorker; }
  std::string oldConfigPath() override { return path; }
  std::string clusterName() override { return cluster; }
  void trace(const std::string &t) override {
    std::lock_guard lock(mutex);
    traces.push_back(t);
  }
  bool waitSent(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return sent.size() >= n; });
  }
  bool traced(const std::string &part) {
    std::lock_guard lock(mutex);
    for (const std::string &t : traces)
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  // Atomic because a second thread may be inside bgnUpdate while the test reads or changes these.
  std::atomic<bool> master{true}, allowed{true}, alone{true}, onWorker{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Message>> sent;
  std::vector<uint64_t> states;
  std::vector<std::unique_ptr<UpdWork>> work;
  std::vector<std::string> traces;
  int joinsAllowed = 0;
  std::string path, cluster = "cluster";
  std::function<void()> onState;  // called where a lone member has just committed
};

// An update that notes its own destruction.
struct TrackedUpd : UpdObj {
  // Keeps a reference to the caller's flag, which must therefore outlive the update.
  TrackedUpd(upd_type_t t, std::atomic<bool> &gone, void *cb = nullptr) : UpdObj(t, cb), gone(gone) {}
  ~TrackedUpd() override { gone = true; }
  std::atomic<bool> &gone;
};

// One node with its registry, host and controller. The controller is declared last because it uses
// the other members, and so it is destroyed before them.
class UpdCtlTest : public ::testing::Test {
 protected:
  UpdCtlTest() : reg(folder.file("a.db")), ctl(host, &reg.updater, &reg.tree) {
    host.path = folder.file("oldConfig");
    // Publishes the controller through the global pointer; the destructor clears it before the
    // controller goes away.
    gpUpdCtl = &ctl;
  }
  ~UpdCtlTest() override { gpUpdCtl = nullptr; }
  // The controller's own message, as every member applies it.
  ha_gs_vote_value_t replicate(const Message &m, ha_gs_vote_value_t finalVote) {
    std::string error;
    // The null vote marks the voting phase: the changes are applied, and the result is this
    // member's own vote.
    ha_gs_vote_value_t v = ctl.applyUpd(&m, HA_GS_NULL_VOTE, error, false);
    // One rejecting member is enough to reject for all, so an approval asked for by the test
    // becomes a rejection when this member voted against it.
    ctl.applyUpd(&m, finalVote == HA_GS_VOTE_APPROVE && v == HA_GS_VOTE_REJECT ? HA_GS_VOTE_REJECT : finalVote, error,
                 false);
    // Returns this member's vote, not the outcome, so it can be an approval even when the update
    // was aborted.
    return v;
  }
  TempFolder folder;
  FakeHost host;
  Registry reg;
  UpdCtl ctl;
};

TEST_F(UpdCtlTest, CommandsRunOneAtATimeAndALoneMemberCommitsLocally) {
  UpdObj first(COMMAND_UPD), second(COMMAND_UPD);
  ASSERT_EQ(ctl.bgnUpdate(&first), UPD_OWNED_RC);
  EXPECT_EQ(first.getCtr(), 1);
  std::atomic<int> secondBegan{-1};
  // The second begin has no callback and blocks in its own thread. The loop below waits until it
  // is really queued; otherwise the first command might finish before there was any contention.
  std::thread other([&] { secondBegan = ctl.bgnUpdate(&second); });
  while (ctl.queued() == 0) std::this_thread::yield();
  reg.add(1);
  EXPECT_EQ(ctl.endUpdate(&first), UPD_SUCCESSFUL_RC);
  EXPECT_EQ(first.getRC(), UPD_SUCCESSFUL_RC);
  EXPECT_EQ(host.states, std::vector<uint64_t>{1}) << "the new version is announced";
  EXPECT_EQ(host.joinsAllowed, 1);
  EXPECT_EQ(reg.updater.getCommittedVersion(), 1u);
  EXPECT_EQ(secondBegan, -1) << "the second command waits for the first to complete";
  // Completion, not the end of the update, releases the place and wakes the waiting thread.
  EXPECT_EQ(ctl.CMDComplete(&first), UPD_SUCCESSFUL_RC);
  other.join();
  EXPECT_EQ(secondBegan, UPD_OWNED_RC);
  EXPECT_EQ(second.getCtr(), 2);
  EXPECT_EQ(ctl.endUpdate(&second), UPD_SUCCESSFUL_RC) << "no changes: success without a protocol";
  EXPECT_EQ(host.states.size(), 1u);
  EXPECT_EQ(ctl.CMDComplete(&second), UPD_SUCCESSFUL_RC);
  // The command is no longer current after its completion, so neither completing nor ending it
  // again is accepted, each with its own return code.
  EXPECT_EQ(ctl.CMDComplete(&second), UPD_INVALID_RC);
  EXPECT_EQ(ctl.endUpdate(&second), UPD_INCORRECT_RC);

  host.master = false;
  UpdObj refused(COMMAND_UPD);
  EXPECT_EQ(ctl.bgnUpdate(&refused), UPD_INVALID_RC);
}

TEST_F(UpdCtlTest, ANewcomerNeverOvertakesAQueuedObservation) {
  // With a callback set, a begin that cannot proceed returns UPD_QUEUED_RC instead of blocking, so
  // this test needs no second thread.
  int callback = 0;
  UpdObj first(WQT_UPD, &callback), queued(WQT_UPD, &callback), newcomer(WQT_UPD, &callback);
  ASSERT_EQ(ctl.bgnUpdate(&first), UPD_OWNED_RC);
  ASSERT_EQ(ctl.bgnUpdate(&queued), UPD_QUEUED_RC);
  // Between the first's commit and the next begin, an observation arrives.
  upd_rc_t arrived = UPD_INVALID_RC;
  host.onState = [&] { arrived = ctl.bgnUpdate(&newcomer); };
  reg.add(1);
  EXPECT_EQ(ctl.endUpdate(&first), UPD_SUCCESSFUL_RC);
  // The function refers to local variables of this test, while the host belongs to the fixture and
  // outlives them.
  host.onState = nullptr;
  EXPECT_EQ(arrived, UPD_QUEUED_RC) << "it waits behind the one queued before it";
  // A single work item shows that just the head of the queue was started and the newcomer is still
  // waiting.
  ASSERT_EQ(host.work.size(), 1u);
  EXPECT_EQ(host.work[0]->getUpdate(), &queued) << "the queued observation begins next";
}

TEST_F(UpdCtlTest, ACommandWhoseLocalCommitFailedIsCancelledAndTheNextBegins) {
  UpdObj failing(COMMAND_UPD), next(COMMAND_UPD);
  ASSERT_EQ(ctl.bgnUpdate(&failing), UPD_OWNED_RC);
  reg.add(1);
  // Fails one apply only, so the next command can commit normally.
  reg.updater.failNextApplies(1);
  EXPECT_EQ(ctl.endUpdate(&failing), UPD_FAILED_RC);
  ASSERT_EQ(ctl.cancelUpd(&failing), UPD_CANCEL_RC) << "the command ends with its cancel";
  // Without a callback this would block for good if the cancelled command still held its place,
  // since no other thread could release it.
  EXPECT_EQ(ctl.bgnUpdate(&next), UPD_OWNED_RC) << "and waits for no completion";
  EXPECT_EQ(ctl.endUpdate(&next), UPD_SUCCESSFUL_RC);
  EXPECT_EQ(ctl.CMDComplete(&next), UPD_SUCCESSFUL_RC);
}

TEST_F(UpdCtlTest, ReplicatedUpdateAppliedOnVoteAndCommittedAtTheApproval) {
  // Not being alone makes endUpdate send the changes; UPD_QUEUED_RC then means that the result is
  // known only when the protocol ends.
  host.alone = false;
  std::atomic<bool> cbGone{false};
  int callback = 0;
  TrackedUpd upd(COMMAND_UPD, cbGone, &callback);
  ASSERT_EQ(ctl.bgnUpdate(&upd), UPD_OWNED_RC);
  reg.add(1);
  EXPECT_EQ(ctl.endUpdate(&upd), UPD_QUEUED_RC);
  ASSERT_EQ(host.sent.size(), 1u);
  // The reference stays valid when more messages are sent, because the vector moves the owning
  // pointers and not the messages.
  const Message &m = *host.sent[0];
  EXPECT_EQ(m.getHdr()->getMsgID(), SENDDELTAS_MSGID);
  EXPECT_TRUE(ctl.inProtocol());
  EXPECT_EQ(replicate(m, HA_GS_VOTE_APPROVE), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(reg.updater.getCommittedVersion(), 1u);
  EXPECT_FALSE(ctl.inProtocol());
  EXPECT_EQ(upd.getRC(), UPD_SUCCESSFUL_RC);
  // The end of the protocol does not finish the command inline but schedules END_DONE work that
  // carries the same update.
  ASSERT_EQ(host.work.size(), 1u);
  EXPECT_EQ(host.work[0]->getReason(), END_DONE);
  EXPECT_EQ(host.work[0]->getUpdate(), &upd);

  // Another member applies the same buffer and reaches the same version.
  Registry peer(folder.file("b.db"));
  FakeHost peerHost;
  peerHost.master = false;
  UpdCtl peerCtl(peerHost, &peer.updater, &peer.tree);
  std::string error;
  // The peer began no update of its own: applying the message on the vote and committing on the
  // approval is all a member needs to follow the master.
  EXPECT_EQ(peerCtl.applyUpd(&m, HA_GS_NULL_VOTE, error, false), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(peerCtl.applyUpd(&m, HA_GS_VOTE_APPROVE, error, false), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(peer.updater.getCommittedVersion(), 1u);
}

TEST_F(UpdCtlTest, AFailingApplyRejectsAndTheUpdateAborts) {
  host.alone = false;
  UpdObj upd(COMMAND_UPD, &host);
  ASSERT_EQ(ctl.bgnUpdate(&upd), UPD_OWNED_RC);
  reg.add(1);
  ASSERT_EQ(ctl.endUpdate(&upd), UPD_QUEUED_RC);
  const Message &m = *host.sent.at(0);

  Registry peer(folder.file("b.db"));
  FakeHost peerHost;
  UpdCtl peerCtl(peerHost, &peer.updater, &peer.tree);
  // Only the peer's apply fails. The sender applies the same message successfully and still has to
  // give its changes up.
  peer.updater.failNextApplies(1);
  std::string error;
  EXPECT_EQ(peerCtl.applyUpd(&m, HA_GS_NULL_VOTE, error, false), HA_GS_VOTE_REJECT);
  EXPECT_NE(error.find("fail"), std::string::npos);
  EXPECT_TRUE(peerHost.traced("voting REJECT"));
  // The group rejects; every member aborts.
  EXPECT_EQ(peerCtl.applyUpd(&m, HA_GS_VOTE_REJECT, error, false), HA_GS_VOTE_REJECT);
  // The sender votes to approve, but the final vote is a rejection, so what it applied is undone
  // and the version stays at 0.
  EXPECT_EQ(replicate(m, HA_GS_VOTE_REJECT), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(upd.getRC(), UPD_FAILED_RC);
  EXPECT_EQ(reg.updater.getCommittedVersion(), 0u);
  EXPECT_EQ(peer.updater.getCommittedVersion(), 0u);
  EXPECT_FALSE(reg.updater.hasUpdates()) << "the rejected changes are dropped";
  EXPECT_FALSE(ctl.inProtocol());
}

TEST_F(UpdCtlTest, SentObservationUpdateWithoutCallbackBelongsToTheController) {
  host.alone = false;
  std::atomic<bool> gone{false};
  // Allocated on the heap because, without a callback, a sent observation passes to the
  // controller, which deletes it. An object on the stack must not take this path.
  auto *upd = new TrackedUpd(WQT_UPD, gone);
  ASSERT_EQ(ctl.bgnUpdate(upd), UPD_OWNED_RC);
  reg.add(1);
  // UPD_SENT_RC tells the caller to let go of the update; with UPD_PENDING_RC, as further down,
  // the caller still owns it.
  ASSERT_EQ(ctl.endUpdate(upd), UPD_SENT_RC);
  EXPECT_FALSE(gone);
  replicate(*host.sent.at(0), HA_GS_VOTE_APPROVE);
  EXPECT_TRUE(gone) << "freed when its protocol ended";

  // Held while a protocol is in flight: the caller keeps it, its changes go later.
  UpdObj command(COMMAND_UPD, &host);
  ASSERT_EQ(ctl.bgnUpdate(&command), UPD_OWNED_RC);
  reg.add(2);
  ASSERT_EQ(ctl.endUpdate(&command), UPD_QUEUED_RC);
  UpdObj observation(WQT_UPD);
  // Completing the command frees the place for the next update although its message is still in
  // flight; owning the buffer and running a protocol are separate states.
  ASSERT_EQ(ctl.CMDComplete(&command), UPD_SUCCESSFUL_RC);
  ASSERT_EQ(ctl.bgnUpdate(&observation), UPD_OWNED_RC);
  reg.add(3);
  EXPECT_EQ(ctl.endUpdate(&observation), UPD_PENDING_RC);
  // Ending the command's protocol makes the controller send the held changes without a further
  // call, so the third message appears here.
  replicate(*host.sent.at(1), HA_GS_VOTE_APPROVE);
  ASSERT_EQ(host.sent.size(), 3u) << "the held observation changes follow the protocol's end";
  replicate(*host.sent.at(2), HA_GS_VOTE_APPROVE);
  // One version for each approved message: the first observation, the command and the held
  // observation.
  EXPECT_EQ(reg.updater.getCommittedVersion(), 3u);
}

TEST_F(UpdCtlTest, WorkerNeverWaitsForItselfAndCancelWakesWaiters) {
  UpdObj owner(COMMAND_UPD);
  ASSERT_EQ(ctl.bgnUpdate(&owner), UPD_OWNED_RC);
  // A begin that would have to wait is refused on the worker thread, since the work that would end
  // the wait may need that same thread.
  host.onWorker = true;
  UpdObj onWorker(WQT_UPD);
  EXPECT_EQ(ctl.bgnUpdate(&onWorker), UPD_INVALID_RC);
  EXPECT_TRUE(host.traced("wait for itself"));
  host.onWorker = false;

  UpdObj waiting(COMMAND_UPD);
  std::atomic<int> answer{-1};
  std::thread other([&] { answer = ctl.bgnUpdate(&waiting); });
  while (ctl.queued() == 0) std::this_thread::yield();
  // Takes the waiting update out of the queue and wakes its thread, whose begin then returns
  // UPD_CANCEL_RC and owns nothing.
  EXPECT_EQ(ctl.cancelUpd(&waiting), UPD_CANCEL_RC);
  other.join();
  EXPECT_EQ(answer, UPD_CANCEL_RC);
  UpdObj nowhere(COMMAND_UPD);
  EXPECT_EQ(ctl.cancelUpd(&nowhere), UPD_INVALID_RC);
  // A null argument means whichever command is current, here owner, so the next begin succeeds
  // without waiting.
  EXPECT_EQ(ctl.cancelUpd(nullptr), UPD_CANCEL_RC) << "cancels the current command";
  UpdObj next(COMMAND_UPD);
  EXPECT_EQ(ctl.bgnUpdate(&next), UPD_OWNED_RC);
}

TEST_F(UpdCtlTest, ReceivedConfigurationSavesThePreviousOne) {
  // Brings this registry to version 1 by hand, without the controller, so that there is a previous
  // configuration to save.
  reg.add(1);
  reg.updater.applyUpdates(reg.updater.getUpdates());
  reg.updater.commitUpdates();
  reg.updater.clearUpdates();
  Registry other(folder.file("b.db"));
  for (uint32_t s : {5u, 6u, 7u}) other.add(s);
  other.updater.applyUpdates(other.updater.getUpdates());
  other.updater.commitUpdates();
  FakeHost otherHost;
  otherHost.master = false;
  UpdCtl otherCtl(otherHost, &other.updater, &other.tree);
  std::unique_ptr<Message> config = otherCtl.getConfig();
  ASSERT_TRUE(config);
  Message received;
  std::vector<char> seg;
  // sendData fills the buffer with one segment and returns whether more follow. Each segment is
  // handed on before the next call reuses the buffer, and the last one is included because the
  // result is tested after it was received.
  for (bool more = true; more;) {
    more = config->sendData(seg);
    received.peerMsg(seg.data(), static_cast<int32_t>(seg.size()));
  }
  // The configuration came from node 1: the receiver is another node.
  std::string error;
  // The fixture's host answers 1, which is also the sender's number, and would make the receiver
  // look like the sender of this configuration.
  struct Node9 : FakeHost {
    uint32_t myNodeNum() override { return 9; }
  } node9;
  node9.path = folder.file("oldConfig");
  UpdCtl receiver(node9, &reg.updater, &reg.tree);
  EXPECT_EQ(receiver.applyUpd(&received, HA_GS_NULL_VOTE, error, true), HA_GS_VOTE_APPROVE);
  // The vote only keeps the old configuration in memory; it is written to its file when the
  // approval arrives and is then released.
  EXPECT_TRUE(receiver.holdsOldConfig());
  EXPECT_EQ(receiver.applyUpd(&received, HA_GS_VOTE_APPROVE, error, true), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(reg.updater.getCommittedVersion(), other.updater.getCommittedVersion());
  EXPECT_FALSE(receiver.holdsOldConfig());
  // The suffix is the low half of the version followed by the high half, in decimal. The old
  // version 1 has halves 1 and 0, which gives ".10".
  const std::string saved = folder.file("oldConfig") + ".10";
  struct stat st;
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  node9.cluster = "../../etc";
  // The configuration is still approved and committed: failing to save the old one is traced but
  // does not reject the update.
  EXPECT_EQ(receiver.applyUpd(&received, HA_GS_NULL_VOTE, error, true), HA_GS_VOTE_APPROVE);
  EXPECT_EQ(receiver.applyUpd(&received, HA_GS_VOTE_APPROVE, error, true), HA_GS_VOTE_APPROVE);
  EXPECT_TRUE(node9.traced("out of its folder"));
  EXPECT_TRUE(receiver.holdsOldConfig()) << "kept for a later attempt";
}

TEST(OldConfigSaverTest, NeverOverwritesAnotherVersionsFile) {
  TempFolder folder;
  const std::string base = folder.file("oldConfig");
  // Version 0x17_00000001 and version 0x3_0000000c... both read ".123".
  const uint64_t v1 = (uint64_t{23} << 32) | 1;
  // The halves are joined without a separator, so 1 and 23 give the same digits as 12 and 3. The
  // second save must notice the taken name and adds ".1".
  const uint64_t v2 = (uint64_t{3} << 32) | 12;
  OldConfigSave a = saveOldConfig(base, "c1", v1, "first");
  OldConfigSave b = saveOldConfig(base, "c1", v2, "second");
  // Repeating a save is harmless: it reports success and names the existing file, so a retry
  // leaves no extra copies.
  OldConfigSave again = saveOldConfig(base, "c1", v1, "first");
  ASSERT_TRUE(a.saved && b.saved && again.saved);
  EXPECT_EQ(a.file, base + ".123");
  EXPECT_EQ(b.file, base + ".123.1");
  EXPECT_EQ(again.file, a.file) << "the same copy is not written twice";
  std::ifstream in(a.file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "first");
  // The cluster name has to be a plain name: a dot entry or a name with a slash is refused, and
  // the result says so through saved.
  for (const char *bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(saveOldConfig(base, bad, 1, "x").saved) << bad;
  // A missing folder is not created; the save reports failure and leaves the decision to the
  // caller.
  EXPECT_FALSE(saveOldConfig(folder.file("missing/oldConfig"), "c1", 1, "x").saved);
}

}  // namespace
