/*
 * Stores the texts of agent orders and links the orders into a stack. A text is a header followed
 * by its characters, placed in the order's own room while that lasts and in a heap block
 * otherwise. Both ends of the queue work on its head, so the last order pushed is the first one
 * out.
 */
#include "engine/model/AgentOrder.h"

#include <cstring>
#include <new>

AgentQueue *gv_pAgentQueue = nullptr;
AgentOrder *gv_pAgentOrder = nullptr;

// Rounds up so that the next entry in the room is aligned as well. With a 16-byte header aligned
// to 8, a text of 5 needs 16 + 5 + 1 = 22 and takes 24.
std::size_t OrderText::roomFor(std::size_t length) {
  constexpr std::size_t align = alignof(Entry);
  return (sizeof(Entry) + length + 1 + align - 1) / align * align;
}

// The new text is made before the old one goes: it may be read from the old one.
void OrderText::place(const char *text, std::size_t length, void *room) {
  Entry *entry = nullptr;
  if (length != 0) {
    const bool owned = room == nullptr;
    if (owned) room = ::operator new(roomFor(length));
    entry = new (room) Entry{nullptr, static_cast<std::uint32_t>(length), owned};
    std::memcpy(entry->chars(), text, length);
    entry->chars()[length] = '\0';
  }
  if (iv_entry != nullptr) clear();
  iv_entry = entry;
}

// Needs a non-null iv_entry. The IString goes first, because the pointer to it lies in the block
// being released.
void OrderText::clear() {
  Entry *entry = iv_entry;
  iv_entry = nullptr;
  delete entry->shown;
  if (entry->owned) ::operator delete(entry);
}

OrderText &OrderText::operator=(const char *text) {
  place(text, text != nullptr ? std::strlen(text) : 0, nullptr);
  return *this;
}

bool operator==(const OrderText &left, const char *right) {
  if (right == nullptr) return false;
  const std::size_t length = left.length();
  // The second test rejects a longer right side: "AB" equals the first two characters of "ABC",
  // but right[2] is 'C'.
  return std::strncmp(left.c_str(), right, length) == 0 && right[length] == '\0';
}

// The empty texts, most of an order's, share one IString that no reader changes.
OrderText::operator const IString &() const {
  static const IString empty;
  if (iv_entry == nullptr) return empty;
  if (iv_entry->shown == nullptr) iv_entry->shown = new IString(iv_entry->chars());
  return *iv_entry->shown;
}

AgentOrder::AgentOrder(ZelImmStr::Handle *hResourceId, ZelImmStr::Handle *hAgentRoleId, unsigned uOrderId)
    : orderId(uOrderId) {
  keep(role, ZelImmStr::getText(hAgentRoleId), ZelImmStr::getTextLength(hAgentRoleId));
  keep(resourceName, ZelImmStr::getText(hResourceId), ZelImmStr::getTextLength(hResourceId));
}

void AgentOrder::keep(OrderText &text, const char *chars, std::size_t length) {
  const std::size_t room = OrderText::roomFor(length);
  void *at = nullptr;
  // iv_uRoomUsed never exceeds cv_uRoom, so the subtraction cannot wrap. Room is not given back
  // when a text is replaced.
  if (length != 0 && room <= cv_uRoom - iv_uRoomUsed) {
    at = iv_room + iv_uRoomUsed;
    iv_uRoomUsed += room;
  }
  text.place(chars, length, at);
}

AgentQueue::~AgentQueue() {
  while (AgentOrder *order = dequeueOrder()) {
    // Keeps the global from pointing at a deleted order.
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
