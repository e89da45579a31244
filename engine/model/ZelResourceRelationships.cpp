/*
 * Keeps a resource's two trees of relationships, one for each direction, and the links in them. A
 * new link is made on the forward side first; the partner then adds the inverse, votes are
 * propagated both ways and the dependency and condition triggers are told to evaluate. If the
 * partner does not exist yet, the forward link is registered with the structure as a broken
 * dependency instead. Operations that may include sub-relationships collect the family of a
 * relationship before they work on it. Much of the code reaches the structure through
 * ZelStructure::current, which has to be set beforehand.
 */
#include <vector>

#include "engine/model/ZelLogic.h"
#include "engine/model/ZelRelationshipClass.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

template <class Fn>
void ZelResource::forEachOfFamily(Direction direction, ZelImmStr::Handle *relationship, int fWithSubRels,
                                  Fn fn) const {
  // A null handle means that the text is unknown, so there is no family and the function is not
  // called.
  if (relationship == nullptr) return;
  auto &root = const_cast<ZelRelationship::HNS::RootDir &>(iv_hnsRelationships[direction]);
  // The members are gathered before the first call, so the function does not run inside a tree
  // walk. The relationship itself comes first, then those below it; either part can be missing,
  // for instance when just a sub-relationship exists.
  std::vector<ZelRelationship *> family;
  if (ZelRelationship::HNS::Object *own = root.locate(relationship))
    family.push_back(static_cast<ZelRelationship *>(own));
  if (fWithSubRels != 0)
    if (ZelRelationship::HNS::Dir *dir = root.locateDir(relationship)) {
      const std::vector<ZelRelationship *> below = ZelRelationship::allIn(*dir, 0);
      family.insert(family.end(), below.begin(), below.end());
    }
  for (ZelRelationship *member : family) fn(member);
}

template <class Fn>
void ZelResource::forEachRelationship(Direction direction, Fn fn) const {
  auto &root = const_cast<ZelRelationship::HNS::RootDir &>(iv_hnsRelationships[direction]);
  // allIn returns a vector of its own, which is why the function may delete the relationship it is
  // given, as cleanupRelationships does.
  for (ZelRelationship *relationship : ZelRelationship::allIn(root, 0)) fn(relationship);
}

ZelRelationship *ZelResource::locateRelationship(Direction direction, const char *name) const {
  return static_cast<ZelRelationship *>(iv_hnsRelationships[direction].locate(name));
}

ZelRelationship *ZelResource::locateFilteredRelationship(Direction direction, ZelImmStr::Handle *name) const {
  return static_cast<ZelRelationship *>(iv_hnsRelationships[direction].locate(name));
}

bool ZelResource::hasRelationship(Direction direction, const char *name) const {
  // A name that exists only as a directory counts too, so the answer can be true while
  // locateRelationship returns null for the same name.
  return locateRelationship(direction, name) != nullptr || iv_hnsRelationships[direction].locateDir(name) != nullptr;
}

bool ZelResource::hasRelationship(Direction direction, ZelImmStr::Handle *name) const {
  // The directory lookup is kept from a null handle, and a null name can then be answered by the
  // first lookup alone.
  return locateRelationship(direction, name) != nullptr ||
         (name != nullptr && iv_hnsRelationships[direction].locateDir(name) != nullptr);
}

bool ZelResource::hasRelationshipTo(Direction direction, ZelImmStr::Handle *relationship,
                                    ZelImmStr::Handle *partnerId) const {
  // Looks at exactly this relationship. A link to the partner in a sub-relationship does not
  // count.
  const ZelRelationship *found = locateRelationship(direction, relationship);
  return found != nullptr && found->locateLink(partnerId) != nullptr;
}

int ZelResource::removeRelationshipFromHNS(Direction direction, const char *name) {
  return iv_hnsRelationships[direction].remove(name);
}

ZelRelationship *ZelResource::locateOrAddRelationship(Direction direction, ZelImmStr::Handle *name) {
  if (ZelRelationship *existing = locateRelationship(direction, name)) return existing;
  auto *relationship = new ZelRelationship(direction, this);
  ZelRelationship::HNS::Object *existing = nullptr;
  // The tree takes the relationship over when add succeeds. When it returns null, the object still
  // belongs to this method and has to be deleted here.
  if (iv_hnsRelationships[direction].add(ZelImmStr::getText(name).c_str(), relationship, existing) == nullptr) {
    delete relationship;
    return nullptr;
  }
  // The path id is read after add because the constructor was not given the name.
  // removeRelationshipFromHNS does not clear the bit, so a set bit is no proof that the
  // relationship still exists.
  iv_uRelationshipIds |= relationshipIdBit(direction, relationship->getPathId().getHandle());
  return relationship;
}

