/*
 * Keeps a propagation's set of descriptors, keyed by relationship id, direction and
 * sub-relationship flag, and uses it to pass a request's votes along relationships. The set is
 * made by createDescriptor on first use, so the other methods take a null set to mean no
 * descriptors. propagateVote offers a vote to a resource once per descriptor, while
 * propagateWinningVote picks the descriptors that match one relationship and adds or removes a
 * derived vote at the partner. Taking out the last descriptor through removeDescriptor makes the
 * structure destroy the propagation, so a caller must not touch it after a removal that may have
 * emptied it.
 */
#include "engine/model/ZelRequestPropagation.h"

#include <cstring>

#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

using Propagation = ZelAgent::Request::Propagation;

struct Propagation::DescriptorKeyOps {
  using Elem = Descriptor *;
  using Key = Descriptor::Key;
  // The key is read from inside the descriptor, so it must not change while the descriptor is in
  // the set; a changed key would break the order that lookups rely on.
  static const Key &getKey(const Elem &elem) { return elem->key(); }
  static int compare(const Key &key, const Elem &elem) { return key.compare(elem->key()); }
};

int Propagation::Key::compare(const Key &other) const {
  const int byId = ZelIdKeyOps<Propagation>::compareKeys(iv_strRequestId.getHandle(), other.iv_strRequestId.getHandle());
  if (byId != 0) return byId;
  // Compared rather than subtracted, so that a large difference between two order ids cannot wrap
  // round to the wrong sign.
  return iv_uSourceOrderId < other.iv_uSourceOrderId ? -1 : (iv_uSourceOrderId > other.iv_uSourceOrderId ? 1 : 0);
}

int Propagation::Descriptor::Key::compare(const Key &other) const {
  const int byId =
      ZelIdKeyOps<Descriptor>::compareKeys(iv_strRelationshipId.getHandle(), other.iv_strRelationshipId.getHandle());
  if (byId != 0) return byId;
  if (iv_nRelationshipDir != other.iv_nRelationshipDir) return iv_nRelationshipDir < other.iv_nRelationshipDir ? -1 : 1;
  // Both flags reduce to 0 or 1, so the difference is -1, 0 or 1, and with equal id and direction
  // the descriptor without sub-relationships sorts first.
  return static_cast<int>(iv_fIncludingSubRels != 0) - static_cast<int>(other.iv_fIncludingSubRels != 0);
}

