#pragma once
// The links of a group: an observer link for each member (any order that reaches a member
// under "GroupObserver" means that something the group observes has changed), and the
// automater link of the group's own resource, through which orders reach the group.
#include "engine/foundation/ZelClassPool.h"
#include "engine/groups/ZelResourceGroup.h"

// The link kinds of a group: each has a class pool and one factory of its own.
template <class LinkClass, unsigned PoolDim>
class ZelGroupLinkOf : public ZelAgent::Link, public ZelGlobClassPool<ZelPart::Structure, LinkClass, PoolDim>::Element {
 public:
  class Factory : public ZelAgent::Link::Factory {
   public:
    ZelAgent::Link *newLink(ZelAgent::RoleLinks *roleLinks, ZelResource *resource) override {
      return new LinkClass(roleLinks, resource);
    }
    void deleteLink(ZelAgent::Link *link) override { delete static_cast<LinkClass *>(link); }
  };
  static inline Factory cv_factory;

  using ZelAgent::Link::Link;
  ZelAgent::Link::Factory *getFactory() const override { return &cv_factory; }
  ZelResourceGroup *getGroup() const { return static_cast<ZelResourceGroup *>(getAgent()); }
};

class ZelResourceGroup::GroupObserverLink : public ZelGroupLinkOf<ZelResourceGroup::GroupObserverLink, 512> {
 public:
  using ZelGroupLinkOf::ZelGroupLinkOf;
  void processOrder(Order *order) override;
};

class ZelResourceGroup::GroupAutomaterLink : public ZelGroupLinkOf<ZelResourceGroup::GroupAutomaterLink, 256> {
 public:
  using ZelGroupLinkOf::ZelGroupLinkOf;
  void processOrder(Order *order) override;
};

template <class Fn>
void ZelResourceGroup::forEachObserverLink(Fn fn) const {
  if (iv_pGroupObserverRole == nullptr) return;
  RoleLinks *links = locateRoleLinks(iv_pGroupObserverRole);
  if (links == nullptr) return;
  links->iterateLinks(
      [](AgentLink *link, ZelAgent *, void *data) {
        (*static_cast<Fn *>(data))(static_cast<GroupObserverLink *>(link));
        return 1;
      },
      &fn);
}
