#pragma once
// A structure with the group types and the two group roles, and helpers that build groups
// and members, change members' states the way the policy program reports them (a status
// update order to the observers) and read the votes the groups place.
#include <cstdint>
#include <initializer_list>

#include "engine/groups/ZelGroupInstance.h"
#include "engine/groups/ZelResourceGroupRequest.h"
#include "engine/model/ZelResourceRequest.h"
#include "engine/model/testing/ModelFixture.h"

// Installed before the model fixture builds its structure.
struct GroupTypesInstalled {
  GroupTypesInstalled() { ZelResourceGroup::Factory::installGroupTypes(); }
};

class GroupFixture : protected GroupTypesInstalled, public ModelFixture {
 protected:
  using Bit = ZelLogic::ObservedStatus::Bit;
  using Order = ZelAgent::Order;

  GroupFixture();

  ZelResourceGroup *group(const char *type, const char *id);
  template <class Group>
  Group *groupOf(const char *type, const char *id) {
    return static_cast<Group *>(group(type, id));
  }
  // A startable member in the state, joined by "HasMember" (or the relationship given).
  ZelResource *member(ZelResourceGroup *group, const char *id, std::uint32_t status,
                      const char *relationship = "HasMember");
  // Sets the observed status and tells the groups that observe the resource.
  void report(ZelResource *resource, std::uint32_t status);
  // Sends an automation order (1 MakeAvailable, 2 MakeUnavailable) to the group.
  void automate(ZelResourceGroup *group, std::uint32_t orderId);
  // An operator's desired-status request on the resource, placed.
  ZelResource::Request *ask(ZelResource *resource, std::uint32_t orderId, std::uint32_t priority);
  // The order id of the winning desired-status vote on the resource, 0 without one.
  static std::uint32_t winningOrder(const ZelResource *resource);
  // The group request's vote on the member, or null.
  static ZelAgent::Request::Vote *groupVoteOn(const ZelResourceGroup *group, const ZelResource *member);
  std::uint32_t observed(const ZelResource *resource) { return value(const_cast<ZelResource *>(resource), "status/observed"); }
  std::uint32_t startable(const ZelResource *resource) {
    return value(const_cast<ZelResource *>(resource), "group/flag/startable");
  }

  ZelAgent::Role *observer = nullptr;
  ZelAgent::Role *automater = nullptr;
  Order *statusUpdate = nullptr;
  Order *makeAvailable = nullptr;
  Order *makeUnavailable = nullptr;
};
