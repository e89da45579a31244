/*
 * Keeps a resource's links to agents grouped by role and passes orders on to the links of the
 * matching role. ZelResource finds a role's AgentLinks through the sorted CollOfAgentLinks, which
 * is created for the first link and deleted once its last role is gone; AgentLinks then works on
 * its own list of links. Deleting a link can lead back into this code while a removal is still
 * running, so entries leave their list before they are deleted and pointers are looked up again
 * afterwards.
 */
#include "engine/model/ZelResourceAgentLinks.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/model/ZelStructure.h"

// A resource's agent links by role: few, and looked up for every order, so they sit in one
// array ordered by the role's address (the order walks have always had), each with its role
// beside it so that a lookup reads no AgentLinks it passes.
class ZelResource::CollOfAgentLinks : public ZelGlobClassPool<ZelPart::Structure, CollOfAgentLinks, 512>::Element {
 public:
  AgentLinks *locate(const ZelAgent::Role *role) const {
    const auto at = lowerBound(role);
    return at != iv_entries.end() && at->role == role ? at->links : nullptr;
  }
  // Does not check for an entry of the same role, so the caller looks first, as linkToAgent does;
  // a second entry would go in front and hide the older one from locate.
  void add(AgentLinks *links) { iv_entries.insert(lowerBound(links->getRole()), Entry{links->getRole(), links}); }
  void remove(const AgentLinks *links) {
    const auto at = lowerBound(links->getRole());
    if (at != iv_entries.end() && at->links == links) iv_entries.erase(at);
  }
  bool isEmpty() const { return iv_entries.empty(); }
  std::size_t size() const { return iv_entries.size(); }
  AgentLinks *at(std::size_t index) const { return iv_entries[index].links; }

 private:
  struct Entry {
    const ZelAgent::Role *role;
    AgentLinks *links;
  };
  std::vector<Entry>::const_iterator lowerBound(const ZelAgent::Role *role) const {
    return std::lower_bound(iv_entries.begin(), iv_entries.end(), role, [](const Entry &entry, const ZelAgent::Role *key) {
      // std::less gives a total order over unrelated pointers, which the built-in < does not
      // promise.
      return std::less<const ZelAgent::Role *>()(entry.role, key);
    });
  }
  std::vector<Entry> iv_entries;
};

// The resource's side.

ZelResource::AgentLinks *ZelResource::locateAgentLinks(ZelAgent::Role *role) const {
  return iv_pCollOfAgentLinks != nullptr ? iv_pCollOfAgentLinks->locate(role) : nullptr;
}

ZelAgent::Link *ZelResource::linkToAgent(ZelAgent::Role *role, ZelAgent *agent) {
  if (iv_pCollOfAgentLinks == nullptr) iv_pCollOfAgentLinks = new CollOfAgentLinks;
  AgentLinks *links = locateAgentLinks(role);
  if (links == nullptr) {
    links = new AgentLinks(role, this);
    iv_pCollOfAgentLinks->add(links);
  }
  return links->link(agent);
}

bool ZelResource::isLinkedWithAgent(ZelAgent::Role *role, ZelAgent *agent) const {
  const AgentLinks *links = locateAgentLinks(role);
  return links != nullptr && links->hasLink(agent);
}

void ZelResource::dropIfEmpty(AgentLinks *links) {
  // The links object goes with its last link, so isOrderSupported stops reporting a role that has
  // none left. While link() makes room the list can be empty for a moment, and deleting the object
  // then would pull it from under the running call.
  if (!links->isEmpty() || links->isMakingRoom()) return;
  iv_pCollOfAgentLinks->remove(links);
  delete links;
  if (iv_pCollOfAgentLinks->isEmpty()) {
    delete iv_pCollOfAgentLinks;
    iv_pCollOfAgentLinks = nullptr;
  }
}

int ZelResource::unlinkFromAgent(ZelAgent::Role *role, ZelAgent *agent) {
  AgentLinks *links = locateAgentLinks(role);
  if (links == nullptr || links->unlink(agent) == 0) return 0;
  // Deleting the link may already have dropped this object, so the pointer is compared with a
  // fresh lookup before it is used.
  if (locateAgentLinks(role) == links) dropIfEmpty(links);
  return 1;
}