ZelRelationship::Link *ZelResource::addRelationshipLink(Direction direction, ZelImmStr::Handle *relationship,
                                                        ZelImmStr::Handle *partnerId, ZelRelationship::Link *inverse,
                                                        int fConfigUpdate, int *pFound) {
  ZelRelationship *owner = locateOrAddRelationship(direction, relationship);
  if (owner == nullptr) return nullptr;
  ZelConfig::Source *update = ZelStructure::current->getUpdateConfigSource();
  // Without fConfigUpdate no search for an existing link takes place, and a new one is made
  // straight away.
  if (fConfigUpdate != 0)
    if (ZelRelationship::Link *existing = owner->locateLink(partnerId)) {
      // A forward link that is defined again is reported to the update's source. Backward links
      // are not, as they are constructed without a source.
      if (direction == ZelRelationship::FORWARD && update != nullptr)
        static_cast<ZelRelationship::ForwardLink *>(existing)->performConfigUpdate(update);
      // The flag is set but never cleared here, so the caller has to start it at 0, as
      // addRelationship does.
      if (pFound != nullptr) *pFound = 1;
      return existing;
    }
  ZelRelationship::Link *link;
  if (direction == ZelRelationship::FORWARD)
    link = new ZelRelationship::ForwardLink(owner, partnerId, inverse, update);
  else
    link = new ZelRelationship::BackwardLink(owner, partnerId, inverse);
  owner->addLink(link);
  return link;
}

int ZelResource::addRelationship(ZelImmStr::Handle *relationship, ZelImmStr::Handle *partnerId,
                                 ZelResource *partner) {
  // Has to be asked before the link is added, since addRelationshipLink creates the missing
  // relationship and the answer would then be false each time.
  const bool isNew = locateRelationship(ZelRelationship::FORWARD, relationship) == nullptr;
  int found = 0;
  ZelRelationship::Link *link =
      addRelationshipLink(ZelRelationship::FORWARD, relationship, partnerId, nullptr, 1, &found);
  if (link == nullptr) return 0;
  // The link was there already and has been through its setup, so it counts as success without new
  // votes or evaluations.
  if (found != 0) return 1;
  return setupRelationship(link, isNew ? 1 : 0, partnerId, partner);
}

int ZelResource::addRelationship(const char *relationship, ZelImmStr::Handle *partnerId, ZelResource *partner) {
  // The interned string has to live until the call returns, because just its bare handle is passed
  // on.
  ZelImmStr interned(relationship, ZelStructure::current->dictionary());
  return addRelationship(interned.getHandle(), partnerId, partner);
}

int ZelResource::setupRelationship(ZelRelationship::Link *link, int fNewRelationship, ZelImmStr::Handle *partnerId,
                                   ZelResource *partner) {
  auto *forward = static_cast<ZelRelationship::ForwardLink *>(link);
  ZelStructure &structure = *ZelStructure::current;
  ZelImmStr::Handle *id = link->getRelationship()->getId().getHandle();
  // Conditions are queued only when the relationship itself is new, dependencies with each new
  // link. A second partner under the same relationship thus queues the dependency evaluation
  // alone.
  if (fNewRelationship != 0) structure.getRelConTrigger().addForEvaluation(ZelRelationship::FORWARD, id, this, 1);
  structure.getRelDepTrigger().addForEvaluation(ZelRelationship::FORWARD, id, this, 0);
  // A missing partner is no failure: the link waits in the structure under the partner's id and
  // the result is 1. The cast picks the base part of the link that the structure keeps for this
  // purpose.
  if (partner == nullptr) {
    ZelStructure::current->addBrokenDependency(partnerId, static_cast<ZelDependentOn<ZelResource> *>(forward));
    return 1;
  }
  ZelRelationship *relationship = link->getRelationship();
  // Like isNew in addRelationship, this must be determined before the next call creates the
  // partner's backward relationship.
  const bool partnerIsNew = partner->locateRelationship(ZelRelationship::BACKWARD, id) == nullptr;
  ZelRelationship::Link *inverse = partner->addRelationshipLink(
      ZelRelationship::BACKWARD, relationship->getId().getHandle(), iv_strId.getHandle(), link, 1, nullptr);
  // If the two ends cannot be joined, the forward link is removed again so that no half-connected
  // pair remains, and the caller gets 0.
  if (link->setupInverse(inverse) == 0) {
    forward->deleteLink();
    return 0;
  }
  // Votes move only after both ends are joined. This resource's winning votes go to the partner
  // first, then the partner's come back over the inverse relationship.
  propagateWinningVotes(relationship, partner, 0);
  partner->propagateWinningVotes(inverse->getRelationship(), this, 0);
  if (partnerIsNew) structure.getRelConTrigger().addForEvaluation(ZelRelationship::BACKWARD, id, partner, 1);
  structure.getRelDepTrigger().addForEvaluation(ZelRelationship::BACKWARD, id, partner, 0);
  // Stands last, so the notification finds votes propagated and evaluations queued on both sides.
  relationshipEstablished(relationship, partner);
  return 1;
}

