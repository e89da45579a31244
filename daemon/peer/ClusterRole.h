#pragma once
// This node's role in its cluster as the peer protocol decides it: whether it is joined
// and master, whether the group is in configuration and this node started it, the
// settle-down time, the quorum type, the node count and the quorum counts and states that
// follow from it, the committed configuration version, and the master's node number, id
// and name. The peer protocol writes it (the start-up gives it the quorum type and the
// node count, the model the master's id and name); every reader takes one snapshot, so
// that the values it reads belong together.
//
// Thread safety: one mutex guards every value; it is the last lock ever taken (nothing is
// called while it is held).
#include <cstdint>
#include <string>
#include <utility>

#include "daemon/peer/QuorumTypes.h"
#include "platform/base/ThreadSafety.h"

class ClusterRole {
 public:
  struct View {
    uint32_t myNodeNum = 0;
    bool joined = false;
    bool master = false;
    // Left the group at once after a failure; nothing is proposed any more.
    bool disconnected = false;
    // The group is in configuration (this node follows it).
    bool inConfig = false;
    // The master started the configuration (class control points, verification).
    bool inCluster = false;
    // The master's settle-down time runs.
    bool inSDT = false;
    // The engine may be asked: false from a change of master until the engine reports.
    bool karvReady = true;
    // Requests are redirected to the master.
    bool redirect = false;
    uint64_t ourCVN = 0;
    uint32_t masterNodeNum = 0;
    uint64_t masterID = 0;
    std::string masterName;
    uint32_t quorumType = NORMAL_MODE;
    int32_t totalNodeCnt = 0;
    int32_t quorumCt = 0;
    int32_t startupQuorumCt = 0;
    // The group's members reach the configuration quorum.
    bool inConfigQuorum = false;
    uint32_t opQuorumState = NO_QUORUM;
    uint32_t preOpQuorumState = NO_QUORUM;
    bool inQuorum = false;
    bool inPendingQuorum = false;
    // The members when the quorum came back after a start (the migration that follows).
    uint32_t priorNodeCt = 0;
  };

  ClusterRole() = default;
  ClusterRole(const ClusterRole &) = delete;
  ClusterRole &operator=(const ClusterRole &) = delete;

  View snapshot() const EXCLUDES(lock_);

  void setIdentity(uint32_t myNodeNum) { set(&View::myNodeNum, myNodeNum); }
  void setCommittedVersion(uint64_t cvn) { set(&View::ourCVN, cvn); }
  void setJoined(bool joined) { set(&View::joined, joined); }
  void setMaster(bool master) { set(&View::master, master); }
  // The group's leader is the master: answers the master's node number before.
  uint32_t setMasterNode(uint32_t leader) { return set(&View::masterNodeNum, leader); }
  void setMasterID(uint64_t id) { set(&View::masterID, id); }
  void setMasterName(const std::string &name) { set(&View::masterName, name); }
  // This node left the group at once: neither joined nor master.
  void disconnect() EXCLUDES(lock_);
  // True when the group was not in configuration before.
  bool enterConfig() { return !set(&View::inConfig, true); }
  // True when the configuration was not started before.
  bool startConfiguration() { return !set(&View::inCluster, true); }
  void setSettleDownTime(bool running) { set(&View::inSDT, running); }
  void setEngineReady(bool ready) { set(&View::karvReady, ready); }
  void setRedirect(bool redirect) { set(&View::redirect, redirect); }
  void setPriorNodeCt(uint32_t members) { set(&View::priorNodeCt, members); }

  void setQuorumType(uint32_t type) { set(&View::quorumType, type); }
  void setNodeCnt(int32_t count) { set(&View::totalNodeCnt, count); }
  // The node count goes up or down by `delta`.
  void addNodes(int32_t delta) EXCLUDES(lock_);
  // The quorum counts as they are set outside the quorum type's rule.
  void setQuorumCounts(int32_t quorumCt, int32_t startupQuorumCt) EXCLUDES(lock_);
  // The counts from the quorum type and the node count (other types keep theirs), and
  // whether `members` reach the configuration quorum: both change in one step.
  View countQuorum(int32_t members) EXCLUDES(lock_);
  void setConfigQuorum(bool inConfigQuorum) { set(&View::inConfigQuorum, inConfigQuorum); }
  // The domain's operational quorum state; false for a state that is not known.
  bool setOpQuorumState(uint32_t state) EXCLUDES(lock_);

 private:
  // Sets one value; answers the one before.
  template <class T>
  T set(T View::*field, T value) EXCLUDES(lock_) {
    dorv_base::MutexLock lock(lock_);
    return std::exchange(view_.*field, std::move(value));
  }

  mutable dorv_base::AnnotatedMutex lock_;
  View view_ GUARDED_BY(lock_);
};
