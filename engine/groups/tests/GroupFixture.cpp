/*
 * Builds groups and members for the tests and changes them through variables, orders and requests.
 * The helpers do not evaluate anything, so a test has to call evaluate() before it reads a result.
 * Orders come from the pointers that the constructor fills: a test that destroys and recreates a
 * role must also renew the order it sends.
 */
#include "engine/groups/tests/GroupFixture.h"

namespace {

// Returns 0 to end the walk at the first vote of the wanted request, and 1 to go on.
int findGroupVote(ZelAgent::Request::Vote *vote, void *data) {
  auto *found = static_cast<std::pair<const ZelAgent::Request *, ZelAgent::Request::Vote *> *>(data);
  if (vote->getRequest() != found->first) return 1;
  found->second = vote;
  return 0;
}

}  // namespace

GroupFixture::GroupFixture() {
  observer = structure->createRole("GroupObserver", 1, 0);
  automater = structure->createRole("GroupAutomater", 1, 0);
  statusUpdate = observer->createOrder(1, 0, "status update", nullptr);
  makeAvailable = automater->createOrder(1, 0, "make available", nullptr);
  makeUnavailable = automater->createOrder(2, 0, "make unavailable", nullptr);
}

ZelResourceGroup *GroupFixture::group(const char *type, const char *id) {
  return ZelResourceGroup::fromResource(structure->createResource(id, structure->locateResourceGroupFactory(type)));
}

ZelResource *GroupFixture::member(ZelResourceGroup *group, const char *id, std::uint32_t status,
                                  const char *relationship) {
  ZelResource *created = resource(id);
  // Both variables are set before the relationship is made, so the group finds them in place when
  // it first sees the member.
  created->setVarInt("status/observed", status);
  created->setVarInt("status/startable", 1);
  group->addRelationship(relationship, created->getId().getHandle(), created);
  return created;
}

void GroupFixture::report(ZelResource *resource, std::uint32_t status) {
  // The order itself carries no status, so the variable must hold the new one before the observers
  // are told.
  resource->setVarInt("status/observed", status);
  resource->sendOrder(statusUpdate);
}

void GroupFixture::automate(ZelResourceGroup *group, std::uint32_t orderId) {
  // Any id other than 1 sends "make unavailable".
  group->sendOrder(orderId == 1 ? makeAvailable : makeUnavailable);
}

ZelResource::Request *GroupFixture::ask(ZelResource *resource, std::uint32_t orderId, std::uint32_t priority) {
  ZelResource::Request *request =
      resource->createRequest("desiredStatus", "operator", orderId, priority, 0, 0, 0, 0, 0, nullptr);
  resource->addRequest(request);
  return request;
}

std::uint32_t GroupFixture::winningOrder(const ZelResource *resource) {
  const ZelAgent::Request::Vote *vote = ZelResourceGroup::getWinningVote(resource);
  return vote != nullptr ? vote->getOrderId() : 0;
}

ZelAgent::Request::Vote *GroupFixture::groupVoteOn(const ZelResourceGroup *group, const ZelResource *member) {
  std::pair<const ZelAgent::Request *, ZelAgent::Request::Vote *> found{group->getGroupRequest(), nullptr};
  // A group without a request cannot have placed a vote, so the walk is skipped and the result
  // stays null.
  if (found.first != nullptr) const_cast<ZelResource *>(member)->forEachVote(findGroupVote, &found);
  return found.second;
}
