/*
 * Keeps the links of one relationship of a resource in one direction, and joins each forward link
 * to a backward link at its partner. A forward link whose partner goes away stays in the
 * collection as a broken link, registered with the structure until restoreDependency joins it
 * again. Taking links out goes through removeLink, which deletes the relationship itself when the
 * last link goes. Changes are reported to the resources and queued with the structure's triggers,
 * so most operations need ZelStructure::current. The walks over the links serve votes, conditions,
 * selection and queries, and generally pass over broken links or report them separately.
 */
#include "engine/model/ZelRelationship.h"

#include "engine/model/ZelRelationshipClass.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"


// The id is null when removeLink has already taken the relationship out of the name space; only
// the links are then left to clean up.
ZelRelationship::~ZelRelationship() {
  // Out of the name space first: links removed below then no longer delete it again.
  if (!iv_strId.isNull()) iv_pResource->removeRelationshipFromHNS(iv_nDir, iv_strId.getText().c_str());
  cleanupLinks();
}

// Having an id is not enough: the owner must find this very object under it. This turns false as
// soon as destruction begins, which keeps removeLink from deleting the object twice.
bool ZelRelationship::isRegistered() const {
  return !iv_strId.isNull() && iv_pResource->locateRelationship(iv_nDir, iv_strId.getHandle()) == this;
}

// Links are keyed by the partner's interned id, so a relationship holds at most one link to a
// partner.
ZelRelationship::Link *ZelRelationship::locateLink(ZelImmStr::Handle *partnerId) const {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  return iv_collOfLinks.locateElementWithKey(partnerId, cursor) ? cursor.element() : nullptr;
}

ZelRelationship::Link *ZelRelationship::locateFirstLink() const {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  return cursor.setToFirst() ? cursor.element() : nullptr;
}

// Adds the link and lets the owning resource set it up, whether or not the partner exists yet; a
// null partner is passed on as it is.
int ZelRelationship::addOrReplaceForwardLink(ForwardLink *link) {
  // Must be read before the link is added, since setupRelationship is told whether this is the
  // first one.
  const bool wasEmpty = isEmpty();
  if (Link *old = locateLink(link->getId().getHandle()); old == nullptr) {
    addLink(link);
  } else {
    // The old link may be the only one. Without this flag, removeLink would find the collection
    // empty and delete the relationship that is about to receive the new link.
    cv_fReplace = 1;
    static_cast<ForwardLink *>(old)->deleteLink();
    addLink(link);
    cv_fReplace = 0;
  }
  ZelResource *partner = ZelStructure::current->locateResource(link->getId().getHandle());
  return iv_pResource->setupRelationship(link, wasEmpty ? 1 : 0, link->getId().getHandle(), partner);
}

// Returns 0 if the link is not in the collection, else 1. May delete this relationship, so a
// caller must not touch it afterwards.
int ZelRelationship::removeLink(Link *link) {
  if (!iv_collOfLinks.remove(link)) return 0;
  ZelStructure &structure = *ZelStructure::current;
  // During destruction the object is no longer registered, and triggers and deletion must be left
  // out.
  if (!isRegistered()) return 1;
  if (!isEmpty()) {
    // Other links remain, so the dependency is only evaluated again with the reduced set.
    structure.getRelDepTrigger().addForEvaluation(iv_nDir, iv_strId.getHandle(), iv_pResource, 0);
    return 1;
  }
  if (cv_fReplace != 0) return 1;
  // The copy still supplies the id for the trigger calls after the member has been cleared.
  const ZelImmStr id = iv_strId;
  iv_pResource->removeRelationshipFromHNS(iv_nDir, id.getText().c_str());
  // Tells the destructor that the name space entry is already gone.
  iv_strId.setToNull();
  structure.getRelConTrigger().resetConVariables(iv_nDir, id.getHandle(), iv_pResource);
  structure.getRelDepTrigger().resetDepVariables(iv_nDir, id.getHandle(), iv_pResource);
  delete this;
  return 1;
}

// Starts from the first link each time, because deleting a link takes it out of the collection
// under the cursor. The direction decides the type, and with it the way the link is deleted.
void ZelRelationship::cleanupLinks() {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  while (cursor.setToFirst()) {
    Link *link = cursor.element();
    if (iv_nDir == BACKWARD)
      delete static_cast<BackwardLink *>(link);
    else
      static_cast<ForwardLink *>(link)->deleteLink();
  }
}

// Valid for a backward relationship only, as the cast shows. The forward links at the other end
// become broken, while the links in this collection stay.
void ZelRelationship::breakInverseDependencies(ZelResource *resource) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    static_cast<BackwardLink *>(cursor.element())->breakInverseDependency(resource);
}