int ZelResource::removeRelationship(ZelImmStr::Handle *relationship, ZelImmStr::Handle *partnerId,
                                    int fWithSubRels) {
  if (relationship == nullptr) return 0;
  // The links are collected first because deleting them while walking the family would change what
  // is being walked.
  std::vector<ZelRelationship::ForwardLink *> links;
  forEachOfFamily(ZelRelationship::FORWARD, relationship, fWithSubRels, [&](ZelRelationship *member) {
    if (ZelRelationship::Link *link = member->locateLink(partnerId))
      links.push_back(static_cast<ZelRelationship::ForwardLink *>(link));
  });
  // Goes backwards, so links of sub-relationships are deleted before the one of the relationship
  // itself. The result is 1 as soon as one link was found.
  for (auto it = links.rbegin(); it != links.rend(); ++it) (*it)->deleteLink();
  return links.empty() ? 0 : 1;
}

int ZelResource::removeRelationship(const char *relationship, ZelImmStr::Handle *partnerId, int fWithSubRels) {
  // An unknown text gives a null handle, which the other overload answers with 0. Nothing is
  // interned for a removal.
  return removeRelationship(ZelStructure::current->dictionary().locateHandle(relationship), partnerId,
                            fWithSubRels);
}

unsigned ZelResource::selectByRelationship(int fAdd, ZelRelationship::ResourceSet &selected,
                                           ZelRelationship::ResourceSet &visited, ZelImmStr::Handle *relationship,
                                           Direction direction, int fWithSubRels, unsigned fStop,
                                           unsigned &brokenLinks) {
  ZelRelationship::ResourceSet::Elem self = this;
  // Ends the recursion on loops: with A linked to B and B back to A, the second arrival at A
  // returns 0. The resource is therefore marked before its relationships are followed, not after.
  if (visited.contains(self)) return 0;
  visited.add(self);
  unsigned count = 0;
  forEachOfFamily(direction, relationship, fWithSubRels, [&](ZelRelationship *member) {
    count += member->selectResources(fAdd, selected, visited, relationship, fWithSubRels, fStop, brokenLinks);
  });
  return count;
}

unsigned ZelResource::selectByRelationship(int fAdd, ZelRelationship::ResourceSet &selected,
                                           ZelRelationship::ResourceSet &visited, const char *relationship,
                                           Direction direction, int fWithSubRels, unsigned fStop,
                                           unsigned &brokenLinks) {
  ZelImmStr::Handle *handle = ZelStructure::current->dictionary().locateHandle(relationship);
  // Leaves before the resource is marked as visited, so an unknown relationship does not affect a
  // later selection that uses the same set.
  if (handle == nullptr) return 0;
  return selectByRelationship(fAdd, selected, visited, handle, direction, fWithSubRels, fStop, brokenLinks);
}

void ZelResource::checkForRelationshipLoops(ZelImmStr::Handle *relationship, Direction direction, int fWithSubRels,
                                            ZelRelationship::Class *relationshipClass) {
  forEachOfFamily(direction, relationship, fWithSubRels,
                  [&](ZelRelationship *member) { member->checkForLoops(relationshipClass); });
}

void ZelResource::propagateVote(Vote *vote, int flag, ZelAgent::Request::Propagation::Descriptor *descriptor) {
  bool any = false;
  // A first pass just finds out whether the family has a member, so that the request is not asked
  // for a derived vote that would go nowhere.
  forEachOfFamily(descriptor->getRelationshipDir(), descriptor->getRelationshipId(),
                  descriptor->isIncludingSubRels() ? 1 : 0, [&](ZelRelationship *) { any = true; });
  if (!any) return;
  // The upper 24 bits of the order are kept and the low byte is replaced by the target's:
  // 0x00012345 with target 0x40 gives 0x00012300 | 0x40 = 0x00012340. The target has to fit into
  // the low byte, otherwise it mixes with the bits kept.
  Vote *derived =
      vote->getRequest()->getVote((vote->getUnmaskedOrderId() & 0xFFFFFF00) | descriptor->getTargetOrderId());
  forEachOfFamily(descriptor->getRelationshipDir(), descriptor->getRelationshipId(),
                  descriptor->isIncludingSubRels() ? 1 : 0,
                  [&](ZelRelationship *relationship) { relationship->propagateVote(this, derived, flag); });
}

