/*
 * Keeps an agent's links to resources, grouped by role, and takes the groups down again as they
 * empty. A new link makes its role's group if needed and registers the agent with the role.
 * Removal runs the other way: a deleted link leaves its resource and its group, a group without
 * links deletes itself, and its destructor takes it out of the agent. A RoleLinks pointer may
 * therefore be dangling after any call that removes a link.
 */
#include "engine/model/ZelAgent.h"

#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceAgentLinks.h"

// Agent.

ZelAgent::RoleLinks *ZelAgent::locateRoleLinks(Role *role) const {
  // The collection exists only while the agent has at least one role, so null simply means that
  // there are none.
  if (iv_pCollOfRoleLinks == nullptr) return nullptr;
  typename std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>::Cursor cursor(*iv_pCollOfRoleLinks);
  return iv_pCollOfRoleLinks->locateElementWithKey(role, cursor) ? cursor.element() : nullptr;
}

ZelAgent::Link *ZelAgent::locateOrAddLink(Role *role, ZelResource *resource, int fLocateOnly) {
  if (RoleLinks *links = locateRoleLinks(role)) return links->locateOrAddLink(resource, fLocateOnly);
  if (fLocateOnly != 0) return nullptr;
  auto *links = new RoleLinks(role, this);
  if (iv_pCollOfRoleLinks == nullptr) iv_pCollOfRoleLinks = new std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>;
  iv_pCollOfRoleLinks->add(links);
  // Paired with removeAgent in unlink(RoleLinks *), so the role knows the agent exactly as long as
  // the group is in the collection.
  role->addAgent(this);
  return links->locateOrAddLink(resource, 0);
}

// The destructor of the group does the actual unlinking. For a role without links this deletes
// null, which does nothing.
void ZelAgent::unlink(Role *role) { delete locateRoleLinks(role); }

void ZelAgent::unlink(RoleLinks *roleLinks) {
  // Stopping when the group was not in the collection keeps removeAgent from being called for a
  // group that was never registered or has already left.
  if (iv_pCollOfRoleLinks == nullptr || !iv_pCollOfRoleLinks->remove(roleLinks)) return;
  roleLinks->getRole()->removeAgent(this);
  if (iv_pCollOfRoleLinks->isEmpty()) {
    delete iv_pCollOfRoleLinks;
    iv_pCollOfRoleLinks = nullptr;
  }
}

void ZelAgent::cleanupRoleLinks() {
  // Ends because each deleted group takes itself out through unlink, which sets the pointer to
  // null after the last one. The cursor is made anew on each turn, since the collection has
  // changed or is gone.
  while (iv_pCollOfRoleLinks != nullptr) {
    typename std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>::Cursor cursor(*iv_pCollOfRoleLinks);
    cursor.setToFirst();
    delete cursor.element();
  }
}

unsigned ZelAgent::selectResourcesByRole(ResourceSet &selection, Role *role, int fAdd) {
  if (role != nullptr) {
    RoleLinks *links = locateRoleLinks(role);
    return links != nullptr ? links->selectResources(selection, fAdd) : 0;
  }
  if (iv_pCollOfRoleLinks == nullptr) return 0;
  // Counts links, not resources: with a null role, a resource linked under two roles counts twice
  // although the selection holds it once.
  unsigned count = 0;
  typename std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>::Cursor cursor(*iv_pCollOfRoleLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) count += cursor.element()->selectResources(selection, fAdd);
  return count;
}

void ZelAgent::linkTrigger(Role *role, ZelTrigger *trigger) {
  if (RoleLinks *links = locateRoleLinks(role)) links->linkTrigger(trigger);
}

void ZelAgent::unlinkTrigger(Role *role, ZelTrigger *trigger) {
  if (RoleLinks *links = locateRoleLinks(role)) links->unlinkTrigger(trigger);
}