// Hands the vote to each partner that is present, or withdraws it when fRemove is not 0. Broken
// links have no partner to take it.
void ZelRelationship::propagateVote(ZelResource *, ZelAgent::Request::Vote *vote, int fRemove) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelResource *partner = cursor.element()->getLinkedResource();
    if (partner == nullptr) continue;
    if (fRemove != 0)
      partner->removeVote(vote);
    else
      partner->addVote(vote);
  }
}

// Stops at the first callback that returns 0 and returns 0 itself; an empty relationship gives 1.
// Broken links are visited too, unlike in the partner walks.
int ZelRelationship::iterateLinks(LinkFunc func, void *context) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (func(cursor.element(), context) == 0) return 0;
  return 1;
}

// Gives the callback the ids of the relationship and the partner, and leaves out broken links. A 0
// from the callback ends the walk.
int ZelRelationship::forEachRelationshipPartner(PartnerIdFunc func, void *data) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelResource *partner = cursor.element()->getLinkedResource();
    if (partner != nullptr && func(iv_strId.getText().c_str(), partner->getId().getText().c_str(), data) == 0)
      return 0;
  }
  return 1;
}

// Collects the pointers first, so the caller can work through them without a directory walk in
// progress. The directory must hold relationships only, because the objects are cast unchecked.
std::vector<ZelRelationship *> ZelRelationship::allIn(HNS::Dir &dir, int fNoSubDirs) {
  std::vector<ZelRelationship *> relationships;
  dir.allObjectsDo(
      [](HNS::Object *object, void *data) {
        static_cast<std::vector<ZelRelationship *> *>(data)->push_back(static_cast<ZelRelationship *>(object));
        // A nonzero result keeps the walk going.
        return 1;
      },
      &relationships, fNoSubDirs);
  return relationships;
}

// Like forEachRelationshipPartner, but passes the partner itself instead of its id.
int ZelRelationship::forEachRelationshipPartner2(PartnerFunc func, void *data) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelResource *partner = cursor.element()->getLinkedResource();
    if (partner != nullptr && func(iv_strId.getText().c_str(), partner, data) == 0) return 0;
  }
  return 1;
}

// Adds the partners to the selection or removes them from it, and returns the number of links
// followed, not of resources changed. With fStop set, three links of which one is broken give 2
// and raise brokenLinks by 1, even if both partners were already selected.
unsigned ZelRelationship::selectResources(int fAdd, ResourceSet &selected, ResourceSet &visited,
                                          ZelImmStr::Handle *relationship, int fWithSubRels, unsigned fStop,
                                          unsigned &brokenLinks) {
  unsigned count = 0;
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelResource *partner = cursor.element()->getLinkedResource();
    if (partner == nullptr) {
      ++brokenLinks;
      continue;
    }
    ResourceSet::Elem object = partner;
    if (fAdd != 0) {
      if (!selected.contains(object)) selected.add(object);
    } else {
      selected.remove(object);
    }
    ++count;
    // Unless told to stop, goes on from the partner in the same direction; visited is handed along
    // the whole way.
    if (fStop == 0)
      count += partner->selectByRelationship(fAdd, selected, visited, relationship, iv_nDir, fWithSubRels, fStop,
                                             brokenLinks);
  }
  return count;
}

// A broken link leads to no resource and so cannot be part of a loop.
void ZelRelationship::checkForLoops(Class *relationshipClass) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (!cursor.element()->isBroken()) relationshipClass->checkResourceForRelationshipLoops(cursor.element());
}

// Combines the partners' conditions with "or" for relOr and with "and" for any other relation. The
// walk ends at the first partner that settles the result. Without links the start value stands:
// true for "and", false for "or".
bool ZelRelationship::checkCondition(std::uint32_t relation, Condition *condition) {
  const bool start = relation != Dependency::relOr;
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelResource *partner = cursor.element()->getLinkedResource();
    // A broken link counts as not fulfilled, so one is enough to make an "and" false, while an
    // "or" can still succeed through another partner.
    const bool holds = partner != nullptr && partner->checkCondition(condition);
    if (holds != start) return holds;
  }
  return start;
}

// Broken links add nothing. The accumulator is not reset here, so the caller sets its start value.
void ZelRelationship::aggregateCondition(Condition *condition, std::int32_t &accumulator) {
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (ZelResource *partner = cursor.element()->getLinkedResource()) partner->aggregateCondition(condition, accumulator);
}

// Queues the partners for evaluation with the dependency instead of evaluating them during the
// walk.
void ZelRelationship::supportingConditionChanged(Dependency *dependency) {
  if (dependency == nullptr) return;
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (ZelResource *partner = cursor.element()->getLinkedResource()) dependency->addForEvaluation(partner);
}

