#pragma once
// A relationship: one resource (the source) stands in a named relation to its partners.
// It is stored twice: at the source as a forward relationship with one forward link per
// partner, and at each partner as a backward relationship whose backward link points back.
// The two links of a pair point to each other. A forward link to a resource that does not
// exist is broken and waits for a resource of the partner's id.
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependentOn.h"
#include "engine/foundation/ZelHNS.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelAgentRequest.h"
#include "engine/model/ZelIdKeyOps.h"

class ZelResource;

class ZelRelationship : public ZelHNS<ZelRelationship, ZelPart::Structure, 8, 4, 4, 4>::Object,
                        public ZelGlobClassPool<ZelPart::Structure, ZelRelationship, 1024>::Element {
 public:
  enum DIRECTION : std::uint32_t { FORWARD = 0, BACKWARD = 1 };
  class Link;
  class ForwardLink;
  class BackwardLink;
  class Class;
  class Trigger;
  class Condition;
  class Dependency;

  using HNS = ZelHNS<ZelRelationship, ZelPart::Structure, 8, 4, 4, 4>;
  using LinkFunc = int (*)(Link *link, void *context);
  using PartnerIdFunc = int (*)(const char *relationshipId, const char *partnerId, void *data);
  using PartnerFunc = int (*)(const char *relationshipId, ZelResource *partner, void *data);
  using ResourceSet = ZelHNS<ZelResource, ZelPart::Structure, 128, 64, 64, 8>::ResultSet;

  // The relationships in the directory and, unless fNoSubDirs, below it, taken before the
  // caller works on them so that the work may change the name space.
  static std::vector<ZelRelationship *> allIn(HNS::Dir &dir, int fNoSubDirs);

  // Set while a forward link is replaced by one to the same partner, so that the
  // relationship survives being empty for that moment.
  static inline std::uint32_t cv_fReplace = 0;

  ZelRelationship(DIRECTION direction, ZelResource *resource) : iv_nDir(direction), iv_pResource(resource) {}
  ~ZelRelationship() override;

  const ZelImmStr &getPathId() const override { return iv_strId; }
  void addedToHNS(ZelImmStr::Handle *handle) override { iv_strId.setHandle(handle); }
  void removedFromHNS() override {}
  const ZelImmStr &getId() const { return iv_strId; }
  DIRECTION getDirection() const { return iv_nDir; }
  ZelResource *getResource() const { return iv_pResource; }

  void addLink(Link *link) { iv_collOfLinks.add(link); }
  unsigned getNumberOfLinks() const { return iv_collOfLinks.numberOfElements(); }
  bool isEmpty() const { return iv_collOfLinks.isEmpty(); }
  Link *locateLink(ZelImmStr::Handle *partnerId) const;
  Link *locateFirstLink() const;

  // Adds the forward link, replacing one to the same partner, and connects it.
  int addOrReplaceForwardLink(ForwardLink *link);
  // 0 when the link is not in this relationship; deletes the relationship when emptied.
  int removeLink(Link *link);
  void cleanupLinks();
  // The given resource goes away: the forward links of this backward relationship break.
  void breakInverseDependencies(ZelResource *resource);

  // Over the unbroken links the partner adds the vote or, with fRemove, removes it.
  void propagateVote(ZelResource *resource, ZelAgent::Request::Vote *vote, int fRemove);
  // Every link, broken ones too; 0 from the function ends the walk with 0.
  int iterateLinks(LinkFunc func, void *context);
  // Over the unbroken links, with the relationship id and the partner's id or the partner.
  int forEachRelationshipPartner(PartnerIdFunc func, void *data);
  int forEachRelationshipPartner2(PartnerFunc func, void *data);
  // Adds every partner to (or removes it from) the selection, and with fStop 0 goes on
  // from each partner; broken links are counted.
  unsigned selectResources(int fAdd, ResourceSet &selected, ResourceSet &visited, ZelImmStr::Handle *relationship,
                           int fWithSubRels, unsigned fStop, unsigned &brokenLinks);
  // The loop check of a relationship class follows every unbroken link.
  void checkForLoops(Class *relationshipClass);
  // Whether the condition holds over the partners by the relation (0 AND, 1 OR); a broken
  // link is a partner for which it does not hold.
  bool checkCondition(std::uint32_t relation, Condition *condition);
  void aggregateCondition(Condition *condition, std::int32_t &accumulator);
  // A partner's condition changed: the dependency is queued for every partner.
  void supportingConditionChanged(Dependency *dependency);
  void dumpLinks(std::ostream &os) const;
  // Per link a block: 0x3011 relationship id, 0x3061 partner id, 0x3020 1 for a backward
  // relationship, 0x3030 1 for a broken forward link; nothing when the relationship id
  // matches none of the table's filters.
  void queryRelationships(ZelDataVector::OutMsg::Table &table) const;
  // Per partner a block named by the partner's id with 0x3070 qualified by it: 2 for a
  // broken link, else 1. The qualified form lists only the table's qualifiers that name a
  // partner, in the qualifiers' order.
  void queryRelationshipPartners(ZelDataVector::OutMsg::Table &table, int option) const;
  void queryQualifiedRelationshipPartners(ZelDataVector::OutMsg::Table &table, int option) const;
  // Per partner a block named by the partner's id: 0x3030 1 for a broken link, else the
  // partner's value of the variable in 0x3050; both qualified by the partner's id.
  void queryConditions(ZelDataVector::OutMsg::Table &table, ZelImmStr::Handle *variable) const;
  void queryQualifiedConditions(ZelDataVector::OutMsg::Table &table, ZelImmStr::Handle *variable) const;

 private:
  // By the handle of the partner's id.
  using CollOfLinks = ZelGlobPoolPtrKeySet<ZelIdKeyOps<Link>, ZelPart::Structure, 512, 256, 8, 4>;
  bool isRegistered() const;
  // Calls the query for every link, or only for the links of the table's qualifiers.
  void forEachLinkQueried(ZelDataVector::OutMsg::Table &table, bool qualified,
                          const std::function<void(const Link &)> &query) const;

  DIRECTION iv_nDir;
  ZelImmStr iv_strId;
  ZelResource *iv_pResource;
  CollOfLinks iv_collOfLinks;
};