bool ZelResource::checkCondition(ZelRelationship::Condition *condition) {
  // A pending evaluation is done on the spot, because the variable read next would still hold the
  // result from before the change.
  if (condition->isEvaluationPending(this)) condition->evaluate(this);
  return getVariable(condition->getVariable()) != condition->getStateModel();
}

void ZelResource::aggregateCondition(ZelRelationship::Condition *condition, std::int32_t &accumulator) {
  if (condition->isEvaluationPending(this)) condition->evaluate(this);
  // The number is read as signed, so 0xFFFFFFFF enters the aggregation as -1. A condition without
  // a dependency leaves the accumulator as it was.
  if (const ZelRelationship::Dependency *dependency = condition->getDependency())
    dependency->numericAggregate(accumulator, static_cast<std::int32_t>(getVariable(condition->getVariable())));
}

void ZelResource::unbindRels() {
  ZelStructure &structure = *ZelStructure::current;
  ZelConfig::Source *current = structure.getCurrentDynamicBinderRelsSource();
  ZelConfig::Source *unbound = structure.getUnboundDynamicBinderRelsSource();
  // Both sources are needed: one tells which links the binder made, the other takes them over for
  // deletion. If either is missing, nothing is changed.
  if (current == nullptr || unbound == nullptr) return;
  // The daemon's agent is kept out of the binder's discarding here with agent proxies.
  structure.suppressRelationshipEvents();
  std::vector<ZelRelationship::ForwardLink *> discarded;
  auto collect = [&](ZelRelationship::Link *link) {
    // A backward link may have no inverse, hence the null test. Links of another source than the
    // binder's current one are left alone.
    if (link == nullptr || link->getDirection() != ZelRelationship::FORWARD) return;
    auto *forward = static_cast<ZelRelationship::ForwardLink *>(link);
    if (forward->getConfigSource() == current) discarded.push_back(forward);
  };
  forEachRelationship(ZelRelationship::FORWARD, [&](ZelRelationship *relationship) {
    relationship->iterateLinks(
        [](ZelRelationship::Link *link, void *data) {
          (*static_cast<decltype(collect) *>(data))(link);
          return 1;
        },
        &collect);
  });
  // Configuration sources sit on forward links, so a relationship in which this resource is the
  // target is reached through the inverse, which belongs to the partner.
  forEachRelationship(ZelRelationship::BACKWARD, [&](ZelRelationship *relationship) {
    relationship->iterateLinks(
        [](ZelRelationship::Link *link, void *data) {
          (*static_cast<decltype(collect) *>(data))(link->getInverse());
          return 1;
        },
        &collect);
  });
  for (ZelRelationship::ForwardLink *link : discarded) {
    // The link's id names its target, so for links found from the backward side this is the
    // resource itself. The usage count is lowered only where a nonzero usage limit exists.
    if (ZelResource *partner = structure.locateResource(link->getId().getHandle());
        partner != nullptr && partner->getVariable(ZelLogic::UsageLimit::cv_hVariableId) != 0) {
      const std::uint32_t count = partner->getVariable(ZelLogic::UsageCount::cv_hVariableId);
      partner->setVariable(ZelLogic::UsageCount::cv_hVariableId, count - 1, static_cast<ZelImmStr::Handle *>(nullptr),
                           writerRecordHistory());
    }
    // The links are not deleted one by one: they change to the unbound source, which then discards
    // what it holds in a single call. The usage counts have to be settled before, while the links
    // still exist.
    link->setConfigSource(unbound);
  }
  unbound->deleteCurrentObjects();
  // Events come back only after the deletions, so these do not raise relationship events one at a
  // time.
  structure.unsuppressRelationshipEvents();
}

void ZelResource::unbind() {
  // The binder's relationships go first, so the status turns to Unbound when they are already
  // gone.
  unbindRels();
  setVariable(ZelLogic::BindingStatus::cv_hVariableId, ZelLogic::BindingStatus::Bit::Unbound,
              ZelLogic::BindingStatus::getText(ZelLogic::BindingStatus::Num::Unbound), writerRecordHistory());
}

