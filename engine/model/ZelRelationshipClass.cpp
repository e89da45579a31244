/*
 * Finds cycles with a depth-first walk over the resources and afterwards deletes the links that
 * close them. checkForRelationshipLoops sets up a context and starts the walk; a visited resource
 * hands its links back to the class, and each link leads to the visit of its partner. Links are
 * only collected during the walk, because deleting them there would change the collections being
 * walked. The map of relationships is keyed by handle and direction, and each entry owns one usage
 * of its handle.
 */
#include "engine/model/ZelRelationshipClass.h"

#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

// A resource is in collOfResourcesToCheck until it is reached, in neither set while it is on the
// search path, and in collOfResourcesChecked once its links have been followed.
struct ZelRelationship::Class::CheckContext {
  ZelGlobPoolPtrSet<Link *, ZelPart::Structure, 64, 32, 64, 32> collOfLinksToDelete;
  ResourceSet collOfResourcesToCheck;
  ResourceSet collOfResourcesChecked;
  // Built on collOfResourcesToCheck, so it must stay declared after it. The whole recursion shares
  // it: a valid position means that the resource about to be visited was not reached before.
  ResourceSet::Cursor cursorForCollOfResourcesToCheck{collOfResourcesToCheck};
};

ZelRelationship::Class::Class(ZelImmStr::Handle *id)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()), iv_strId(id) {}

ZelRelationship::Class::~Class() {
  // The map holds plain pointers, so the entries and their handle usages have to be given back by
  // hand.
  cleanupMap();
  ZelStructure::current->removeRelationshipClass(this);
}

ZelRelationship::Class::MapElem *ZelRelationship::Class::locate(ZelImmStr::Handle *relationship,
                                                                DIRECTION direction) const {
  Map::Cursor cursor(iv_map);
  return iv_map.locateElementWithKey(MapKeyOps::Key{relationship, direction}, cursor) ? cursor.element() : nullptr;
}

void ZelRelationship::Class::addRelationship(ZelImmStr::Handle *relationship, DIRECTION direction,
                                             int fIncludingSubRels) {
  if (MapElem *elem = locate(relationship, direction)) {
    elem->fIncludingSubRels = static_cast<std::uint32_t>(fIncludingSubRels);
    return;
  }
  // The entry stores a bare handle and therefore takes a usage of its own, which
  // removeRelationship releases.
  ZelImmStr::incUsage(relationship);
  iv_map.add(new MapElem{{}, relationship, direction, static_cast<std::uint32_t>(fIncludingSubRels)});
}

void ZelRelationship::Class::addRelationship(const char *relationship, DIRECTION direction, int fIncludingSubRels) {
  ZelImmStr interned(relationship, ZelStructure::current->dictionary());
  addRelationship(interned.getHandle(), direction, fIncludingSubRels);
}

int ZelRelationship::Class::removeRelationship(ZelImmStr::Handle *relationship, DIRECTION direction) {
  MapElem *elem = locate(relationship, direction);
  if (elem == nullptr) return 0;
  // The entry leaves the map before it is deleted, since the map reads the key through the
  // pointer.
  iv_map.remove(elem);
  ZelImmStr::releaseHandle(elem->hRelationshipId);
  delete elem;
  return 1;
}

int ZelRelationship::Class::removeRelationship(const char *relationship, DIRECTION direction) {
  // Only looks the text up: an id unknown to the dictionary can be in no entry, so the result is
  // 0.
  ZelImmStr::Handle *handle = ZelStructure::current->dictionary().locateHandle(relationship);
  return handle != nullptr ? removeRelationship(handle, direction) : 0;
}

void ZelRelationship::Class::cleanupMap() {
  Map::Cursor cursor(iv_map);
  while (cursor.setToLast()) {
    MapElem *elem = cursor.element();
    removeRelationship(elem->hRelationshipId, elem->nDir);
  }
}

void ZelRelationship::Class::query(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(0x3081, iv_strId);
  if (getConfigSource() != nullptr) table.setData(0x11011, getConfigSource()->getId());
  Map::Cursor cursor(iv_map);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const MapElem *elem = cursor.element();
    table.addBlock();
    table.setData(0x3011, static_cast<const char *>(nullptr), elem->hRelationshipId);
    table.setData(0x3020, elem->nDir);
  }
}

