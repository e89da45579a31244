#pragma once
// One order harvested from an agent proxy for the daemon's bridge, and the stack on which the
// records of a work item wait for it. The engine pushes; the bridge pops the head and deletes
// each record after use, so it receives a work item's orders newest first.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelImmStr.h"

// A text of an order record. Every order carries many of them while its reader looks at a
// few, so a text is one word: null while empty, else its characters with their length,
// kept in the room of the record that holds the text or, set alone, in a block of their own.
// A reader that asks for an IString has one made on first use.
class OrderText {
 public:
  OrderText() = default;
  explicit OrderText(const char *text) { *this = text; }
  OrderText(const OrderText &) = delete;
  OrderText &operator=(const OrderText &) = delete;
  ~OrderText() {
    if (iv_entry != nullptr) clear();
  }
  // A null text is the empty text.
  OrderText &operator=(const char *text);

  std::size_t length() const { return iv_entry != nullptr ? iv_entry->length : 0; }
  const char *c_str() const { return iv_entry != nullptr ? iv_entry->chars() : ""; }
  operator const char *() const { return c_str(); }
  operator const IString &() const;
  // By text, as IString compares (never by address).
  friend bool operator==(const OrderText &left, const char *right);
  friend bool operator!=(const OrderText &left, const char *right) { return !(left == right); }

  // The room a text of `length` characters takes where it is placed.
  static std::size_t roomFor(std::size_t length);
  // Sets the text in `room` (roomFor(length) bytes, aligned for a pointer, outliving this),
  // or in a block of its own when `room` is null.
  void place(const char *text, std::size_t length, void *room);

 private:
  struct Entry {
    IString *shown;
    std::uint32_t length;
    bool owned;  // a block of its own; otherwise in a record's room
    char *chars() const { return reinterpret_cast<char *>(const_cast<Entry *>(this) + 1); }
  };
  // Gives up the text held (there is one).
  void clear();

  Entry *iv_entry = nullptr;
};

struct AgentOrder {
 private:
  // Room for about the texts of an order with a few parameters; the rest, if any, go to
  // blocks of their own. What is not used is never touched. It comes first, so that it
  // outlasts the texts kept in it.
  static constexpr std::size_t cv_uRoom = 512;
  std::size_t iv_uRoomUsed = 0;
  alignas(alignof(void *)) unsigned char iv_room[cv_uRoom];

 public:
  static constexpr unsigned cv_uMaxParms = 15;

  AgentOrder(ZelImmStr::Handle *hResourceId, ZelImmStr::Handle *hAgentRoleId, unsigned uOrderId);
  AgentOrder(const AgentOrder &) = delete;
  AgentOrder &operator=(const AgentOrder &) = delete;

  // Sets a text of this record, kept in the record's own room while there is room left.
  void keep(OrderText &text, const char *chars, std::size_t length);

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