// The set is deleted only after each descriptor has been told through leavePropagation and taken
// out. Starting again from the first element avoids stepping on from a removed one.
Propagation::~Propagation() {
  if (iv_pCollOfDescriptors == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  while (cursor.setToFirst()) {
    cursor.element()->leavePropagation();
    iv_pCollOfDescriptors->removeAt(cursor);
  }
  delete iv_pCollOfDescriptors;
}

Propagation::Descriptor *Propagation::createDescriptor(ZelImmStr::Handle *relationshipId,
                                                       ZelRelationship::DIRECTION direction, int fIncludingSubRels,
                                                       std::uint32_t targetOrderId) {
  if (iv_pCollOfDescriptors == nullptr) iv_pCollOfDescriptors = new std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>;
  // The flag is normalized to 0 or 1, and removeDescriptor does the same, so a descriptor created
  // with 4 is found again with 1.
  const Descriptor::Key key{ZelImmStr(relationshipId), direction, fIncludingSubRels != 0 ? 1U : 0U};
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  if (iv_pCollOfDescriptors->locateElementWithKey(key, cursor)) {
    Descriptor *existing = cursor.element();
    // A new descriptor takes the current update source in its constructor; an existing one has to
    // be given it here. The target order id is not part of the key, so it can be overwritten in
    // place.
    if (ZelConfig::Source *update = ZelStructure::current->getUpdateConfigSource()) existing->performConfigUpdate(update);
    existing->setTargetOrderId(targetOrderId);
    return existing;
  }
  auto *descriptor = new Descriptor(key, targetOrderId, this);
  // The failed lookup has left the cursor at the place where the key belongs, so nothing may
  // change the set between the two calls.
  iv_pCollOfDescriptors->addAt(descriptor, cursor);
  return descriptor;
}

int Propagation::removeDescriptor(ZelImmStr::Handle *relationshipId, ZelRelationship::DIRECTION direction,
                                  int fIncludingSubRels) {
  if (iv_pCollOfDescriptors == nullptr) return 0;
  const Descriptor::Key key{ZelImmStr(relationshipId), direction, fIncludingSubRels != 0 ? 1U : 0U};
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  if (!iv_pCollOfDescriptors->locateElementWithKey(key, cursor)) return 0;
  // The descriptor goes at once: it would otherwise wait for its source, or for ever
  // when it has none.
  Descriptor::cv_pFactory->deleteConfigObject(cursor.element());
  // The deletion may have taken the propagation with it, so only a constant is returned and no
  // member is read.
  return 1;
}

void Propagation::removeDescriptor(Descriptor *descriptor) {
  if (iv_pCollOfDescriptors == nullptr || !iv_pCollOfDescriptors->remove(descriptor)) return;
  // Must stay the last statement, as the propagation may be gone afterwards. A descriptor that was
  // not in the set returns earlier and never triggers this.
  if (iv_pCollOfDescriptors->isEmpty()) ZelStructure::current->destroyPropagation(this);
}

void Propagation::deleteDescriptors() {
  while (iv_pCollOfDescriptors != nullptr && !iv_pCollOfDescriptors->isEmpty()) {
    typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
    cursor.setToFirst();
    Descriptor *descriptor = cursor.element();
    // Read before the deletion, because afterwards the set may no longer exist to be asked. With
    // two descriptors the first pass sees false and loops, the second sees true and returns
    // without testing the loop condition again.
    const bool last = iv_pCollOfDescriptors->numberOfElements() == 1;
    Descriptor::cv_pFactory->deleteConfigObject(descriptor);
    if (last) return;  // the propagation went with its last descriptor
  }
}

void Propagation::propagateVote(Vote *vote, ZelResource *resource, int flag) {
  if (iv_pCollOfDescriptors == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  // No relationship is known at this point, so nothing is matched; the resource gets each
  // descriptor along with the vote.
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) resource->propagateVote(vote, flag, cursor.element());
}

void Propagation::propagateWinningVote(Vote *vote, ZelResource *partner, ZelRelationship *relationship, int fRemove) {
  if (iv_pCollOfDescriptors == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Descriptor *descriptor = cursor.element();
    if (!descriptor->matches(relationship)) continue;
    // The derived vote belongs to the same request and keeps the order id except for its low byte,
    // which comes from the descriptor: 0x1234 with target 0x05 gives 0x1205. A target above 0xFF
    // would also set higher bits. Removal works out the same order id to find the vote to take
    // away.
    Vote *derived =
        vote->getRequest()->getVote((vote->getUnmaskedOrderId() & 0xFFFFFF00) | descriptor->getTargetOrderId());
    if (fRemove != 0)
      partner->removeVote(derived);
    else
      partner->addVote(derived);
  }
}

void Propagation::queryDescriptors(ZelDataVector::OutMsg::Table &table) const {
  if (iv_pCollOfDescriptors == nullptr) return;
  typename std::remove_pointer_t<decltype(iv_pCollOfDescriptors)>::Cursor cursor(*iv_pCollOfDescriptors);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Descriptor *descriptor = cursor.element();
    table.addBlock();
    // 0x3011 and 0x3020 carry the relationship id and the backward flag, as in the condition
    // trigger's correlation query.
    table.setData(0x3011, static_cast<const char *>(nullptr), descriptor->getRelationshipId());
    table.setData(0x3020, descriptor->getRelationshipDir() == ZelRelationship::BACKWARD ? 1U : 0U);
    table.setData(0x5010, descriptor->getTargetOrderId());
    table.setData(0x5020, descriptor->isIncludingSubRels() ? 1U : 0U);
  }
}

// Descriptors.

Propagation::Descriptor::Descriptor(const Key &key, std::uint32_t targetOrderId, Propagation *propagation)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      iv_key(key),
      iv_pPropagation(propagation),
      iv_uTargetOrderId(targetOrderId) {}

// Spells out all three key parts, so two descriptors of one propagation get different ids, such as
// "X::FORWARD" and "X::FORWARD:WITH-SUBRELS". Nothing of the propagation itself is included.
void Propagation::Descriptor::getConfigObjectId(IString &id) const {
  id = iv_key.iv_strRelationshipId.getText();
  id += iv_key.iv_nRelationshipDir == ZelRelationship::BACKWARD ? "::BACKWARD" : "::FORWARD";
  if (isIncludingSubRels()) id += ":WITH-SUBRELS";
}

bool Propagation::Descriptor::matches(const ZelRelationship *relationship) const {
  if (relationship->getDirection() != iv_key.iv_nRelationshipDir) return false;
  // Equal ids are recognized by their shared handle; the text is compared only for
  // sub-relationships.
  if (relationship->getId().getHandle() == iv_key.iv_strRelationshipId.getHandle()) return true;
  if (!isIncludingSubRels()) return false;
  const IString &own = iv_key.iv_strRelationshipId.getText();
  const IString &other = relationship->getId().getText();
  // The strictly greater length keeps the index in range, and the delimiter test stops a mere
  // common prefix from matching. For own id "HasMember", the id "HasMembership" passes the prefix
  // test but has 's' at index 9, where the delimiter must stand.
  return other.length() > own.length() && std::strncmp(other.c_str(), own.c_str(), own.length()) == 0 &&
         other.c_str()[own.length()] == ZelRelationship::HNS::delimiter()[0];
}
