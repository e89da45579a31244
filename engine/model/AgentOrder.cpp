#include "engine/model/AgentOrder.h"

AgentQueue *gv_pAgentQueue = nullptr;
AgentOrder *gv_pAgentOrder = nullptr;

OrderText &OrderText::operator=(const char *text) {
  iv_text.assign(text != nullptr ? text : "");
  iv_shown.reset();
  return *this;
}

// The empty texts, most of an order's, share one IString that no reader changes.
OrderText::operator const IString &() const {
  static const IString empty;
  if (iv_text.empty()) return empty;
  if (!iv_shown) iv_shown = std::make_unique<IString>(iv_text.c_str());
  return *iv_shown;
}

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