void ZelRelationship::Class::checkForRelationshipLoops() {
  CheckContext context;
  iv_pCheckForRelationshipsLoopContext = &context;
  ZelStructure::current->selectAllResources(context.collOfResourcesToCheck);
  // Every visit takes at least the resource at the cursor out of the set, so the loop ends;
  // following links may take out many more.
  ResourceSet::Cursor &cursor = context.cursorForCollOfResourcesToCheck;
  while (cursor.setToLast()) checkResourceForRelationshipLoops(static_cast<ZelResource *>(cursor.element()));
  reportAndDelete(context);
  // The context lives in this stack frame, so the pointer must not outlast the call.
  iv_pCheckForRelationshipsLoopContext = nullptr;
}

int ZelRelationship::Class::checkResourceForRelationshipLoops(ZelResource *resource) {
  CheckContext &context = *iv_pCheckForRelationshipsLoopContext;
  // Read before the recursion, which moves the shared cursor.
  const bool visitedNow = context.cursorForCollOfResourcesToCheck.isValid();
  if (visitedNow) {
    context.collOfResourcesToCheck.removeAt(context.cursorForCollOfResourcesToCheck);
    Map::Cursor entry(iv_map);
    for (entry.setToFirst(); entry.isValid(); entry.setToNext()) {
      const MapElem *elem = entry.element();
      resource->checkForRelationshipLoops(elem->hRelationshipId, elem->nDir, static_cast<int>(elem->fIncludingSubRels),
                                          this);
    }
  }
  ResourceSet::Elem object = resource;
  if (context.collOfResourcesChecked.contains(object)) return 1;
  // Neither waiting nor finished means on the path. With A->B->A the visit of A leads to B, whose
  // link back finds A in neither set and gets 0, so B->A is collected.
  if (!visitedNow) return 0;
  context.collOfResourcesChecked.add(object);
  return 1;
}

void ZelRelationship::Class::checkResourceForRelationshipLoops(Link *link) {
  CheckContext &context = *iv_pCheckForRelationshipsLoopContext;
  ResourceSet::Elem partner = link->getLinkedResource();
  // A failed locate leaves the cursor invalid: the partner was visited already.
  context.collOfResourcesToCheck.locate(partner, context.cursorForCollOfResourcesToCheck);
  // Two map entries can cover the same relationship when one includes sub-relationships, so a link
  // may come by twice.
  if (checkResourceForRelationshipLoops(static_cast<ZelResource *>(partner)) == 0 &&
      !context.collOfLinksToDelete.contains(link))
    context.collOfLinksToDelete.add(link);
}

void ZelRelationship::Class::reportAndDelete(CheckContext &context) {
  ZelStructure &structure = *ZelStructure::current;
  decltype(context.collOfLinksToDelete)::Cursor cursor(context.collOfLinksToDelete);
  while (cursor.setToLast()) {
    Link *link = cursor.element();
    const bool forward = link->getDirection() == FORWARD;
    // The factory deletes forward links only, so a backward link goes through its inverse, which
    // exists because broken links are not followed.
    auto *first = static_cast<ForwardLink *>(forward ? link : link->getInverse());
    IString text = first->getOwningResource()->getId().getText();
    text += "->";
    text += first->getRelationshipId().getText();
    text += "->";
    text += first->getLinkedResource()->getId().getText();
    text += forward ? ": FORWARD" : ": BACKWARD";
    text += ", REL-CLASS: ";
    text += iv_strId.getText();
    if (ZelModelContext *current = structure.getCurrentContext())
      current->setRetCode(ZelDataVector::rcWorkItemError, ZelDataVector::rsnRelationshipLoopDetected, nullptr, text);
    // Both links of the pair go: neither may stay behind in the set.
    context.collOfLinksToDelete.remove(first);
    context.collOfLinksToDelete.remove(first->getInverse());
    first->deleteLink();
  }
}
