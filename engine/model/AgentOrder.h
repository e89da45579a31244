#pragma once
// One order harvested from an agent proxy for the daemon's bridge, and the stack on which the
// records of a work item wait for it. The engine pushes; the bridge pops the head and deletes
// each record after use, so it receives a work item's orders newest first.
#include <cstdint>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelImmStr.h"

struct AgentOrder {
  static constexpr unsigned cv_uMaxParms = 15;

  AgentOrder(ZelImmStr::Handle *hResourceId, ZelImmStr::Handle *hAgentRoleId, unsigned uOrderId);
  AgentOrder(const AgentOrder &) = delete;
  AgentOrder &operator=(const AgentOrder &) = delete;

  IString role;
  unsigned orderId;
  IString resourceName;
  unsigned intParms[cv_uMaxParms] = {};
  IString strParms[cv_uMaxParms];
  // An entry with an empty name carries no parameter.
  IString strParmIds[cv_uMaxParms];
  AgentOrder *pNextOrder = nullptr;
};

class AgentQueue {
 public:
  AgentQueue() = default;
  AgentQueue(const AgentQueue &) = delete;
  AgentQueue &operator=(const AgentQueue &) = delete;
  // Deletes every record still held.
  ~AgentQueue();

  void enqueueOrder(AgentOrder *order);
  // The head, unlinked; null when empty.
  AgentOrder *dequeueOrder();
  bool hasMoreOrders() const { return orders != nullptr; }

  AgentOrder *orders = nullptr;
};

// The facade's queue while the facade lives, and the record being filled by a harvest.
extern AgentQueue *gv_pAgentQueue;
extern AgentOrder *gv_pAgentOrder;
