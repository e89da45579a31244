/*
 * Ties the set of resources a trigger works on to the counts that decide who is in it. Trigger
 * holds the set and evaluates its correlations over it; a TriggerLinks object stands for one
 * resource and one trigger, counts the links between them and calls addResource and removeResource
 * as the count leaves or reaches 0. The two refer to each other by plain pointers, so TriggerLinks
 * registers as a dependent and is told when the trigger goes or comes back. Explicit links are
 * configuration objects that point back to their TriggerLinks until they are detached, which lets
 * either side be deleted first.
 */
#pragma once
// Resource triggers: a trigger of the structure whose correlations are evaluated on every
// resource linked to it. A resource's link to a trigger counts its explicit links (one per
// configuration source) and its implicit ones (from correlations that require the
// trigger); the resource is a member while the count is above 0. A link to a trigger that
// does not exist waits for it by name.
#include <functional>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependencies.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelCorrelation.h"
#include "engine/model/ZelResource.h"

class ZelResource::Trigger : public ZelTrigger,
                             public ZelConfigFor<ZelPart::Structure>::Object,
                             public ZelGlobClassPool<ZelPart::Structure, ZelResource::Trigger, 64>::Element,
                             public ZelTrigger::Action::Owner {
 public:
  class Correlation;
  class FactoryXX;
  using CollOfResources = ZelGlobPoolPtrSet<ZelResource *, ZelPart::Structure, 128, 64, 128, 64>;

  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  Trigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description);
  ~Trigger() override;

  // An existing correlation of the id is updated in place, else one is created and added.
  Correlation *createCorrelation(ZelImmStr::Handle *id, ZelTrigger::Correlation::StateModel stateModel,
                                 std::uint32_t evaluationRank);
  Correlation *createCorrelation(const char *id, ZelTrigger::Correlation::StateModel stateModel,
                                 std::uint32_t evaluationRank);

  // Called by TriggerLinks when the usage becomes 1 or a missing trigger returns. Calling it
  // directly would make a member that no link accounts for.
  void addResource(ZelResource *resource);
  void removeResource(ZelResource *resource);
  bool hasResource(ZelResource *resource) const { return iv_collOfResources.contains(resource); }
  const CollOfResources &getResources() const { return iv_collOfResources; }
  void linkRequiredTriggers(ZelResource *resource);
  void unlinkRequiredTriggers(ZelResource *resource);

  // Resets the correlation's variable on the current members; a resource that has left is no
  // longer reached.
  void resetVariables(ZelTrigger::Correlation *correlation) override;
  void evaluateGlobally(ZelTrigger::Correlation *correlation) override;
  void linkToResource(ZelResource *resource, ZelConfig::Source *source) override;
  void unlinkFromResource(ZelResource *resource, ZelConfig::Source *source) override;
  void linkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) override;
  void unlinkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) override;

  // TriggerLinks passes the id handle of its resource as the name, and removal needs the same name
  // and dependent. The using declarations below keep the base class overloads visible, which these
  // two would otherwise hide.
  void addDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelTrigger> *dependent) {
    iv_triDependencies.add(name, dependent);
  }
  int removeDependency(ZelImmStr::Handle *name, ZelDependentOn<ZelTrigger> *dependent) {
    return iv_triDependencies.remove(name, dependent);
  }
  using ZelTrigger::addDependency;
  using ZelTrigger::removeDependency;

  // Rows of the global trigger, trigger usage and trigger link tables
  // (ZelResourceQueries.cpp).
  void query(ZelDataVector::OutMsg::Table &table) const;
  void queryUsage(ZelDataVector::OutMsg::Table &table) const;
  void queryLinks(ZelDataVector::OutMsg::Table &table) const;

  const ZelImmStr &getId() const { return ZelTrigger::getId(); }
  const ZelImmStr &getActionOwnerId() const override { return ZelTrigger::getId(); }
  void getConfigObjectId(IString &id) const override { id = ZelTrigger::getId().getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override;

 private:
  // Defined in ZelResourceTrigger.cpp, so it can be used only there.
  template <class Fn>
  void forEachCorrelation(Fn fn);

  // The link objects that point at this trigger, filed by resource id. An object is registered
  // here even while its usage is 0, so this is not the list of members.
  ZelDependencies<ZelPart::Structure, ZelTrigger, ZelDependentOn<ZelTrigger>> iv_triDependencies;
  // Plain pointers, not owned. A resource must be taken out before it is destroyed, which the
  // destructor of its TriggerLinks does.
  CollOfResources iv_collOfResources;
};

class ZelResource::Trigger::FactoryXX : public ZelConfig::Object::Factory {
 public:
  explicit FactoryXX(ZelImmStr::Dictionary &dictionary) : ZelConfig::Object::Factory("Trigger", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Trigger *>(object); }
};

class ZelResource::Trigger::Correlation
    : public ZelConfigFor<ZelPart::Structure>::Object,
      public ZelGlobClassPool<ZelPart::Structure, ZelResource::Trigger::Correlation, 64>::Element,
      public ZelTrigger::Correlation {
 public:
  class Factory;
  // Both static pointers lead to the same kind of factory, seen through different bases: this one
  // serves deletion as a configuration object, cv_pFactory deletion as a correlation.
  static inline ZelConfig::Object::Factory *cv_pConfigFactory = nullptr;
  static inline Factory *cv_pFactory = nullptr;

  Correlation(Trigger *trigger, ZelImmStr::Handle *id, StateModel stateModel, std::uint32_t evaluationRank);

  // Holds for every resource and matches the requireEvaluationAlways call in the constructor.
  bool isEvaluationRequired(ZelResource *) override { return true; }
  ZelTrigger::Correlation::Factory *getCorrelationFactory() const override;
  const ZelImmStr &getActionOwnerId() const override { return getId(); }
  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pConfigFactory; }
  void setDefaultConfigState() override;
};

