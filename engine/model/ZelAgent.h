#pragma once
// Agents are the engine's consumers of orders. An agent is linked to resources under a
// role; orders sent to a resource under a role go to every link of that role on the
// resource, and each link handles them as its agent kind does (groups at once, agent
// proxies by recording them for harvesting). The same link is held from both ends: the
// agent keeps its links per role (RoleLinks) by resource, the resource keeps its links per
// role (ZelResource::AgentLinks) in a list. A disconnected link has left its resource and
// stays with its agent until the agent drops it.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelSetKeyOps.h"
#include "engine/language/OutMsg.h"
#include "engine/foundation/ZelHNS.h"

class ZelAgentProxy;
class ZelResource;
class ZelTrigger;

class ZelAgent {
 public:
  class Role;
  class Order;
  class Link;
  class RoleLinks;
  class Request;

  // A selection of resources of the structure's name space.
  using ResourceSet = ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>::ResultSet;

  ZelAgent() = default;
  ZelAgent(const ZelAgent &) = delete;
  ZelAgent &operator=(const ZelAgent &) = delete;
  virtual ~ZelAgent() { cleanupRoleLinks(); }

  // Makes the link object of this agent kind.
  virtual Link *createLink(RoleLinks *roleLinks, ZelResource *resource) = 0;
  virtual const ZelImmStr &getTypeId() const = 0;
  virtual ZelResource *castToResource() { return nullptr; }
  virtual ZelAgentProxy *castToProxy() { return nullptr; }

  // The connected link to the resource under the role; made unless fLocateOnly.
  Link *locateOrAddLink(Role *role, ZelResource *resource, int fLocateOnly);
  RoleLinks *locateRoleLinks(Role *role) const;
  void unlink(Role *role);
  void unlink(RoleLinks *roleLinks);
  // Adds the resources linked under the role (every role when null) to the selection, or
  // takes them out; the number of links visited.
  unsigned selectResourcesByRole(ResourceSet &selection, Role *role, int fAdd);
  void linkTrigger(Role *role, ZelTrigger *trigger);
  void unlinkTrigger(Role *role, ZelTrigger *trigger);
  // The disconnect reason and text on the resources of every role that is not shared.
  void setDisconnectState(std::uint32_t reason, ZelImmStr::Handle *text, int fIfNotSet);
  // A row with 0x6021 the agent's resource id and 0x6041 its type id, then per linked
  // resource a block with 0x1011 its id and 0x6011 the role id.
  void queryResources(ZelDataVector::OutMsg::Table &table);
  // Per linked resource of every role a block with 0x6021 the agent's resource id and
  // 0x1011 the linked resource's id.
  void queryGlobalResources(ZelDataVector::OutMsg::Table &table);

 private:
  struct RoleLinksKeyOps;
  void forEachRoleLinks(void (RoleLinks::*query)(ZelDataVector::OutMsg::Table &), ZelDataVector::OutMsg::Table &table);
  void cleanupRoleLinks();

  ZelGlobPoolPtrKeySet<RoleLinksKeyOps, ZelPart::Structure, 64, 16, 8, 4> *iv_pCollOfRoleLinks = nullptr;
};

class ZelAgent::Link : public ZelListFor<ZelResource, ZelAgent::Link>::Element {
 public:
  class Factory;

  Link(RoleLinks *roleLinks, ZelResource *resource) : iv_pResource(resource), iv_pRoleLinks(roleLinks) {}
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;
  // Leaves its role links and its resource.
  virtual ~Link();
  virtual Factory *getFactory() const = 0;
  // An order sent to the resource under the link's role.
  virtual void processOrder(Order *order) = 0;
  // Whether the link stays as a disconnected link.
  virtual int disconnect() { return 0; }

  ZelResource *getResource() const { return iv_pResource; }
  bool isDisconnected() const { return iv_pResource == nullptr; }
  RoleLinks *getRoleLinks() const { return iv_pRoleLinks; }
  Role *getRole() const;
  ZelAgent *getAgent() const;
  void deleteLink();

 protected:
  ZelResource *iv_pResource;
  RoleLinks *iv_pRoleLinks;
};

class ZelAgent::Link::Factory {
 public:
  virtual ~Factory() = default;
  virtual Link *newLink(RoleLinks *roleLinks, ZelResource *resource) = 0;
  virtual void deleteLink(Link *link) = 0;
};

class ZelAgent::RoleLinks : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::RoleLinks, 256>::Element {
 public:
  using LinkFunc = int (*)(Link *link, ZelAgent *agent, void *param);

  RoleLinks(Role *role, ZelAgent *agent) : iv_pRole(role), iv_pAgent(agent) {}
  RoleLinks(const RoleLinks &) = delete;
  RoleLinks &operator=(const RoleLinks &) = delete;
  ~RoleLinks();

  Link *locateOrAddLink(ZelResource *resource, int fLocateOnly);
  // Takes the link out; with fDisconnect it stays as a disconnected link. Deletes this
  // when nothing is left.
  void unlink(Link *link, int fDisconnect);
  // For a role that is not shared: the disconnect reason and text on every linked resource.
  void setDisconnectState(std::uint32_t reason, ZelImmStr::Handle *text, int fIfNotSet);
  unsigned selectResources(ResourceSet &selection, int fAdd);
  int iterateLinks(LinkFunc func, void *param);
  void linkTrigger(ZelTrigger *trigger);
  void unlinkTrigger(ZelTrigger *trigger);
  // Per linked resource a block: 0x1011 its id and 0x6011 the role id; the global form
  // 0x6021 the agent's resource id and 0x1011 the linked resource's id.
  void queryResources(ZelDataVector::OutMsg::Table &table);
  void queryGlobalResources(ZelDataVector::OutMsg::Table &table);

  unsigned getNumberOfLinks() const { return iv_collOfLinks.numberOfElements(); }
  Role *getRole() const { return iv_pRole; }
  ZelAgent *getAgent() const { return iv_pAgent; }

 private:
  struct LinkKeyOps {
    using Elem = Link *;
    using Key = ZelResource *;
    static Key getKey(const Elem &elem) { return elem->getResource(); }
    static int compare(const Key &key, const Elem &elem) { return ZelSetKeyOps<ZelResource *>::compare(key, getKey(elem)); }
  };
  using CollOfDisconnectedLinks = ZelGlobPoolPtrSet<Link *, ZelPart::Structure, 64, 16, 8, 4>;
  template <class Fn>
  void forEachLink(Fn fn);

  Role *iv_pRole;
  ZelAgent *iv_pAgent;
  ZelGlobPoolPtrKeySet<LinkKeyOps, ZelPart::Structure, 64, 16, 8, 4> iv_collOfLinks;
  CollOfDisconnectedLinks *iv_pCollOfDisconnectedLinks = nullptr;
};

struct ZelAgent::RoleLinksKeyOps {
  using Elem = RoleLinks *;
  using Key = Role *;
  static Key getKey(const Elem &elem) { return elem->getRole(); }
  static int compare(const Key &key, const Elem &elem) { return ZelSetKeyOps<Role *>::compare(key, getKey(elem)); }
};
