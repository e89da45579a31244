#pragma once
// The coordination object of an agent resource class: one group-services group per
// class across the nodes, whose oldest member is the leader. The leader changes the
// class's rows: it collects a change with the registry's versioned updater and sends the
// buffer to the group, and every member (the leader too) applies and commits it when it
// arrives, so each node's registry holds the class's definitions and the framework's
// row applier keeps the control points in step.
//
// Agreement: after every join each member greets the group with its committed version
// ('H'). Once every member has greeted, the member with the highest version (the first
// in membership order of those) sends its whole configuration ('C'), which every member
// takes, and the group is settled: the rows of every node are that configuration, so a
// node that was away, restarted or lived on the losing side of a partition drops the rows
// it kept alone and takes what the others committed. A member alone is settled at once.
// A change commits only on the side that may make it (RMRmcp::hasQuorum) while the
// group is settled and holds more than half of the domain's nodes: every member decides
// that when the change arrives, in the group's one order, so all decide alike; a change
// they do not commit fails its replicate with the reason (RM_ERR_NO_QUORUM,
// RM_ERR_FEW_MANAGERS, RM_ERR_RM_NOT_READY). Any committed change thus reached more than
// half of the domain's nodes, and every later settled group holds one of them, whose
// version is the highest: nothing committed is lost to an older configuration.
//
// A group dissolved at a heal is joined again at once (start() answers below 0 until the
// group settled again); the waits of the old group end with RM_ERR_RM_NOT_READY.
//
// Messages of the group (one-phase, delivered to every member in one order):
//   'H' hello: node number (u32), node id (u64), committed version (u64)
//   'P' part: sender's node number (u32), sequence (u64), index (u32), count (u32),
//       what (u8: 'D' a change, 'C' a whole configuration, 'Q' a question, 'A' its
//       answers), bytes
// Changes and configurations go in parts of at most PART_SIZE bytes, all parts of one
// in a row, and are applied and committed at the last part.
//
// Questions let the leader have a change checked on the node of its resource before it
// replicates it: 'Q' bytes are the node id asked (u64) and the request (RMRequestCodec);
// that node runs the request as a check (RMRequest::check) on a command thread and
// answers with 'A' under the question's sequence: the asker's node number (u32), the
// number of answers (u32), each as its length (u32) and bytes (RMRequestCodec).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/gs/GSProvider.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"

namespace dorv_rmf2v {

class RMRmcpGbl;

class RMAgVerUpd : public dorv_gscl_V1::GSProvider {
 public:
  // `objects`: the class objects of the updater (their class numbers name them in
  // changes); `suffix` tells the classes' groups apart ("-Test"). The control point
  // must have connected its subsystems.
  RMAgVerUpd(const RMVerUpdObject *objects, uint32_t count, int flags, RMRmcpGbl *rmcp, const char *clusterName,
             dorv_gscl_V1::GSController *controller, const char *className, uint32_t nodeCount, const char *suffix);
  ~RMAgVerUpd() override;

  // Joins the group on the first call. Below 0 until the join was approved and the group
  // settled; then the number of other members (0 on a node that is alone). `timeout` is
  // accepted for the callers' sake.
  int start(int timeout);
  bool isJoined();
  // Waits, at most `bound`, until the join was approved and the group settled.
  bool waitJoined(std::chrono::milliseconds bound);

  // The node id of the leader, or 0 before the join.
  uint64_t getGroupLeaderNodeId();
  bool isLeader();
  // True when the node with this id is a current member of the group.
  bool isMember(uint64_t nodeId);
  // The node ids of the current members, the leader first; none before the join.
  std::vector<uint64_t> memberNodeIds();

  // Waits, at most `bound`, until this node committed `version` or a later one. The
  // leader's replicate returns once the leader committed; the other members follow in
  // the group's order.
  bool waitCommitted(uint64_t version, std::chrono::milliseconds bound);

  // On the leader: collects a change with `collect` and replicates it to every member,
  // waiting, at most `bound`, until the group settled and this node has applied and
  // committed it. Throws dorv_registry::RegistryError when it could not be applied,
  // dorv_base::CErrorException with the framework's error when the group may not commit
  // it (see above), and RMOperError when it could not be sent (not the leader, group
  // services gone), when it was not delivered within `bound` (ETIMEDOUT), or when this
  // object is destroyed meanwhile (ECANCELED). Destruction ends the waits of replicate
  // and ask for the group, and waits until their calls have left.
  void replicate(const std::function<void(RMVerUpd &updater)> &collect,
                 std::chrono::milliseconds bound = std::chrono::seconds(60));

  const std::string &groupName() const { return groupName_; }
  const std::string &className() const { return className_; }
  RMVerUpd &updater() { return updater_; }
  // Asks the member on node `nodeId` to run `question` as a check (RMRequest::check) and
  // returns its answers. Nothing when that node is not a member of the group or leaves
  // before it answers (it has no say then); one RM_ERR_RM_NOT_READY answer when no
  // answer came within `bound`, the group was dissolved or this object is destroyed
  // meanwhile.
  std::vector<RMAnswer> ask(uint64_t nodeId, RMRequest question,
                            std::chrono::milliseconds bound = std::chrono::seconds(60));

  // The class number of a class definition among the objects, or 0.
  uint32_t classNumberOf(const dorv_rmf::RMClassDef *classDef) const;

