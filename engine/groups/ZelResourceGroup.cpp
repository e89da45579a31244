/*
 * Keeps a group tied to its two roles and its members, and queues it for evaluation after role
 * changes and, unless a hook of the group type declines, after member changes. setup() looks up
 * both roles; a missing one is entered in the structure as a broken dependency, and
 * breakDependency() and restoreDependency() move the group between the two states. Members come
 * and go through the HasMember relationship, whose callbacks add and drop observer links. The
 * group owns at most one group request. The policy and membership hooks here are defaults that a
 * group type may override.
 */
#include "engine/groups/ZelResourceGroup.h"

#include <string>

#include "engine/groups/ZelResourceGroupLinks.h"
#include "engine/groups/ZelResourceGroupRequest.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelStructure.h"

namespace {

using GroupObserver = ZelLogic::AgentRole::GroupObserver;
using GroupAutomater = ZelLogic::AgentRole::GroupAutomater;

// Builds the name from the group id, so that "WEB" gives "group/selected/WEB" and every group id
// has its own variable. The caller must release the handle; the group does so in its destructor.
ZelImmStr::Handle *acquireSelectionVariable(const ZelImmStr &groupId) {
  const std::string name = std::string("group/selected/") + groupId.getText().c_str();
  return ZelVariable::acquireHandle(name.c_str());
}

}  // namespace

ZelResourceGroup::ZelResourceGroup(ZelConfig::Source *source) : ZelResource(source) {}

// For each role the group is either registered as a dependent or entered as a broken dependency,
// so one of the two is undone here. Otherwise the role or the structure would keep a pointer to a
// dead group.
ZelResourceGroup::~ZelResourceGroup() {
  ZelStructure &structure = *ZelStructure::current;
  // The request goes first, because its destructor calls back into the group.
  deleteGroupRequest();
  if (iv_pGroupObserverRole != nullptr)
    iv_pGroupObserverRole->removeDependency(getId().getHandle(), this);
  else
    structure.removeBrokenDependency(GroupObserver::cv_hId, static_cast<ZelDependentOn<Role> *>(this));
  if (iv_pGroupAutomaterRole != nullptr) {
    unlinkFromAgent(iv_pGroupAutomaterRole, this);
    iv_pGroupAutomaterRole->removeDependency(getId().getHandle(), this);
  } else {
    structure.removeBrokenDependency(GroupAutomater::cv_hId, static_cast<ZelDependentOn<Role> *>(this));
  }
  // This comes after the steps above, so that a queueing caused by one of them is undone too.
  structure.removeFromGroupEvaluation(this);
  ZelVariable::releaseHandle(iv_hVarSelection);
  iv_hVarSelection = nullptr;
}

ZelResourceGroup *ZelResourceGroup::fromResource(ZelResource *resource) {
  return resource != nullptr ? static_cast<ZelResourceGroup *>(resource->castToResourceGroup()) : nullptr;
}

ZelConfig::Object::Factory *ZelResourceGroup::getConfigObjectFactory() const { return getResourceGroupFactory(); }

const ZelImmStr &ZelResourceGroup::getTypeId() const { return getResourceGroupFactory()->getId(); }

// Name space. The group is the roles' dependent under its id: a rename moves it.

void ZelResourceGroup::registerWithRoles(bool add) {
  for (Role *role : {iv_pGroupObserverRole, iv_pGroupAutomaterRole}) {
    // A missing role has nothing to register with; restoreDependency() adds the group when the
    // role is back.
    if (role == nullptr) continue;
    if (add)
      role->addDependency(getId().getHandle(), this);
    else
      role->removeDependency(getId().getHandle(), this);
  }
}

// The base class goes first here but last in removedFromHNS(). The dependency is thus added once
// the group has its id, and removed while getId() still gives the id it was registered under.
void ZelResourceGroup::addedToHNS(ZelImmStr::Handle *handle) {
  ZelResource::addedToHNS(handle);
  registerWithRoles(true);
}

void ZelResourceGroup::removedFromHNS() {
  registerWithRoles(false);
  ZelResource::removedFromHNS();
}

// Set-up and roles.

void ZelResourceGroup::setup() {
  ZelResource::setup();
  // Kept for the group's whole life, since relationshipRemoved() resets this variable on a leaving
  // member.
  iv_hVarSelection = acquireSelectionVariable(getId());
  setupGroupAutomater();
  setupNatureVariable();
}

