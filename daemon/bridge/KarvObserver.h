#pragma once
// What a harness may watch of the bridge, on the thread that holds the engine lock: each
// order drained from the engine before the bridge handles it, each group whose state,
// quorum and move status an observation has just set, and the engine's calls back into
// the daemon (trace lines, event vectors handed to the publisher, request notices).
// The daemon itself installs none.
#include <cstdint>

struct AgentOrder;
class RG;

class KarvObserver {
 public:
  virtual ~KarvObserver() = default;
  virtual void orderDrained(const AgentOrder &order) = 0;
  // The quorum status the observation gave, which the group itself does not keep.
  virtual void groupStateSet(RG &group, uint32_t quorumStatus) = 0;
  virtual void traced(const char *text) = 0;
  virtual void published(const void *dataVector) = 0;
  virtual void notified(void *handle, unsigned priority, unsigned orderId, const char *sourceId, unsigned what) = 0;
};
