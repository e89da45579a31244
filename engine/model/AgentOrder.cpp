#include "engine/model/AgentOrder.h"

AgentQueue *gv_pAgentQueue = nullptr;
AgentOrder *gv_pAgentOrder = nullptr;

AgentOrder::AgentOrder(ZelImmStr::Handle *hResourceId, ZelImmStr::Handle *hAgentRoleId, unsigned uOrderId)
    : role(ZelImmStr::getText(hAgentRoleId)), orderId(uOrderId), resourceName(ZelImmStr::getText(hResourceId)) {}

AgentQueue::~AgentQueue() {
  while (AgentOrder *order = dequeueOrder()) {
    if (gv_pAgentOrder == order) gv_pAgentOrder = nullptr;
    delete order;
  }
}

void AgentQueue::enqueueOrder(AgentOrder *order) {
  order->pNextOrder = orders;
  orders = order;
}

AgentOrder *AgentQueue::dequeueOrder() {
  AgentOrder *head = orders;
  if (head != nullptr) {
    orders = head->pNextOrder;
    head->pNextOrder = nullptr;
  }
  return head;
}