namespace {

// Walks the relationships with one of the relationship's partner walks; 0 from it ends the walk.
template <class Walk, class Callback>
int walkPartners(const std::vector<ZelRelationship *> &all, Walk walk, Callback callback, void *data) {
  // Each relationship walks its own partners. A 0 has to stop this outer loop too, or the callback
  // would be called again for the next relationship after asking to end.
  for (ZelRelationship *relationship : all)
    if ((relationship->*walk)(callback, data) == 0) return 0;
  return 1;
}

}  // namespace

int ZelResource::forEachRelationshipPartner(Direction direction, ZelRelationship::PartnerIdFunc callback,
                                            void *data) {
  return walkPartners(ZelRelationship::allIn(iv_hnsRelationships[direction], 0),
                      &ZelRelationship::forEachRelationshipPartner, callback, data);
}

int ZelResource::forEachRelationshipPartner2(Direction direction, ZelRelationship::PartnerFunc callback, void *data,
                                             ZelImmStr::Handle *skipped) {
  // The skipped relationship is recognised by its handle, which works because equal texts share
  // one interned handle. Its sub-relationships have ids of their own and stay in the walk.
  std::vector<ZelRelationship *> all = ZelRelationship::allIn(iv_hnsRelationships[direction], 0);
  if (skipped != nullptr)
    std::erase_if(all, [skipped](ZelRelationship *relationship) { return relationship->getId().getHandle() == skipped; });
  return walkPartners(all, &ZelRelationship::forEachRelationshipPartner2, callback, data);
}

ZelResource *ZelResource::runsOn() const {
  const ZelRelationship *relationship =
      locateRelationship(ZelRelationship::FORWARD, ZelLogic::Relationship::RunsOn::cv_hId);
  // Follows the first link only. The result is null without the relationship or without a link in
  // it.
  const ZelRelationship::Link *first = relationship != nullptr ? relationship->locateFirstLink() : nullptr;
  return first != nullptr ? first->getLinkedResource() : nullptr;
}

bool ZelResource::hasTolvaGroupExcludedNode(const char *node) const {
  if (node == nullptr || *node == '\0') return false;
  const IString name(node);
  // The first step upwards uses BindHasMember and the later ones HasMember, so the walk climbs
  // from the resource to its group and on to the groups around it. At each level just the first
  // link is followed.
  const ZelRelationship *relationship =
      locateRelationship(ZelRelationship::BACKWARD, ZelLogic::Relationship::BindHasMember::cv_hId);
  while (relationship != nullptr) {
    const ZelRelationship::Link *first = relationship->locateFirstLink();
    const ZelResource *group = first != nullptr ? first->getLinkedResource() : nullptr;
    if (group == nullptr) return false;
    // The exclude list is blank-separated node names; a node matches a whole name only.
    const ZelImmStr *list = nullptr;
    // The list pointer is declared inside the loop, so a group without the variable does not
    // inherit the list of the group below it. wordIndexOfPhrase returns 0 when nothing matches:
    // "node2" is not found in "node1 node22".
    group->getVariable(ZelLogic::TolvaExcludeList::cv_hVariableId, &list);
    if (list != nullptr && IString(list->getText()).wordIndexOfPhrase(name) != 0) return true;
    relationship = group->locateRelationship(ZelRelationship::BACKWARD, ZelLogic::Relationship::HasMember::cv_hId);
  }
  return false;
}

void ZelResource::dumpRelationships(std::ostream &os) const {
  // The titles are indexed by direction, so their order has to follow the values of FORWARD and
  // BACKWARD.
  static constexpr const char *cv_szTitle[2] = {" FORWARD RELS", " BACKWARD RELS"};
  for (Direction direction : {ZelRelationship::FORWARD, ZelRelationship::BACKWARD}) {
    os << "\n" << iv_strId.getText().c_str() << cv_szTitle[direction] << ": \n";
    iv_hnsRelationships[direction].dump(os, [](ZelRelationship::HNS::Object *object, std::ostream &out) {
      static_cast<ZelRelationship *>(object)->dumpLinks(out);
    });
    os << "\nEND " << iv_strId.getText().c_str() << cv_szTitle[direction] << "\n";
  }
}

void ZelResource::cleanupRelationships() {
  // The backward side is taken down first. breakInverseDependencies needs the relationship alive,
  // so it has to run before the delete. The walk goes over a copied list, and deleting the current
  // element does not disturb it.
  forEachRelationship(ZelRelationship::BACKWARD, [this](ZelRelationship *relationship) {
    relationship->breakInverseDependencies(this);
    delete relationship;
  });
  forEachRelationship(ZelRelationship::FORWARD, [](ZelRelationship *relationship) { delete relationship; });
}
