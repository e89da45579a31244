/*
 * Keeps configuration objects in the lists of their source, and sources in the list of their part,
 * and changes list and back pointer together. A source has two lists: during a complete update,
 * objects that are defined again go to the updated list, and the end of the update deletes what is
 * left in the current list and swaps the two roles. An update therefore runs as prepareUpdate,
 * then the definitions, then completeUpdate.
 */
#include "engine/language/ZelConfig.h"

ZelConfig::Object::Object(Source *source) {
  if (source) source->add(this);
}

ZelConfig::Object::~Object() {
  if (iv_pConfigSource) iv_pConfigSource->remove(this);
}

const ZelImmStr &ZelConfig::Object::getNatureId() const { return getConfigObjectFactory()->getId(); }

void ZelConfig::Object::setConfigSource(Source *source) {
  if (source == iv_pConfigSource) return;
  if (iv_pConfigSource) iv_pConfigSource->remove(this);
  if (source) source->add(this);
}

void ZelConfig::Object::performConfigUpdate(Source *source) {
  // Naming the object's own source still matters: in a complete update that call puts the object
  // among the updated ones and so spares it from deletion. If both sources are null, only the
  // defaults are set.
  if (source != iv_pConfigSource)
    setConfigSource(source);
  else if (iv_pConfigSource)
    iv_pConfigSource->performConfigUpdate(this);
  setDefaultConfigState();
}

ZelConfig::Object::Factory::Factory(const char *id, ZelImmStr::Dictionary &dictionary, Factory **slot)
    : iv_strId(id, dictionary), iv_pFactory(slot) {
  if (iv_pFactory) *iv_pFactory = this;
}

ZelConfig::Object::Factory::~Factory() {
  // Another factory may have taken the slot since; its entry then stays.
  if (iv_pFactory && *iv_pFactory == this) *iv_pFactory = nullptr;
}

ZelConfig::Source::Source(ZelImmStr::Handle *id, Part *part)
    : iv_strId(id), iv_pCollOfCurrentObjects(&iv_arrCollOfObjects[0]), iv_pCollOfUpdatedObjects(&iv_arrCollOfObjects[1]) {
  if (part) part->addConfigSource(this);
}

ZelConfig::Source::~Source() {
  setConfigPart(nullptr);
  deleteObjects(iv_arrCollOfObjects[0]);
  deleteObjects(iv_arrCollOfObjects[1]);
}

void ZelConfig::Source::add(Object *object) { add(object, iv_updateMode == CompleteUpdate); }

void ZelConfig::Source::add(Object *object, bool updated) {
  ObjectList *list = updated ? iv_pCollOfUpdatedObjects : iv_pCollOfCurrentObjects;
  // A second definition within the same update ends here, so the object is listed once.
  if (list->contains(object)) return;
  // Only a different source is left first. Its remove clears the object's source pointer, which is
  // set again below.
  if (object->iv_pConfigSource && object->iv_pConfigSource != this) object->iv_pConfigSource->remove(object);
  list->add(object);
  object->iv_pConfigSource = this;
}

bool ZelConfig::Source::remove(Object *object) {
  // The object may be in either list; if it is in neither, its source pointer stays as it is.
  if (!iv_pCollOfCurrentObjects->remove(object) && !iv_pCollOfUpdatedObjects->remove(object)) return false;
  object->iv_pConfigSource = nullptr;
  return true;
}

void ZelConfig::Source::prepareUpdate(UpdateMode mode, bool keepPart) {
  iv_updateMode = mode;
  if (!keepPart) setConfigPart(nullptr);
}

void ZelConfig::Source::completeUpdate() {
  if (iv_updateMode == NoUpdate) return;
  if (iv_updateMode == CompleteUpdate) {
    deleteObjects(*iv_pCollOfCurrentObjects);
    // The current list is empty by now. When the toggle goes from 0 to 1, list 1 with the updated
    // objects becomes current, and the empty list 0 is ready to collect those of the next complete
    // update.
    iv_nCollToggle ^= 1;
    iv_pCollOfCurrentObjects = &iv_arrCollOfObjects[iv_nCollToggle];
    iv_pCollOfUpdatedObjects = &iv_arrCollOfObjects[iv_nCollToggle ^ 1];
  }
  // Applies to partial and complete updates alike, and replaces a part that prepareUpdate kept.
  if (Part *part = Part::getPartBeingApplied()) part->addConfigSource(this);
  iv_updateMode = NoUpdate;
}

void ZelConfig::Source::deleteObjects(ObjectList &objects) {
  while (Object *object = objects.getFirstElement()) {
    // Unlinked before deletion, so that the object's destructor finds no source to leave. This
    // also brings the next object to the front for the loop.
    remove(object);
    object->getConfigObjectFactory()->deleteConfigObject(object);
  }
}

void ZelConfig::Source::setConfigPart(Part *part) {
  if (part == iv_pConfigPart) return;
  // Part's addConfigSource and removeConfigSource end up here too, so the list and the pointer
  // change in one place.
  if (iv_pConfigPart) iv_pConfigPart->iv_collOfSources.remove(this);
  iv_pConfigPart = part;
  if (part) part->iv_collOfSources.add(this);
}

void ZelConfig::Source::query(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(colSourceId, iv_strId.getText());
  if (iv_pConfigPart) table.setData(colPartId, iv_pConfigPart->getId().getText());
  table.setData(colUpdateMode, static_cast<ZelDataVector::Word>(iv_updateMode));
}

void ZelConfig::Source::queryObjects(ZelDataVector::OutMsg::Table &table) const {
  // Adds the row that the blocks below belong to.
  query(table);
  for (const ObjectList *list : {iv_pCollOfCurrentObjects, iv_pCollOfUpdatedObjects})
    for (Object *object = list->getFirstElement(); object; object = object->getListNextElement()) {
      IString id;
      object->getConfigObjectId(id);
      table.addBlock();
      table.setData(colObjectId, static_cast<const char *>(id));
      table.setData(colNatureId, object->getNatureId().getText());
      if (list == iv_pCollOfUpdatedObjects) table.setData(colUpdated, 1);
    }
}

// Each call takes the first source off the list, which ends the loop; the sources live on without
// a part.
ZelConfig::Part::~Part() {
  while (Source *source = iv_collOfSources.getFirstElement()) source->setConfigPart(nullptr);
}