void ZelResourceGroup::linkToAutomater() { linkToAgent(iv_pGroupAutomaterRole, this); }

// Looks up both roles, not the automater alone, and notes a missing one as broken. No member is
// linked here: relationshipEstablished() and restoreDependency() do that.
void ZelResourceGroup::setupGroupAutomater() {
  ZelStructure &structure = *ZelStructure::current;
  // Stored before linkToAutomater() runs, because that method reads the field.
  iv_pGroupAutomaterRole = structure.locateRole(GroupAutomater::cv_hId);
  if (iv_pGroupAutomaterRole != nullptr) {
    linkToAutomater();
    iv_pGroupAutomaterRole->addDependency(getId().getHandle(), this);
  } else {
    structure.addBrokenDependency(GroupAutomater::cv_hId, static_cast<ZelDependentOn<Role> *>(this));
  }
  iv_pGroupObserverRole = structure.locateRole(GroupObserver::cv_hId);
  if (iv_pGroupObserverRole != nullptr)
    iv_pGroupObserverRole->addDependency(getId().getHandle(), this);
  else
    structure.addBrokenDependency(GroupObserver::cv_hId, static_cast<ZelDependentOn<Role> *>(this));
  queueForEvaluation();
}

// Publishes the group type as a variable of the group: the nature number is the value, the type id
// its text. No history record is passed.
void ZelResourceGroup::setupNatureVariable() {
  const Factory *factory = getResourceGroupFactory();
  setVariable(ZelLogic::Group::Nature::cv_hVariableId, factory->getNatureId(), factory->getId().getHandle(), nullptr);
}

// For one of the two roles the pointer is cleared, which makes isBroken() true, and the group
// waits as a broken dependency until restoreDependency(). A different role is merely dropped. Ids
// are interned, so comparing handles compares names.
void ZelResourceGroup::breakDependency(Role *role) {
  ZelImmStr::Handle *id = role->getId().getHandle();
  role->removeDependency(getId().getHandle(), this);
  if (id == GroupAutomater::cv_hId)
    iv_pGroupAutomaterRole = nullptr;
  else if (id == GroupObserver::cv_hId)
    iv_pGroupObserverRole = nullptr;
  else
    return;
  ZelStructure::current->addBrokenDependency(id, static_cast<ZelDependentOn<Role> *>(this));
  queueForEvaluation();
}

// Reverses breakDependency(). Each pointer is set before the linking step, because observe() and
// linkToAutomater() read it. Members that joined while the observer role was missing got no link
// then, so the whole relationship is walked to catch up.
void ZelResourceGroup::restoreDependency(Role *role) {
  ZelImmStr::Handle *id = role->getId().getHandle();
  ZelStructure::current->removeBrokenDependency(id, static_cast<ZelDependentOn<Role> *>(this));
  if (id == GroupObserver::cv_hId) {
    iv_pGroupObserverRole = role;
    linkObservedPartners();
  } else if (id == GroupAutomater::cv_hId) {
    iv_pGroupAutomaterRole = role;
    linkToAutomater();
  } else {
    return;
  }
  role->addDependency(getId().getHandle(), this);
  queueForEvaluation();
}

void ZelResourceGroup::linkObservedPartners() { linkPartners(ZelLogic::Relationship::HasMember::cv_hId); }

void ZelResourceGroup::observe(ZelResource *partner) {
  if (iv_pGroupObserverRole != nullptr) partner->linkToAgent(iv_pGroupObserverRole, this);
}

void ZelResourceGroup::linkPartners(ZelImmStr::Handle *relationshipId) {
  ZelRelationship *relationship = locateRelationship(ZelRelationship::FORWARD, relationshipId);
  if (relationship == nullptr) return;
  relationship->iterateLinks(
      [](ZelRelationship::Link *link, void *group) {
        // A broken link names a partner without a resource to link yet; relationshipEstablished()
        // observes it once it is there.
        if (!link->isBroken()) static_cast<ZelResourceGroup *>(group)->observe(link->getLinkedResource());
        return 1;
      },
      this);
}