  // Bytes of a change or configuration in one message of the group (whose limit is
  // 2048 with the part's header).
  static constexpr size_t PART_SIZE = 1800;

 protected:
  void approvedCb(const dorv_gscl_V1::ha_gs_approved_notification_t &notification) override;
  void rejectedCb(const dorv_gscl_V1::ha_gs_rejected_notification_t &notification) override;
  void announcementCb(const dorv_gscl_V1::ha_gs_announcement_notification_t &notification) override;

 private:
  // A message waiting for group services, with the sequence of the change or question it
  // is part of (0 for a hello).
  struct Outgoing {
    std::string bytes;
    uint64_t sequence = 0;
  };
  void membershipChanged(const dorv_gscl_V1::ha_gs_notification_t &n);
  // The group is gone under this member (dissolved, or group services lost): every wait
  // ends, and with `rejoin` the sender joins again.
  void groupLost(bool rejoin);
  void received(const std::vector<char> &message);
  void helloReceived(uint32_t node, uint64_t id, uint64_t version);
  void configurationReceived(uint32_t sender, const std::string &bytes);
  // Applies and commits a change of the leader, or refuses it; "" or the failure, and the
  // framework's error id when the group may not commit it.
  std::string applyChange(const std::string &bytes, int32_t &refused);
  // Why the group may not commit a change now (a framework error id), or 0 (mutex_ held).
  int32_t changeRefusalLocked() REQUIRES(mutex_);
  // Starts the agreement of a new membership (mutex_ held).
  void newRoundLocked() REQUIRES(mutex_);
  // Completes the agreement once every member greeted: true when this member must send
  // its configuration (mutex_ held).
  bool evaluateRoundLocked() REQUIRES(mutex_);
  // Ends every wait of this node's calls with the framework's error (mutex_ held).
  void endWaitsLocked(int32_t errorId) REQUIRES(mutex_);
  void questionReceived(uint32_t asker, uint64_t sequence, const std::string &bytes);
  void answersReceived(uint64_t sequence, const std::string &bytes);
  struct Wait;
  struct Waits;
  class Call;
  // Hands a result to the wait of `sequence`; dropped when nobody waits for it any more.
  void settle(uint64_t sequence, const std::function<void(Wait &wait)> &fill);
  // True when the node is in members_ (mutex_ held).
  bool isMemberLocked(uint32_t nodeNumber) const REQUIRES(mutex_);
  void queueMessage(std::string message);
  void queueHello();
  void queueConfiguration();
  // `ownSequence`: the sequence of this node's wait the parts belong to, 0 for none.
  void queueParts(char what, uint64_t sequence, const std::string &bytes, uint64_t ownSequence);
  void sendLoop();
  // A message group services did not take (this member is no longer in the group): the
  // wait of its sequence ends (mutex_ held).
  void sendFailedLocked(const Outgoing &message) REQUIRES(mutex_);
  uint32_t nodeNumberOfProvider(dorv_gscl_V1::ha_gs_provider_t provider) const { return provider >> 16; }
  // This member's provider id, known before the join's answer (whose approval may be
  // delivered first): the node number and the instance number 1.
  dorv_gscl_V1::ha_gs_provider_t ownId() const;

  RMRmcpGbl *rmcp_;
  std::string className_;
  std::string groupName_;
  std::vector<RMVerUpdObject> objects_;
  RMVerUpd updater_;
  dorv_base::AnnotatedMutex replicateMutex_;  // one replicated change at a time from this node

  dorv_base::AnnotatedMutex mutex_;  // guards everything below
  std::condition_variable changed_;
  bool joinRequested_ GUARDED_BY(mutex_) = false;
  bool joinSubmitted_ GUARDED_BY(mutex_) = false;
  bool joined_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  dorv_gscl_V1::ha_gs_membership_t members_ GUARDED_BY(mutex_);
  // The agreement of the current membership (see above).
  std::map<uint32_t, uint64_t> hellos_ GUARDED_BY(mutex_);  // committed version greeted, by node number
  bool roundComplete_ GUARDED_BY(mutex_) = false;            // every member greeted
  uint32_t chosen_ GUARDED_BY(mutex_) = 0;  // the node whose configuration the group takes
  bool settled_ GUARDED_BY(mutex_) = false;
  std::deque<Outgoing> outgoing_ GUARDED_BY(mutex_);
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts the groups lost: the queue of an older one is gone
  uint64_t protocolsEnded_ GUARDED_BY(mutex_) = 0;
  uint64_t nextSequence_ GUARDED_BY(mutex_) = 1;
  // What this node's calls of replicate and ask wait for from the group, owned with each
  // call, so a call that the destruction wakes leaves without the object.
  std::shared_ptr<Waits> waits_;
  // Answers of this node's checks outlive the object through this link: an answer that
  // completes after the destruction is dropped.
  struct AnswerLink {
    dorv_base::AnnotatedMutex mutex;
    RMAgVerUpd *verUpd GUARDED_BY(mutex);
  };
  std::shared_ptr<AnswerLink> answerLink_;
  std::map<uint32_t, std::string> parts_ GUARDED_BY(mutex_);  // parts so far, by sender node
  std::thread sender_;
};

}  // namespace dorv_rmf2v
