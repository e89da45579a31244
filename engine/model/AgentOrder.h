#pragma once
// One order harvested from an agent proxy for the daemon's bridge, and the stack on which the
// records of a work item wait for it. The engine pushes; the bridge pops the head and deletes
// each record after use, so it receives a work item's orders newest first.
#include <cstddef>
#include <memory>
#include <string>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelImmStr.h"

// A text of an order record. Every order carries many of them while its reader looks at a
// few, so the text is kept as a plain string (short ones without an allocation) and shown
// as an IString, made on first use, only to a reader that asks for one.
class OrderText {
 public:
  OrderText() = default;
  explicit OrderText(const char *text) : iv_text(text != nullptr ? text : "") {}
  OrderText(const OrderText &) = delete;
  OrderText &operator=(const OrderText &) = delete;
  // A null text is the empty text.
  OrderText &operator=(const char *text);

  std::size_t length() const { return iv_text.size(); }
  const char *c_str() const { return iv_text.c_str(); }
  operator const char *() const { return iv_text.c_str(); }
  operator const IString &() const;
  // By text, as IString compares (never by address).
  friend bool operator==(const OrderText &left, const char *right) { return right != nullptr && left.iv_text == right; }
  friend bool operator!=(const OrderText &left, const char *right) { return !(left == right); }

 private:
  std::string iv_text;
  // Made apart on a reader's first ask: one word here keeps the records, mostly unused
  // texts, a few cache lines shorter.
  mutable std::unique_ptr<IString> iv_shown;
};

struct AgentOrder {
  static constexpr unsigned cv_uMaxParms = 15;

  AgentOrder(ZelImmStr::Handle *hResourceId, ZelImmStr::Handle *hAgentRoleId, unsigned uOrderId);
  AgentOrder(const AgentOrder &) = delete;
  AgentOrder &operator=(const AgentOrder &) = delete;

  OrderText role;
  unsigned orderId;
  OrderText resourceName;
  unsigned intParms[cv_uMaxParms] = {};
  OrderText strParms[cv_uMaxParms];
  // An entry with an empty name carries no parameter.
  OrderText strParmIds[cv_uMaxParms];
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