void ZelRelationship::queryRelationships(ZelDataVector::OutMsg::Table &table) const {
  const char *id = iv_strId.getText().c_str();
  const auto &filters = table.getRegExFilters();
  if (!filters.empty()) {
    bool matched = false;
    // A regexec result of 0 is a match, and one matching filter is enough. Without filters every
    // relationship is reported.
    for (const regex_t &filter : filters) matched = matched || regexec(&filter, id, 0, nullptr, 0) == 0;
    if (!matched) return;
  }
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Link *link = cursor.element();
    table.addBlock();
    table.setData(0x3011, iv_strId);
    table.setData(0x3061, link->getId());
    // The broken mark is written for forward links only; a backward link gets the direction mark
    // instead.
    if (iv_nDir == BACKWARD)
      table.setData(0x3020, 1);
    else if (link->isBroken())
      table.setData(0x3030, 1);
  }
}

// Unqualified, visits all links in collection order. Qualified, follows the table's qualifiers and
// looks each one up, so that ids without a link here are passed over silently.
void ZelRelationship::forEachLinkQueried(ZelDataVector::OutMsg::Table &table, bool qualified,
                                         const std::function<void(const Link &)> &query) const {
  if (!qualified) {
    CollOfLinks::Cursor cursor(iv_collOfLinks);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) query(*cursor.element());
    return;
  }
  ZelDataVector::OutMsg::Table::QualifierCursor cursor = table.qualifyCursor();
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelImmStr::Handle *partnerId = cursor.element().getHandle();
    const Link *link = partnerId != nullptr ? locateLink(partnerId) : nullptr;
    if (link != nullptr) query(*link);
  }
}

void ZelRelationship::queryRelationshipPartners(ZelDataVector::OutMsg::Table &table, int) const {
  forEachLinkQueried(table, false, [&table](const Link &link) { link.queryRelationshipPartner(table); });
}

void ZelRelationship::queryQualifiedRelationshipPartners(ZelDataVector::OutMsg::Table &table, int) const {
  forEachLinkQueried(table, true, [&table](const Link &link) { link.queryRelationshipPartner(table); });
}

void ZelRelationship::queryConditions(ZelDataVector::OutMsg::Table &table, ZelImmStr::Handle *variable) const {
  forEachLinkQueried(table, false, [&table, variable](const Link &link) { link.queryCondition(table, variable); });
}

void ZelRelationship::queryQualifiedConditions(ZelDataVector::OutMsg::Table &table,
                                               ZelImmStr::Handle *variable) const {
  forEachLinkQueried(table, true, [&table, variable](const Link &link) { link.queryCondition(table, variable); });
}

void ZelRelationship::Link::queryRelationshipPartner(ZelDataVector::OutMsg::Table &table) const {
  const char *partnerId = ZelDataVector::OutMsg::textOf(iv_strResourceId.getHandle());
  table.addBlock(0x3061, partnerId);
  // Broken links are listed as well, with state 2 instead of 1.
  table.setData(0x3070, partnerId, isBroken() ? 2 : 1);
}

void ZelRelationship::Link::queryCondition(ZelDataVector::OutMsg::Table &table, ZelImmStr::Handle *variable) const {
  const char *partnerId = ZelDataVector::OutMsg::textOf(iv_strResourceId.getHandle());
  table.addBlock(0x3061, partnerId);
  // A broken link has no resource to read the variable from, so the broken mark takes the place of
  // the value.
  if (isBroken())
    table.setData(0x3030, partnerId, 1);
  else
    table.setData(0x3050, partnerId, getLinkedResource()->getVariable(variable));
}

// Two links, the second of them broken, come out as ":2 < A,BROKEN:B >".
void ZelRelationship::dumpLinks(std::ostream &os) const {
  os << ":" << getNumberOfLinks() << " < ";
  bool first = true;
  CollOfLinks::Cursor cursor(iv_collOfLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    if (!first) os << ",";
    first = false;
    if (cursor.element()->isBroken()) os << "BROKEN:";
    os << cursor.element()->getId().getText().c_str();
  }
  os << " >";
}

// Links.

int ZelRelationship::Link::setupInverse(Link *link) {
  if (link == nullptr) return 0;
  iv_pInverseLink = link;
  link->iv_pInverseLink = this;
  return 1;
}

