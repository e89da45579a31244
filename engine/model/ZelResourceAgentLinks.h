#pragma once
// The links of one role on a resource, in the order they were made. Under a role that is
// not shared a resource has at most one agent.
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelResource.h"

class ZelResource::AgentLinks : public ZelGlobClassPool<ZelPart::Structure, ZelResource::AgentLinks, 512>::Element {
 public:
  AgentLinks(ZelAgent::Role *role, ZelResource *resource) : iv_pRole(role), iv_pResource(resource) {}
  AgentLinks(const AgentLinks &) = delete;
  AgentLinks &operator=(const AgentLinks &) = delete;
  // Links disconnect unless the structure suppresses disconnect orders.
  ~AgentLinks();

  ZelAgent::Link *link(ZelAgent *agent);
  bool hasLink(ZelAgent *agent) const;
  int unlink(ZelAgent *agent);
  int unlink(ZelAgent::Link *link) { return iv_collOfAgentLinks.remove(link) ? 1 : 0; }
  bool isEmpty() const { return iv_collOfAgentLinks.isEmpty(); }
  bool isMakingRoom() const { return iv_fMakingRoom; }
  void cleanupAgentLinks(int fDisconnect);
  void sendOrder(ZelAgent::Order *order);
  void queryAgents(ZelDataVector::OutMsg::Table &table) const;
  ZelAgent::Role *getRole() const { return iv_pRole; }

 private:
  ZelAgent::Role *iv_pRole;
  ZelResource *iv_pResource;
  ZelListFor<ZelResource, ZelAgent::Link> iv_collOfAgentLinks;
  bool iv_fMakingRoom = false;
};