// Counts links, not named members: a member that does not exist yet is left out, and the result is
// 0 while the observer role is missing.
unsigned ZelResourceGroup::getNumberOfObserverLinks() const {
  if (iv_pGroupObserverRole == nullptr) return 0;
  const RoleLinks *links = locateRoleLinks(iv_pGroupObserverRole);
  return links != nullptr ? links->getNumberOfLinks() : 0;
}

void ZelResourceGroup::queueForEvaluation() { ZelStructure::current->addForGroupEvaluation(this); }

// Links of the agent side.

ZelAgent::Link *ZelResourceGroup::createLink(RoleLinks *roleLinks, ZelResource *resource) {
  // The link kind is chosen by the resource, not by the role. This relies on the group never being
  // its own member.
  if (resource == this) return GroupAutomaterLink::cv_factory.newLink(roleLinks, resource);
  return createObserverLink(roleLinks, resource);
}

ZelAgent::Link *ZelResourceGroup::createObserverLink(RoleLinks *roleLinks, ZelResource *member) {
  return GroupObserverLink::cv_factory.newLink(roleLinks, member);
}

// Membership.

int ZelResourceGroup::addGroupMember(ZelResource *member, ZelImmStr::Handle *memberId) {
  // Both checks are needed: a member named before it exists is known by its id alone, and then the
  // first comparison cannot catch a group that names itself.
  if (member == this || memberId == getId().getHandle()) return 0;
  return addRelationship(ZelLogic::Relationship::HasMember::cv_hId, memberId, member);
}

// The result of the policy removal is ignored, since a member need not have a policy; the return
// value speaks for the relationship alone.
int ZelResourceGroup::removeGroupMember(ZelResource *, ZelImmStr::Handle *memberId) {
  removeGroupMemberPolicy(memberId);
  return removeRelationship(ZelLogic::Relationship::HasMember::cv_hId, memberId, 0);
}

int ZelResourceGroup::hasMember(ZelImmStr::Handle *id) const {
  return hasRelationshipTo(ZelRelationship::FORWARD, ZelLogic::Relationship::HasMember::cv_hId, id) ? 1 : 0;
}

// Asks for an observer link, while hasMember() asks the relationship by id. A member named before
// it exists counts there but not here, a former member still observed counts here, and without the
// observer role the answer is 0.
int ZelResourceGroup::hasGroupMember(ZelResource *resource) const {
  if (iv_pGroupObserverRole == nullptr || resource == nullptr) return 0;
  return resource->isLinkedWithAgent(iv_pGroupObserverRole, const_cast<ZelResourceGroup *>(this)) ? 1 : 0;
}

int ZelResourceGroup::setupMembership(ZelResource *) { return 1; }

int ZelResourceGroup::cleanupMembership(ZelResource *) { return 1; }

// Zero lets relationshipRemoved() drop the observer link; a group type that must go on watching a
// former member returns nonzero.
int ZelResourceGroup::isOldMemberStillRequireObserving(ZelResource *) { return 0; }

void ZelResourceGroup::removeLinkToItself(ZelRelationship *relationship) {
  if (ZelRelationship::Link *link = relationship->locateLink(getId().getHandle()))
    static_cast<ZelRelationship::ForwardLink *>(link)->deleteLink();
}

void ZelResourceGroup::relationshipEstablished(ZelRelationship *relationship, ZelResource *partner) {
  ZelResource::relationshipEstablished(relationship, partner);
  if (relationship->getId().getHandle() != ZelLogic::Relationship::HasMember::cv_hId) return;
  // A second guard behind addGroupMember(): the link is taken back before the group observes
  // itself or is queued.
  if (partner == this) {
    removeLinkToItself(relationship);
    return;
  }
  observe(partner);
  if (setupMembership(partner) != 0) queueForEvaluation();
}

// Undoes the member's ties before the base class handles the removal: its votes from the group
// request, its selection variable and its observer link. The group itself is skipped, as it was
// never taken in as a member.
void ZelResourceGroup::relationshipRemoved(ZelRelationship *relationship, ZelResource *partner) {
  if (relationship->getId().getHandle() == ZelLogic::Relationship::HasMember::cv_hId && partner != this) {
    if (iv_pGroupRequest != nullptr) iv_pGroupRequest->removeVotes(partner);
    partner->resetVariable(iv_hVarSelection, nullptr);
    if (iv_pGroupObserverRole != nullptr && isOldMemberStillRequireObserving(partner) == 0)
      partner->unlinkFromAgent(iv_pGroupObserverRole, this);
    if (cleanupMembership(partner) != 0) queueForEvaluation();
  }
  ZelResource::relationshipRemoved(relationship, partner);
}