class ZelRelationship::Link {
 public:
  Link(ZelRelationship *relationship, ZelImmStr::Handle *partnerId, Link *inverse)
      : iv_pInverseLink(inverse), iv_pRelationship(relationship), iv_strResourceId(partnerId) {}
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  const ZelImmStr &getId() const { return iv_strResourceId; }
  DIRECTION getDirection() const { return iv_pRelationship->getDirection(); }
  ZelResource *getOwningResource() const { return iv_pRelationship->getResource(); }
  ZelResource *getLinkedResource() const {
    return iv_pInverseLink != nullptr ? iv_pInverseLink->getOwningResource() : nullptr;
  }
  const ZelImmStr &getRelationshipId() const { return iv_pRelationship->getId(); }
  bool isBroken() const { return iv_pInverseLink == nullptr; }
  Link *getInverse() const { return iv_pInverseLink; }
  ZelRelationship *getRelationship() const { return iv_pRelationship; }
  // Pairs the two links; 0 when there is no link to pair with.
  int setupInverse(Link *link);
  void queryRelationshipPartner(ZelDataVector::OutMsg::Table &table) const;
  void queryCondition(ZelDataVector::OutMsg::Table &table, ZelImmStr::Handle *variable) const;

 protected:
  ~Link() = default;
  // What every link does on its way out, before its id goes.
  void destroy();

  Link *iv_pInverseLink;
  ZelRelationship *iv_pRelationship;
  ZelImmStr iv_strResourceId;

  friend class ZelRelationship;
};

class ZelRelationship::ForwardLink : public ZelConfigFor<ZelPart::Structure>::Object,
                                     public ZelRelationship::Link,
                                     public ZelDependentOn<ZelResource>,
                                     public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::ForwardLink, 1024>::Element {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  ForwardLink(ZelRelationship *relationship, ZelImmStr::Handle *partnerId, Link *inverse,
              ZelConfig::Source *source)
      : ZelConfigFor<ZelPart::Structure>::Object(source), Link(relationship, partnerId, inverse) {}
  ~ForwardLink() override { destroy(); }

  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override {}
  void deleteLink() { cv_pFactory->deleteConfigObject(this); }

  void breakDependency(ZelResource *resource) override;
  void restoreDependency(ZelResource *resource) override;
};

class ZelRelationship::ForwardLink::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("Relationship", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<ForwardLink *>(object); }
};

class ZelRelationship::BackwardLink
    : public ZelRelationship::Link,
      public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::BackwardLink, 1024>::Element {
 public:
  // A new backward link may close a loop: the structure's loop check becomes due.
  BackwardLink(ZelRelationship *relationship, ZelImmStr::Handle *partnerId, Link *inverse);
  ~BackwardLink() { destroy(); }
  void breakInverseDependency(ZelResource *resource);
  // The forward partner is being destroyed and takes this link with it.
  void markForDeletion() { iv_pInverseLink = this; }
};