class ZelResource::Trigger::Correlation::Factory : public ZelConfig::Object::Factory,
                                                   public ZelTrigger::Correlation::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("Correlation", dictionary, &cv_pConfigFactory) {
    cv_pFactory = this;
  }
  ~Factory() override {
    // The pointer is cleared only if it still names this factory, so destroying an older one does
    // not unregister its successor.
    if (cv_pFactory == this) cv_pFactory = nullptr;
  }
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Correlation *>(object); }
  // Each delete function casts from the base it is given, since the two bases lie at different
  // addresses within the object.
  void deleteCorrelation(ZelTrigger::Correlation *correlation) override {
    delete static_cast<Correlation *>(correlation);
  }
};

// Counts why one resource is linked to one trigger. The object must be created on the heap,
// because it deletes itself when a removal brings the usage to 0.
class ZelResource::TriggerLinks : public ZelGlobClassPool<ZelPart::Structure, ZelResource::TriggerLinks, 512>::Element,
                                  public ZelDependentOn<ZelTrigger> {
 public:
  class ExplicitLink;

  TriggerLinks(Trigger *trigger, ZelResource *resource, ZelImmStr::Handle *triggerId);
  virtual ~TriggerLinks();

  // A null source adds an implicit link and counts on every call; a given source counts once,
  // however often it is added.
  void addLink(ZelConfig::Source *source);
  // Returns 0 if there was no such link and 1 if one was removed. After a 1 the object may be
  // gone, so the caller must not use it unless other links are known to remain.
  int removeLink(ZelConfig::Source *source);
  int removeLink(ExplicitLink *link);

  void breakDependency(ZelTrigger *trigger) override;
  void restoreDependency(ZelTrigger *trigger) override;

  Trigger *getTrigger() const { return iv_pTrigger; }
  ZelResource *getResource() const { return iv_pResource; }
  const ZelImmStr &getTriggerId() const { return iv_strTriggerId; }
  std::uint32_t getImplicitUsage() const { return iv_uImplicitUsage; }
  std::uint32_t getExplicitUsage() const { return iv_collOfExplicitLinks.numberOfElements(); }
  // For example, two implicit links and one source give 3, and three removals are needed before
  // the resource leaves the trigger.
  std::uint32_t getUsage() const { return getImplicitUsage() + getExplicitUsage(); }
  bool isBroken() const { return iv_pTrigger == nullptr; }
  // Per explicit link a block with 0x11011 the id of its source (ZelResourceQueries.cpp).
  void queryExplicitLinks(ZelDataVector::OutMsg::Table &table) const;

 private:
  struct ExplicitLinkKeyOps {
    using Elem = ExplicitLink *;
    using Key = const ZelConfig::Source *;
    // Only declared here because ExplicitLink is still incomplete; the definition follows at the
    // end, after that class.
    static Key getKey(const Elem &elem);
    static int compare(const Key &key, const Elem &elem) {
      // std::less gives a total order even for pointers to unrelated objects, which the plain
      // operator does not promise.
      const std::less<Key> before;
      return before(key, getKey(elem)) ? -1 : (before(getKey(elem), key) ? 1 : 0);
    }
  };
  using CollOfExplicitLinks = ZelGlobPoolPtrKeySet<ExplicitLinkKeyOps, ZelPart::Structure, 256, 64, 4, 4>;
  // The usage is 0: the link goes away.
  int deleteIfUnused();

  // Null while the trigger is missing; the counts go on changing meanwhile.
  Trigger *iv_pTrigger;
  ZelResource *iv_pResource;
  // Kept apart from the trigger because it is the name under which the object waits while there is
  // none.
  ZelImmStr iv_strTriggerId;
  // Implicit links are not told apart, so each removal must match an earlier addition; at 0 a
  // further removal is refused.
  std::uint32_t iv_uImplicitUsage = 0;
  CollOfExplicitLinks iv_collOfExplicitLinks;
};

class ZelResource::TriggerLinks::ExplicitLink
    : public ZelConfigFor<ZelPart::Structure>::Object,
      public ZelGlobClassPool<ZelPart::Structure, ZelResource::TriggerLinks::ExplicitLink, 512>::Element {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  ExplicitLink(TriggerLinks *links, ZelConfig::Source *source)
      : ZelConfigFor<ZelPart::Structure>::Object(source), iv_pTriggerLinks(links), iv_pSource(source) {}
  // If still attached, the link takes itself out of its TriggerLinks, which can in turn delete
  // that object.
  ~ExplicitLink() override;

  TriggerLinks *getTriggerLinks() const { return iv_pTriggerLinks; }
  // The source the link was made for; the key of the link, whatever source holds it now.
  ZelConfig::Source *getSource() const { return iv_pSource; }
  // Called by the owner after taking the link out of its collection and before deleting it, so
  // that the destructor does not call back.
  void detach() { iv_pTriggerLinks = nullptr; }
  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override {}

 private:
  TriggerLinks *iv_pTriggerLinks;
  ZelConfig::Source *iv_pSource;
};

class ZelResource::TriggerLinks::ExplicitLink::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("TriggerLink", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<ExplicitLink *>(object); }
};

inline const ZelConfig::Source *ZelResource::TriggerLinks::ExplicitLinkKeyOps::getKey(const Elem &elem) {
  return elem->getSource();
}
