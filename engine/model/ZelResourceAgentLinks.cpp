#include "engine/model/ZelResourceAgentLinks.h"

#include "engine/model/ZelStructure.h"

struct ZelResourceAgentLinksKeyOps {
  using Elem = ZelResource::AgentLinks *;
  using Key = ZelAgent::Role *;
  static Key getKey(const Elem &elem) { return elem->getRole(); }
  static int compare(const Key &key, const Elem &elem) {
    return ZelSetKeyOps<ZelAgent::Role *>::compare(key, getKey(elem));
  }
};

class ZelResource::CollOfAgentLinks
    : public ZelGlobClassPool<ZelPart::Structure, CollOfAgentLinks, 512>::Element,
      public ZelGlobPoolPtrKeySet<ZelResourceAgentLinksKeyOps, ZelPart::Structure, 256, 128, 8, 4> {};

// The resource's side.

ZelResource::AgentLinks *ZelResource::locateAgentLinks(ZelAgent::Role *role) const {
  if (iv_pCollOfAgentLinks == nullptr) return nullptr;
  CollOfAgentLinks::Cursor cursor(*iv_pCollOfAgentLinks);
  return iv_pCollOfAgentLinks->locateElementWithKey(role, cursor) ? cursor.element() : nullptr;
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
  if (locateAgentLinks(role) == links) dropIfEmpty(links);
  return 1;
}

void ZelResource::unlink(ZelAgent::Link *link) {
  AgentLinks *links = locateAgentLinks(link->getRole());
  if (links != nullptr && links->unlink(link) != 0) dropIfEmpty(links);
}

void ZelResource::cleanupAgentLinks() {
  while (iv_pCollOfAgentLinks != nullptr) {
    CollOfAgentLinks::Cursor cursor(*iv_pCollOfAgentLinks);
    cursor.setToFirst();
    AgentLinks *links = cursor.element();
    iv_pCollOfAgentLinks->removeAt(cursor);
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
  CollOfAgentLinks::Cursor cursor(*iv_pCollOfAgentLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const AgentLinks *links = cursor.element();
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
    const bool stays = disconnect && first->disconnect() != 0;
    iv_collOfAgentLinks.remove(first);
    if (!stays) first->deleteLink();
  }
}

void ZelResource::AgentLinks::queryAgents(ZelDataVector::OutMsg::Table &table) const {
  ZelListFor<ZelResource, ZelAgent::Link>::Cursor cursor(iv_collOfAgentLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    if (ZelResource *agent = cursor.element()->getAgent()->castToResource()) table.setData(0x6021, agent->getId());
  }
}

void ZelResource::AgentLinks::sendOrder(ZelAgent::Order *order) {
  ZelListFor<ZelResource, ZelAgent::Link>::Cursor cursor(iv_collOfAgentLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->processOrder(order);
}
