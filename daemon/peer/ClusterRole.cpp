/*
 * Keeps the role's values consistent by making each change, and each copy for a reader, under one
 * lock. Related values change within a single locked step, so a snapshot cannot show half of one.
 */
#include "daemon/peer/ClusterRole.h"

using dorv_base::MutexLock;

ClusterRole::View ClusterRole::snapshot() const {
  MutexLock lock(lock_);
  return view_;
}

void ClusterRole::disconnect() {
  MutexLock lock(lock_);
  view_.master = false;
  view_.joined = false;
  view_.disconnected = true;
}

void ClusterRole::addNodes(int32_t delta) {
  MutexLock lock(lock_);
  view_.totalNodeCnt += delta;
}

void ClusterRole::setQuorumCounts(int32_t quorumCt, int32_t startupQuorumCt) {
  MutexLock lock(lock_);
  view_.quorumCt = quorumCt;
  view_.startupQuorumCt = startupQuorumCt;
}

ClusterRole::View ClusterRole::countQuorum(int32_t members) {
  MutexLock lock(lock_);
  switch (view_.quorumType) {
    case NORMAL_MODE:
    case QUICK_STARTUP_MODE:
      // A strict majority: 4 nodes need 4 / 2 + 1 = 3, and 5 nodes also need 3.
      view_.quorumCt = view_.totalNodeCnt / 2 + 1;
      view_.startupQuorumCt = 1;
      break;
    case QUARN_MODE:
      view_.quorumCt = 1;
      view_.startupQuorumCt = 1;
      break;
    default: break;
  }
  // Must follow the switch, since it compares with the count just computed.
  view_.inConfigQuorum = members >= view_.quorumCt;
  return view_;
}

bool ClusterRole::setOpQuorumState(uint32_t state) {
  MutexLock lock(lock_);
  // Done before the state is examined, so an unknown state is stored too, while both flags keep
  // their values.
  view_.preOpQuorumState = std::exchange(view_.opQuorumState, state);
  switch (state) {
    case PENDING_QUORUM:
      view_.inQuorum = false;
      view_.inPendingQuorum = true;
      return true;
    case HAS_QUORUM:
      view_.inQuorum = true;
      view_.inPendingQuorum = false;
      return true;
    case NO_QUORUM:
      view_.inQuorum = false;
      view_.inPendingQuorum = false;
      return true;
    default:
      return false;
  }
}
