/*
 * Looks up an order's parameters by variable name and renders orders as short text. A missing
 * parameter reads as 0 or an empty string, so telling absent from zero takes find itself.
 */
#include "policy/replay/ReplayTypes.h"

namespace bridge_replay {

const OrderParameter *HarvestedOrder::find(const std::string &variable) const {
  for (const auto &[name, value] : parameters)
    if (name == variable) return &value;
  return nullptr;
}

std::uint32_t HarvestedOrder::number(const std::string &variable) const {
  const OrderParameter *found = find(variable);
  return found != nullptr ? found->number : 0;
}

std::string HarvestedOrder::text(const std::string &variable) const {
  const OrderParameter *found = find(variable);
  return found != nullptr ? found->text : std::string();
}

// Role "start", order 3 and resource "db" give "start:3@db".
std::string HarvestedOrder::describe() const { return role + ":" + std::to_string(orderId) + "@" + resource; }

std::vector<std::string> described(const std::vector<HarvestedOrder> &orders) {
  std::vector<std::string> out;
  for (const HarvestedOrder &order : orders) out.push_back(order.describe());
  return out;
}

}  // namespace bridge_replay
