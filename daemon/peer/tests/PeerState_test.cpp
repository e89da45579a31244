// The peer protocol's state on its own: the synchronisation of the protocol in flight and
// the cluster role, driven through their transitions without group services.
#include <gtest/gtest.h>

#include "daemon/peer/ClusterRole.h"
#include "daemon/peer/JoinSync.h"

namespace {

// Drives JoinSync and ClusterRole by direct calls and reads back their flags and counts after each
// step, so no messages or threads are involved. A JoinSync protocol opens with begin(), then
// messageBegins() says whether this node is the sender, and the segment calls follow. begin()
// clears what belongs to one protocol: the send and receive flags, segment progress, errors, the
// request and the kept message. The highest version seen, a proposed migration and a pending IVN
// outlive it. ClusterRole changes its values through setters and hands them out as a View, a set
// of values read together.
TEST(JoinSyncTest, AFirstPhaseForgetsTheLastProtocolButNotWhatEndsWithItsOwn) {
  JoinSync sync;
  sync.startFrom(7);
  sync.sawVersion(9);
  sync.sawVersion(0);  // no state value: no version
  sync.messageBegins(false);
  sync.configSegment(true, true);
  sync.errorSegment(true);
  sync.applied(false);
  sync.requestSegment(false);
  sync.keepMessage(std::make_unique<Message>());
  sync.migrationProposed(0x01020007);
  sync.ivnSent();

  sync.begin();
  EXPECT_FALSE(sync.flags().rcvConfig || sync.flags().sendConfig || sync.flags().synchConfig || sync.flags().reqConfig);
  EXPECT_FALSE(sync.configReceived() || sync.segmentsComplete() || sync.errorReceived() || sync.failed() ||
               sync.requestReceived());
  EXPECT_EQ(sync.message(), nullptr);
  EXPECT_EQ(sync.highCVN(), 9u) << "the highest version of the join stays";
  EXPECT_TRUE(sync.migrationPending());
  EXPECT_EQ(sync.proposedAVN(), 0x01020007u);
  EXPECT_TRUE(sync.ivnPending());
}

TEST(JoinSyncTest, AConfigurationIsReceivedWithItsFirstSegmentAndCompleteWithItsLast) {
  const struct {
    const char *what;
    bool sender;            // this node sends the message
    bool firstUnassembled;  // the first segment starts an unassembled message
    bool sendsAfter;
  } cases[] = {
      {"a receiver", false, true, false},
      {"the sender of an assembled message keeps sending", true, false, true},
      {"a sender that meets another's message stops", true, true, false},
  };
  // The third case ends with both sendConfig and rcvConfig false: meeting another's message stops
  // the sending but does not by itself turn the node into a receiver.
  for (const auto &c : cases) {
    JoinSync sync;
    sync.begin();
    sync.messageBegins(c.sender);
    sync.configSegment(false, c.firstUnassembled);
    EXPECT_TRUE(sync.configReceived()) << c.what;
    EXPECT_FALSE(sync.segmentsComplete()) << c.what;
    // The second argument is true here in every case, including the one where sendConfig must stay
    // set, so a later segment that was still allowed to decide would fail that case.
    sync.configSegment(true, true);  // later segments leave the decision alone
    EXPECT_TRUE(sync.segmentsComplete()) << c.what;
    EXPECT_EQ(sync.flags().sendConfig, c.sendsAfter) << c.what;
    EXPECT_EQ(sync.flags().rcvConfig, !c.sender) << c.what;
  }
}

TEST(JoinSyncTest, ANodeReportsItsOwnFailureOnceAndForcedSynchronisationReceives) {
  const struct {
    bool failed, ownReportSeen, reports;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const auto &c : cases) {
    JoinSync sync;
    sync.begin();
    sync.applied(!c.failed);
    // An error segment counts as received whoever sent it; the argument only tells whether it was
    // this node's own report, which is what keeps a failed node from reporting twice.
    sync.errorSegment(c.ownReportSeen);
    EXPECT_TRUE(sync.errorReceived());
    EXPECT_EQ(sync.mustReportFailure(), c.reports) << c.failed << c.ownReportSeen;
  }
  JoinSync sync;
  sync.begin();
  sync.messageBegins(true);
  // The node was the sender until here, so the call has to clear sendConfig as well as set the two
  // receiving flags.
  sync.forcedToReceive();
  EXPECT_TRUE(sync.flags().synchConfig && sync.flags().rcvConfig);
  EXPECT_FALSE(sync.flags().sendConfig);
}

TEST(ClusterRoleTest, QuorumCountsAndTheirFlagChangeInOneStep) {
  const struct {
    uint32_t type;
    int32_t nodes, members;
    int32_t quorum, startup;
    bool inConfigQuorum;
  } cases[] = {
      {NORMAL_MODE, 4, 2, 3, 1, false},
      {QUICK_STARTUP_MODE, 5, 3, 3, 1, true},
      {QUARN_MODE, 4, 1, 1, 1, true},
      {VELPO_MODE, 4, 3, 2, 2, true},  // keeps the counts it was given
  };
  for (const auto &c : cases) {
    ClusterRole role;
    // Both counts start at 2, a value the first three cases do not expect, so a count that was not
    // recomputed shows up. With 4 nodes NORMAL_MODE needs 4 / 2 + 1 = 3, and 2 members fall short.
    role.setQuorumCounts(2, 2);
    role.setQuorumType(c.type);
    role.setNodeCnt(c.nodes - 1);
    role.addNodes(1);
    const ClusterRole::View view = role.countQuorum(c.members);
    EXPECT_EQ(view.quorumCt, c.quorum) << c.type;
    EXPECT_EQ(view.startupQuorumCt, c.startup) << c.type;
    EXPECT_EQ(view.inConfigQuorum, c.inConfigQuorum) << c.type;
    EXPECT_EQ(role.snapshot().totalNodeCnt, c.nodes);
  }
}

TEST(ClusterRoleTest, TheOperationalQuorumStateKeepsItsPredecessorAndFlags) {
  ClusterRole role;
  EXPECT_TRUE(role.setOpQuorumState(PENDING_QUORUM));
  EXPECT_TRUE(role.setOpQuorumState(HAS_QUORUM));
  ClusterRole::View view = role.snapshot();
  EXPECT_EQ(view.preOpQuorumState, static_cast<uint32_t>(PENDING_QUORUM));
  EXPECT_TRUE(view.inQuorum);
  EXPECT_FALSE(view.inPendingQuorum);
  // The unknown value is still stored as the current state although the call returns false; only
  // the flags derived from the state keep their last known meaning.
  EXPECT_FALSE(role.setOpQuorumState(9)) << "an unknown state";
  view = role.snapshot();
  EXPECT_EQ(view.opQuorumState, 9u);
  EXPECT_TRUE(view.inQuorum) << "an unknown state leaves the flags";
  EXPECT_TRUE(role.enterConfig());
  EXPECT_FALSE(role.enterConfig()) << "only the first entry is one";
  role.setMaster(true);
  role.setJoined(true);
  role.disconnect();
  view = role.snapshot();
  EXPECT_FALSE(view.master || view.joined);
  EXPECT_TRUE(view.disconnected);
}

}  // namespace
