/*
 * Keeps the set of node numbers that are up from group services' notifications and answers quorum
 * questions from it. Notifications and queries may come from different threads, so both take
 * mutex_.
 */
#include "platform/rmf/RMQuorumWatch.h"

namespace dorv_rmf2v {
using namespace dorv_gscl_V1;

RMQuorumWatch::RMQuorumWatch(GSController &controller, uint32_t domainNodes)
    : GSSubscriber(controller, HA_GS_HOST_MEMBERSHIP_GROUP, HA_GS_SUBSCRIBE_MEMBERSHIP | HA_GS_SUBSCRIBE_DELTA_JOINS |
                                                                HA_GS_SUBSCRIBE_DELTA_LEAVES),
      domainNodes_(domainNodes) {}

// Deliveries stop before the members are destroyed, because subscribeCb uses them.
RMQuorumWatch::~RMQuorumWatch() { stopDeliveries(); }

ha_gs_rc_t RMQuorumWatch::start() { return subscribeGroup(); }

bool RMQuorumWatch::hasQuorum() const {
  if (domainNodes_ == 0) return true;
  dorv_base::MutexLock lock(mutex_);
  // A strict majority is needed: with 4 nodes defined, 2 up give 4 > 4 and no quorum, 3 up give 6
  // > 4.
  return known_ && 2 * up_.size() > domainNodes_;
}

bool RMQuorumWatch::isUp(uint32_t nodeNumber) const {
  dorv_base::MutexLock lock(mutex_);
  return up_.count(nodeNumber) != 0;
}

void RMQuorumWatch::subscribeCb(const ha_gs_subscription_notification_t &n) {
  dorv_base::MutexLock lock(mutex_);
  const uint32_t type = n.gs_subscription_type;
  if (type & (HA_GS_SUBSCRIPTION_DISSOLVED | HA_GS_SUBSCRIPTION_GS_HAS_DIED)) {
    known_ = false;
    up_.clear();
    return;
  }
  // A full membership replaces the set before any joins and leaves of the same notification are
  // applied to it.
  if (type & HA_GS_SUBSCRIPTION_MEMBERSHIP) {
    known_ = true;
    up_.clear();
    for (ha_gs_provider_t p : n.gs_current_membership) up_.insert(ha_gs_provider_node(p));
  }
  if (type & HA_GS_SUBSCRIPTION_DELTA_JOIN)
    for (ha_gs_provider_t p : n.gs_changing_members) up_.insert(ha_gs_provider_node(p));
  if (type & HA_GS_SUBSCRIPTION_DELTA_LEAVE)
    for (ha_gs_provider_t p : n.gs_changing_members) up_.erase(ha_gs_provider_node(p));
}

}  // namespace dorv_rmf2v