// Undoes the link according to its state: a broken forward link leaves the registry, a backward
// link breaks its forward link, and a joined forward link takes its backward link along.
void ZelRelationship::Link::destroy() {
  ZelStructure &structure = *ZelStructure::current;
  const bool forward = getDirection() == FORWARD;
  if (iv_pInverseLink == nullptr) {
    if (forward)
      structure.removeBrokenDependency(iv_strResourceId.getHandle(),
                                       static_cast<ZelDependentOn<ZelResource> *>(static_cast<ForwardLink *>(this)));
  } else if (!forward) {
    // A backward link whose inverse is itself has no forward link to notify.
    if (iv_pInverseLink != this)
      static_cast<ForwardLink *>(iv_pInverseLink)->breakDependency(getOwningResource());
  } else {
    ZelResource *source = getOwningResource();
    // Read before the inverse pointer is cleared, while the link still leads to its partner.
    ZelResource *partner = getLinkedResource();
    auto *inverse = static_cast<BackwardLink *>(iv_pInverseLink);
    // The votes are withdrawn in both directions while the two links are still joined, as the
    // reverse of what restoreDependency does.
    source->propagateWinningVotes(iv_pRelationship, partner, 1);
    partner->propagateWinningVotes(inverse->getRelationship(), source, 1);
    source->relationshipRemoved(iv_pRelationship, partner);
    // Marked and detached before the delete, so that the end of the backward link does not come
    // back to this one.
    inverse->markForDeletion();
    iv_pInverseLink = nullptr;
    delete inverse;
  }
  // The relationship may be gone after this call. The partner id is cleared only afterwards,
  // because the link is found in the collection by it.
  iv_pRelationship->removeLink(this);
  iv_strResourceId.setToNull();
}

// Gives "source::partner"; the relationship's id is not part of it.
void ZelRelationship::ForwardLink::getConfigObjectId(IString &id) const {
  id = getOwningResource()->getId().getText();
  id += "::";
  id += iv_strResourceId.getText();
}

// Turns a joined link into a broken one and keeps it in the collection. A link that is already
// broken, or leads to another resource, is left alone, so repeated calls do no harm.
void ZelRelationship::ForwardLink::breakDependency(ZelResource *resource) {
  if (iv_pInverseLink == nullptr || getLinkedResource() != resource) return;
  getOwningResource()->relationshipRemoved(iv_pRelationship, resource);
  iv_pInverseLink = nullptr;
  // Registered under the partner's id, which the link keeps, so that restoreDependency can match
  // it when a resource with that id appears.
  ZelStructure::current->addBrokenDependency(iv_strResourceId.getHandle(),
                                             static_cast<ZelDependentOn<ZelResource> *>(this));
  ZelStructure::current->getRelDepTrigger().addForEvaluation(FORWARD, getRelationshipId().getHandle(),
                                                             getOwningResource(), 0);
}

// The counterpart of breakDependency: builds the backward link at the resource and joins both
// ends. Does nothing if the id differs or the link is already joined.
void ZelRelationship::ForwardLink::restoreDependency(ZelResource *resource) {
  if (resource->getId().getHandle() != iv_strResourceId.getHandle() || iv_pInverseLink != nullptr) return;
  ZelResource *source = getOwningResource();
  ZelStructure &structure = *ZelStructure::current;
  ZelImmStr::Handle *id = getRelationshipId().getHandle();
  // Must be asked before addRelationshipLink, after which the partner has this backward
  // relationship in any case.
  const bool isNew = resource->locateRelationship(BACKWARD, id) == nullptr;
  Link *inverse = resource->addRelationshipLink(BACKWARD, getRelationshipId().getHandle(),
                                                source->getId().getHandle(), this, 0, nullptr);
  // Without a backward link the forward link stays broken and registered.
  if (inverse == nullptr) return;
  iv_pInverseLink = inverse;
  ZelStructure::current->removeBrokenDependency(iv_strResourceId.getHandle(),
                                                static_cast<ZelDependentOn<ZelResource> *>(this));
  // Only a relationship new to the partner needs this evaluation; the dependencies are evaluated
  // at both ends every time.
  if (isNew) structure.getRelConTrigger().addForEvaluation(BACKWARD, id, resource, 1);
  structure.getRelDepTrigger().addForEvaluation(BACKWARD, id, resource, 0);
  structure.getRelDepTrigger().addForEvaluation(FORWARD, id, source, 0);
  source->propagateWinningVotes(iv_pRelationship, resource, 0);
  resource->propagateWinningVotes(inverse->getRelationship(), source, 0);
  source->relationshipEstablished(iv_pRelationship, resource);
}

ZelRelationship::BackwardLink::BackwardLink(ZelRelationship *relationship, ZelImmStr::Handle *partnerId,
                                            Link *inverse)
    : Link(relationship, partnerId, inverse) {
  // The check is only marked as pending here, not run while the link is still being built.
  ZelStructure::current->setCheckForRelationshipLoopsPending();
}

// Skips a link without an inverse and one that is its own inverse; otherwise the forward link
// decides whether the resource is its partner.
void ZelRelationship::BackwardLink::breakInverseDependency(ZelResource *resource) {
  if (iv_pInverseLink != nullptr && iv_pInverseLink != this)
    static_cast<ForwardLink *>(iv_pInverseLink)->breakDependency(resource);
}