void ZelAgent::setDisconnectState(std::uint32_t reason, ZelImmStr::Handle *text, int fIfNotSet) {
  if (iv_pCollOfRoleLinks == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>::Cursor cursor(*iv_pCollOfRoleLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    cursor.element()->setDisconnectState(reason, text, fIfNotSet);
}

void ZelAgent::queryResources(ZelDataVector::OutMsg::Table &table) {
  // The row is added before the links are looked at, so an agent without links still yields one.
  table.addRow();
  if (ZelResource *self = castToResource()) table.setData(0x6021, self->getId());
  table.setData(0x6041, getTypeId());
  forEachRoleLinks(&RoleLinks::queryResources, table);
}

void ZelAgent::queryGlobalResources(ZelDataVector::OutMsg::Table &table) {
  forEachRoleLinks(&RoleLinks::queryGlobalResources, table);
}

void ZelAgent::forEachRoleLinks(void (RoleLinks::*query)(ZelDataVector::OutMsg::Table &),
                                ZelDataVector::OutMsg::Table &table) {
  if (iv_pCollOfRoleLinks == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfRoleLinks)>::Cursor cursor(*iv_pCollOfRoleLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) (cursor.element()->*query)(table);
}

// Link.

// The resource lets go first: leaving the role links may delete them, and with them the
// link's role.
ZelAgent::Link::~Link() {
  if (iv_pResource != nullptr) iv_pResource->unlink(this);
  // The group still reads iv_pResource here to tell which of its collections holds the link. The 0
  // keeps the dying link from being stored as a disconnected one.
  iv_pRoleLinks->unlink(this, 0);
}

ZelAgent::Role *ZelAgent::Link::getRole() const { return iv_pRoleLinks->getRole(); }

ZelAgent *ZelAgent::Link::getAgent() const { return iv_pRoleLinks->getAgent(); }

// Deletion goes through the link's factory and not a plain delete, so each kind of link can
// release its objects in its own way.
void ZelAgent::Link::deleteLink() { getFactory()->deleteLink(this); }

// Role links.

ZelAgent::RoleLinks::~RoleLinks() {
  // Must come while iv_pAgent and iv_pRole are intact, as the agent looks the group up by its role
  // and then tells the role.
  if (iv_pAgent != nullptr) iv_pAgent->unlink(this);
  // The links deleted below call back into unlink, which deletes the group when the last one
  // leaves. A null agent stops it from deleting this object a second time.
  iv_pAgent = nullptr;
  typename decltype(iv_collOfLinks)::Cursor cursor(iv_collOfLinks);
  while (cursor.setToFirst()) cursor.element()->deleteLink();
  // Relies on unlink to drop the collection and null the pointer once its last link is gone.
  while (iv_pCollOfDisconnectedLinks != nullptr) {
    CollOfDisconnectedLinks::Cursor disconnected(*iv_pCollOfDisconnectedLinks);
    disconnected.setToFirst();
    disconnected.element()->deleteLink();
  }
}

ZelAgent::Link *ZelAgent::RoleLinks::locateOrAddLink(ZelResource *resource, int fLocateOnly) {
  typename decltype(iv_collOfLinks)::Cursor cursor(iv_collOfLinks);
  // Searches the connected links only. A disconnected link to the same resource is not reused, and
  // a new one is made.
  if (iv_collOfLinks.locateElementWithKey(resource, cursor)) return cursor.element();
  if (fLocateOnly != 0) return nullptr;
  Link *link = iv_pAgent->createLink(this, resource);
  iv_collOfLinks.add(link);
  // Clears the reason that an earlier disconnect under this role may have left on the resource.
  resource->resetVariable(iv_pRole->getDisconnectVariable(), nullptr);
  iv_pRole->linkRequiredTriggers(resource);
  return link;
}

void ZelAgent::RoleLinks::unlink(Link *link, int fDisconnect) {
  // A null resource marks a disconnected link and so tells which collection to search. A caller
  // that disconnects a link must leave its resource set until this returns, because it is both the
  // key in iv_collOfLinks and the argument for removing the triggers.
  if (link->isDisconnected()) {
    if (iv_pCollOfDisconnectedLinks != nullptr && iv_pCollOfDisconnectedLinks->remove(link) &&
        iv_pCollOfDisconnectedLinks->isEmpty()) {
      delete iv_pCollOfDisconnectedLinks;
      iv_pCollOfDisconnectedLinks = nullptr;
    }
  } else if (iv_collOfLinks.remove(link)) {
    iv_pRole->unlinkRequiredTriggers(link->getResource());
  }
  if (fDisconnect != 0) {
    if (iv_pCollOfDisconnectedLinks == nullptr) iv_pCollOfDisconnectedLinks = new CollOfDisconnectedLinks;
    iv_pCollOfDisconnectedLinks->add(link);
  }
  // Has to stay the last statement, since no member may be touched after it. The test of iv_pAgent
  // excludes the case where the destructor is already running.
  if (iv_pAgent != nullptr && iv_collOfLinks.isEmpty() && iv_pCollOfDisconnectedLinks == nullptr) delete this;
}

template <class Fn>
void ZelAgent::RoleLinks::forEachLink(Fn fn) {
  // Visits connected links only, so the functions passed in use getResource() without a null test.
  typename decltype(iv_collOfLinks)::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fn(cursor.element());
}

void ZelAgent::RoleLinks::setDisconnectState(std::uint32_t reason, ZelImmStr::Handle *text, int fIfNotSet) {
  if (iv_pRole->isShared()) return;
  ZelImmStr::Handle *variable = iv_pRole->getDisconnectVariable();
  forEachLink([&](Link *link) {
    ZelResource *resource = link->getResource();
    // With fIfNotSet a variable that is already nonzero stays, so the first reason survives later
    // ones.
    if (fIfNotSet == 0 || resource->getVariable(variable) == 0) resource->setVariable(variable, reason, text, nullptr);
  });
}

unsigned ZelAgent::RoleLinks::selectResources(ResourceSet &selection, int fAdd) {
  unsigned count = 0;
  forEachLink([&](Link *link) {
    ResourceSet::Elem resource = link->getResource();
    if (fAdd != 0) {
      if (!selection.contains(resource)) selection.add(resource);
    } else {
      selection.remove(resource);
    }
    ++count;
  });
  return count;
}

// Stops at the first link for which func returns 0 and returns 0 itself. The result is 1 when all
// links were visited, and also when there are none.
int ZelAgent::RoleLinks::iterateLinks(LinkFunc func, void *param) {
  typename decltype(iv_collOfLinks)::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (func(cursor.element(), iv_pAgent, param) == 0) return 0;
  return 1;
}

void ZelAgent::RoleLinks::queryResources(ZelDataVector::OutMsg::Table &table) {
  forEachLink([&table](Link *link) {
    table.addBlock();
    table.setData(0x1011, link->getResource()->getId());
    table.setData(0x6011, link->getRole()->getId());
  });
}

void ZelAgent::RoleLinks::queryGlobalResources(ZelDataVector::OutMsg::Table &table) {
  ZelResource *self = iv_pAgent->castToResource();
  forEachLink([&table, self](Link *link) {
    table.addBlock();
    // An agent that is not itself a resource has no id to give, so its blocks carry only the
    // linked resource.
    if (self != nullptr) table.setData(0x6021, self->getId());
    table.setData(0x1011, link->getResource()->getId());
  });
}

void ZelAgent::RoleLinks::linkTrigger(ZelTrigger *trigger) {
  forEachLink([trigger](Link *link) { trigger->linkToResource(link->getResource(), nullptr); });
}

void ZelAgent::RoleLinks::unlinkTrigger(ZelTrigger *trigger) {
  forEachLink([trigger](Link *link) { trigger->unlinkFromResource(link->getResource(), nullptr); });
}