// Policies: a group type without policies of a kind refuses them.

int ZelResourceGroup::setGroupPolicy(const char *) { return 0; }

int ZelResourceGroup::setGroupMemberPolicy(ZelImmStr::Handle *, const char *) { return 0; }

int ZelResourceGroup::removeGroupMemberPolicy(ZelImmStr::Handle *) { return 0; }

int ZelResourceGroup::setGroupMemberPolicy(const char *memberId, const char *policy) {
  // The local object keeps the handle valid until the virtual overload returns.
  const ZelImmStr interned(memberId, ZelStructure::current->dictionary());
  return setGroupMemberPolicy(interned.getHandle(), policy);
}

void ZelResourceGroup::queryGroupPolicy(Table &) const {}

void ZelResourceGroup::queryGroupMembersPolicy(Table &) const {}

void ZelResourceGroup::queryPolicy(Table &table) const {
  queryGroupPolicy(table);
  queryGroupMembersPolicy(table);
}

// Requests and votes.

void ZelResourceGroup::deleteGroupRequest() {
  GroupRequest *request = iv_pGroupRequest;
  // Cleared before the delete, so that code reached from the request's destructor finds no group
  // request rather than one half destroyed.
  iv_pGroupRequest = nullptr;
  delete request;
}

// Takes ownership of the request. Passing the current one again must not delete it, hence the
// comparison; null just drops the old one.
void ZelResourceGroup::addOrReplaceGroupRequest(GroupRequest *request) {
  if (request != iv_pGroupRequest) deleteGroupRequest();
  iv_pGroupRequest = request;
  queueForEvaluation();
}

// The old request goes first, so that its votes are gone when the winning vote is read. That vote
// may be null, and the new request then carries the default variables.
void ZelResourceGroup::replaceGroupRequest(std::uint32_t orderId) {
  deleteGroupRequest();
  iv_pGroupRequest = new GroupRequest(orderId, getWinningVote(this), this);
}

std::uint32_t ZelResourceGroup::getRequestedOrderId() const {
  return iv_pGroupRequest != nullptr ? iv_pGroupRequest->getOrderId() : 0;
}

ZelResourceGroup::Vote *ZelResourceGroup::getWinningVote(const ZelResource *resource) {
  return ZelAgent::Request::WinningVoteDescriptor::getWinningVote(
      resource, ZelLogic::AgentRequest::DesiredStatus::cv_hVarRequestDescriptor);
}

// With no group request there is nothing to leave out, so the plain winner is the answer.
ZelResourceGroup::Vote *ZelResourceGroup::findWinningVote(const ZelResource *resource) const {
  if (iv_pGroupRequest == nullptr) return getWinningVote(resource);
  return resource->findRequestWinningVote(iv_pGroupRequest->getId().getHandle(), iv_pGroupRequest);
}

ZelAgent::Request *ZelResourceGroup::getWinningRequest() const {
  const Vote *vote = getWinningVote(this);
  return vote != nullptr ? vote->getRequest() : nullptr;
}

// Status.

void ZelResourceGroup::setGroupStatusVariables(std::uint32_t status, std::uint32_t startable,
                                               std::uint32_t priorityToStart, int fHardDown) {
  // The same history writer serves all variables set here.
  Writer *record = writerRecordHistory();
  setVariable(ZelLogic::ObservedStatus::cv_hVariableId, status, ZelLogic::ObservedStatus::getText(status), record);
  setVariable(ZelLogic::StartableGroupFlag::cv_hVariableId, startable,
              ZelLogic::StartableGroupFlag::getText(startable), record);
  setVariable(ZelLogic::Group::PriorityToStart::cv_hVariableId, priorityToStart,
              static_cast<ZelImmStr::Handle *>(nullptr), record);
  // Zero leaves the flag variable as it was; it does not reset it.
  if (fHardDown != 0)
    setVariable(ZelLogic::FailedGroupFlag::cv_hVariableId, 1, static_cast<ZelImmStr::Handle *>(nullptr), record);
}
