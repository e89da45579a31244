#pragma once
// The nodes up on this node's side of the peer domain, as group services reports them (its
// host-membership group), and whether they are the domain's quorum: with N nodes defined in
// the domain and A of them up on this side, 2A > N. Group services reports a membership
// change of the side before it delivers the later notifications of any group, and one
// controller hands its notifications out in that order, so a coordination group's member
// that asks when a message of its group arrives learns the quorum of that moment.
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/base/ThreadSafety.h"
#include "platform/gs/GSSubscriber.h"

namespace dorv_rmf2v {

class RMQuorumWatch : public dorv_gscl_V1::GSSubscriber {
 public:
  // `domainNodes`: N; 0 when the domain is not known (then every side has quorum).
  RMQuorumWatch(dorv_gscl_V1::GSController &controller, uint32_t domainNodes);
  ~RMQuorumWatch() override;

  // Subscribes to the host membership; its first report follows as a notification.
  dorv_gscl_V1::ha_gs_rc_t start();
  // False until group services reported the side's membership, and after it went away.
  bool hasQuorum() const;
  bool isUp(uint32_t nodeNumber) const;

 protected:
  void subscribeCb(const dorv_gscl_V1::ha_gs_subscription_notification_t &notification) override;

 private:
  const uint32_t domainNodes_;
  mutable dorv_base::AnnotatedMutex mutex_;
  bool known_ GUARDED_BY(mutex_) = false;
  std::set<uint32_t> up_ GUARDED_BY(mutex_);  // node numbers
};

}  // namespace dorv_rmf2v