void ZelResource::unlink(ZelAgent::Link *link) {
  AgentLinks *links = locateAgentLinks(link->getRole());
  if (links != nullptr && links->unlink(link) != 0) dropIfEmpty(links);
}

void ZelResource::cleanupAgentLinks() {
  while (iv_pCollOfAgentLinks != nullptr) {
    // Each entry leaves the collection before its links are deleted, and the member is null before
    // the last deletion, so a lookup made during a destructor does not find the dying object.
    AgentLinks *links = iv_pCollOfAgentLinks->at(0);
    iv_pCollOfAgentLinks->remove(links);
    if (iv_pCollOfAgentLinks->isEmpty()) {
      delete iv_pCollOfAgentLinks;
      iv_pCollOfAgentLinks = nullptr;
    }
    delete links;
  }
}

int ZelResource::isOrderSupported(ZelAgent::Order *order) const {
  return locateAgentLinks(order->getRole()) != nullptr ? 1 : 0;
}

void ZelResource::sendOrder(ZelAgent::Order *order) {
  if (AgentLinks *links = locateAgentLinks(order->getRole())) links->sendOrder(order);
}

void ZelResource::queryAgents(ZelDataVector::OutMsg::Table &table) const {
  if (iv_pCollOfAgentLinks == nullptr) return;
  for (std::size_t index = 0; index < iv_pCollOfAgentLinks->size(); ++index) {
    const AgentLinks *links = iv_pCollOfAgentLinks->at(index);
    table.addRow();
    table.setData(0x1011, iv_strId);
    table.setData(0x6011, links->getRole()->getId());
    table.setData(0x6030, links->getRole()->isShared() ? 0U : 1U);
    links->queryAgents(table);
  }
}

// Agent links of one role.

ZelResource::AgentLinks::~AgentLinks() {
  cleanupAgentLinks(ZelStructure::current->isAgentDisconnectOrdersSuppressed() ? 0 : 1);
}

ZelAgent::Link *ZelResource::AgentLinks::link(ZelAgent *agent) {
  ZelAgent::Link *link = agent->locateOrAddLink(iv_pRole, iv_pResource, 0);
  if (iv_collOfAgentLinks.contains(link)) return link;
  if (!iv_pRole->isShared()) {
    // The new link is not in the list yet, so this clears only the former agent's link; the 0
    // means disconnect() is not called on it.
    iv_fMakingRoom = true;
    cleanupAgentLinks(0);
    iv_fMakingRoom = false;
  }
  iv_collOfAgentLinks.add(link);
  return link;
}

bool ZelResource::AgentLinks::hasLink(ZelAgent *agent) const {
  const ZelAgent::Link *link = agent->locateOrAddLink(iv_pRole, iv_pResource, 1);
  return link != nullptr && iv_collOfAgentLinks.contains(link);
}

int ZelResource::AgentLinks::unlink(ZelAgent *agent) {
  ZelAgent::Link *link = agent->locateOrAddLink(iv_pRole, iv_pResource, 1);
  if (link == nullptr || !iv_collOfAgentLinks.remove(link)) return 0;
  // Already out of the list: its destructor finds nothing more to take out here.
  link->deleteLink();
  return 1;
}

void ZelResource::AgentLinks::cleanupAgentLinks(int fDisconnect) {
  const bool disconnect = fDisconnect != 0 && iv_pRole->getDisconnectOrderId() != 0;
  while (ZelAgent::Link *first = iv_collOfAgentLinks.getFirstElement()) {
    // Disconnecting comes before the removal and is tried only when the role has a disconnect
    // order. A link whose disconnect() returns non-zero leaves this list but is not deleted here.
    const bool stays = disconnect && first->disconnect() != 0;
    iv_collOfAgentLinks.remove(first);
    if (!stays) first->deleteLink();
  }
}

void ZelResource::AgentLinks::queryAgents(ZelDataVector::OutMsg::Table &table) const {
  ZelListFor<ZelResource, ZelAgent::Link>::Cursor cursor(iv_collOfAgentLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    // An agent that is no resource still gets its block, with no id set in it.
    if (ZelResource *agent = cursor.element()->getAgent()->castToResource()) table.setData(0x6021, agent->getId());
  }
}

void ZelResource::AgentLinks::sendOrder(ZelAgent::Order *order) {
  ZelListFor<ZelResource, ZelAgent::Link>::Cursor cursor(iv_collOfAgentLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->processOrder(order);
}
