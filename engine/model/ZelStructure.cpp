/*
 * Holds the registries of one model (resources, triggers, timers, time references, procedures,
 * events, roles, requests and more) and creates, finds, reports and deletes what is in them. A
 * create call first looks its id up: an object found is updated in place, so pointers to it stay
 * good, and otherwise a new one is added; for several kinds, dependents waiting for that id are
 * then restored. Overloads that take text intern it when they create, but only look it up when
 * they locate or destroy. Deleting an object relies on its destructor to call the matching remove
 * method here. One instance exists at a time, reached through ZelStructure::current, which must be
 * set before a lookup by text.
 */
#include "engine/model/ZelStructure.h"

#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelBridgeCallbacks.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelVariableHistoryMap.h"

namespace {

// Registry lookups: the object with the id, and the cursor left on it or its place.
template <class Set>
auto locateIn(const Set &set, ZelImmStr::Handle *id) -> typename Set::Elem {
  typename Set::Cursor cursor(set);
  return set.locateElementWithKey(id, cursor) ? cursor.element() : nullptr;
}

// Takes the element out of the set without deleting it. The search goes by key, so the identity
// check matters: if another object is registered under the same key, that one stays and the answer
// is false.
template <class Set, class Elem>
bool removeFrom(Set &set, Elem *elem) {
  typename Set::Cursor cursor(set);
  if (!set.locate(elem, cursor) || cursor.element() != elem) return false;
  set.removeAt(cursor);
  return true;
}

// Deletes the first element again and again; each element's destructor takes it out.
template <class Set, class Delete>
void deleteAll(Set &set, Delete deleteElem) {
  // The cursor goes back to the first element each round because the one it stood on is gone. The
  // loop ends only if deleteElem gets the element out of the set; a deletion that leaves it there
  // would repeat forever.
  typename Set::Cursor cursor(set);
  while (cursor.setToFirst()) deleteElem(cursor.element());
}

// Configuration objects are deleted by the factory that belongs to their kind and not by a plain
// delete, so that factory must still exist at this point.
void deleteConfigObject(ZelConfig::Object *object) { object->getConfigObjectFactory()->deleteConfigObject(object); }

// Accepts null, so a destroy method can pass the result of its lookup straight in: 1 means an
// object was deleted, 0 that there was none.
int destroyConfigObject(ZelConfig::Object *object) {
  if (object == nullptr) return 0;
  deleteConfigObject(object);
  return 1;
}

// The handle of an interned text, or null; looking a text up interns nothing.
ZelImmStr::Handle *lookUp(const char *text) { return ZelStructure::current->dictionary().locateHandle(text); }

}  // namespace

// The old instance goes before the new one is built. The constructor sets current itself and the
// destructor sets it to null, so the reverse order would leave current null with a live structure.
ZelStructure *ZelStructure::createInstance() {
  delete current;
  return new ZelStructure;
}

void ZelStructure::destroyInstance() { delete current; }

ZelStructure::ZelStructure() {
  // Published before the rest of the construction, so that code reaching the structure through
  // current, as lookUp does, finds this object, even though it is still partly built.
  current = this;
  ZelTimeRefOwner::current = this;
  ZelLogic::acquireHandles();
  // The structure is itself the dictionary of interned strings, which is why *this is passed
  // wherever a text is interned below. The factories get it for their names.
  ZelImmStr::Dictionary &names = *this;
  iv_pTriggerRelCon = std::make_unique<ZelRelationship::Condition::Trigger>();
  iv_pTriggerRelDep = std::make_unique<ZelRelationship::Dependency::Trigger>();
  iv_factories.emplace_back(new ZelResourceInstance::Factory(names));
  iv_factories.emplace_back(new ZelResource::Trigger::FactoryXX(names));
  iv_factories.emplace_back(new ZelResource::Trigger::Correlation::Factory(names));
  iv_factories.emplace_back(new ZelResource::TriggerLinks::ExplicitLink::Factory(names));
  iv_factories.emplace_back(new Procedure::Factory(names));
  iv_factories.emplace_back(new ZelVariable::HistoryMap::Factory(names));
  iv_factories.emplace_back(new ZelRelationship::Class::Factory(names));
  iv_factories.emplace_back(new ZelRelationship::Dependency::Factory(names));
  iv_factories.emplace_back(new ZelRelationship::Condition::Factory(names));
  iv_factories.emplace_back(new ZelRelationship::ForwardLink::Factory(names));
  iv_factories.emplace_back(new ZelAgent::Order::Factory(names));
  iv_factories.emplace_back(new ZelAgent::Role::Factory(names));
  iv_factories.emplace_back(new Propagation::Descriptor::Factory(names));
  iv_factories.emplace_back(new ZelResource::Timer::Factory(names));
  iv_factories.emplace_back(new Event::Factory(names));
  // An optional hook for adding group types. It runs after the built-in factories are in place,
  // and without one nothing is registered here.
  if (cv_pfnRegisterGroupTypes != nullptr) cv_pfnRegisterGroupTypes();
  iv_pCfgSourceForCurrentDynamicBinderRels = locateOrAddConfigSource("CurrentDynamicBinderRels");
  iv_pCfgSourceForUnboundDynamicBinderRels = locateOrAddConfigSource("UnboundDynamicBinderRels");
}

// The order counts. Objects owned by configuration sources go first, then the leftovers in the
// registries, and only then the factories and group types that have to carry out those deletions.
// The string handles and current come last, since destructors run on the way still use the
// structure.
ZelStructure::~ZelStructure() {
  // Cleared ahead of deleteConfiguration, so that code running during the teardown doesn't follow
  // these pointers to a source already gone.
  iv_pCfgSourceForCurrentDynamicBinderRels = nullptr;
  iv_pCfgSourceForUnboundDynamicBinderRels = nullptr;
  deleteConfiguration();
  cleanupRegistries();
  deleteAll(iv_collForVoteEvaluation, [](Evaluation *evaluation) { delete evaluation; });
  iv_pTriggerRelCon.reset();
  iv_pTriggerRelDep.reset();
  // Not before cleanupRegistries: deleteConfigObject asks the object's own factory to do the
  // deletion.
  iv_factories.clear();
  // A resource group has its group type as its factory, so the group types must outlast the
  // resources deleted above.
  deleteAll(iv_collOfResourceGroupFactories, [](ZelGroupType *groupType) { delete groupType; });
  deleteAll(iv_collOfTimeRefs, [](ZelTime::Ref *ref) { delete ref; });
  iv_pCurrentHistory = nullptr;
  // The history is taken out explicitly before it is deleted, because deleteAll needs a different
  // first element in its next round.
  deleteAll(iv_collOfHistories, [this](History *history) {
    removeHistory(history);
    delete history;
  });
  iv_strClusterName.setToNull();
  // Counterpart of acquireHandles in the constructor. It waits until the registries are empty and
  // runs while current is still set.
  ZelLogic::releaseHandles();
  // The time reference owner is a separate slot that may meanwhile name someone else, so it is
  // cleared only if it still names this structure.
  if (ZelTimeRefOwner::current == this) ZelTimeRefOwner::current = nullptr;
  current = nullptr;
}

// Objects that belong to no configuration source go with the structure too.
void ZelStructure::cleanupRegistries() {
  // The namespace is not changed during a walk: the callback merely notes an object, and the
  // deletion follows once the walk has returned. The count is read afresh each time, as deleting
  // one resource may take others with it. The loop depends on the deleted resource leaving the
  // namespace.
  while (iv_hnsResources.getNumberOfObjects() != 0) {
    ZelResource::HNS::Object *first = nullptr;
    iv_hnsResources.allObjectsDo(
        [](ZelResource::HNS::Object *object, void *data) {
          *static_cast<ZelResource::HNS::Object **>(data) = object;
          return 0;
        },
        &first, 0);
    deleteConfigObject(static_cast<ZelResource *>(first));
  }
  deleteAll(iv_collOfTriggers, deleteConfigObject);
  deleteAll(iv_collOfTimers, deleteConfigObject);
  deleteAll(iv_collOfProcedures, deleteConfigObject);
  deleteAll(iv_collOfVariableHistoryMaps, deleteConfigObject);
  deleteAll(iv_collOfEvents, deleteConfigObject);
  deleteAll(iv_collOfRelationshipClasses, deleteConfigObject);
  deleteAll(iv_collOfRoles, deleteConfigObject);
  // Here the descriptors are deleted and not the propagation itself. The loop relies on a
  // propagation leaving the set once it has lost them; destroyPropagation is the method that takes
  // one out and deletes it.
  deleteAll(iv_collOfRequestPropagations, [](Propagation *propagation) { propagation->deleteDescriptors(); });
  deleteAll(iv_collOfRequestSources, [](ZelAgent::Request::Source *source) { delete source; });
}

// Resources.

ZelResource *ZelStructure::createResource(ZelImmStr::Handle *id) { return createResource(id, nullptr); }

ZelResource *ZelStructure::createResource(const char *id) { return createResource(id, nullptr); }

// Three outcomes for an id. If it is unknown, a resource is made and added. If it is known with
// the same kind, the existing resource is updated and returned. If it is known with another kind,
// say a plain resource where a group type is now given, the old one is deleted and a new one takes
// its id. An empty id ends in null, as addResource refuses it.
ZelResource *ZelStructure::createResource(ZelImmStr::Handle *id, ZelGroupType *groupType) {
  // The id may live only in the resource that is replaced.
  const ZelImmStr kept(id);
  if (ZelResource *existing = locateResource(id)) {
    // The kind is told by the factory: a group type is the factory of its own groups, and without
    // one the factory of plain resource instances stands for the kind. Comparing the two pointers
    // therefore also tells groups of different types apart.
    const ZelConfig::Object::Factory *kind =
        groupType != nullptr ? groupType : static_cast<ZelConfig::Object::Factory *>(ZelResourceInstance::cv_pFactory);
    if (existing->getConfigObjectFactory() == kind) {
      existing->performConfigUpdate(getUpdateConfigSource());
      return existing;
    }
    // The links of agent proxies go with the old kind and are made again on the new one.
    ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_SaveAgentLinksInfo();
    // The old resource is being replaced and not given up, so disconnect orders are held back for
    // exactly the span of its deletion. The flag has to drop again before the new resource is set
    // up.
    iv_fAgentDisconnectOrdersSuppressed = true;
    existing->getResourceFactory()->deleteResource(existing);
    iv_fAgentDisconnectOrdersSuppressed = false;
  }
  ZelResource *created = groupType != nullptr ? groupType->createResourceGroup()
                                              : new ZelResourceInstance(getUpdateConfigSource());
  // From here on use resource and not created: addResource deletes what it is given when it
  // refuses the name, which leaves created dangling.
  ZelResource *resource = addResource(created, kept.getText());
  // Set up only after it has been added, when the resource has its id and can be found by it.
  if (resource != nullptr) resource->setup();
  // Runs for a new id as well as for a replaced one, and gets null when the name was refused.
  ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_RestoreAgentLinksInfo(resource);
  return resource;
}

// The local string keeps the interned id alive for the length of the call; the other text
// overloads that create something work the same way.
ZelResource *ZelStructure::createResource(const char *id, ZelGroupType *groupType) {
  ZelImmStr interned(id, *this);
  return createResource(interned.getHandle(), groupType);
}

// Takes ownership at once. A null or empty name, or one the namespace won't add, costs the
// resource its life and gives null, so the caller must not touch the pointer after a null result.
ZelResource *ZelStructure::addResource(ZelResource *resource, const char *name) {
  ZelResource::HNS::Object *existing = nullptr;
  if (name == nullptr || *name == '\0' || iv_hnsResources.add(name, resource, existing) == nullptr) {
    resource->getResourceFactory()->deleteResource(resource);
    return nullptr;
  }
  // Dependents that named this id while no such resource existed get the resource now. This needs
  // the id, which a newly created resource has only once it has been added under its name.
  iv_depResourceBroken.restore(resource, resource->getId().getHandle());
  return resource;
}

// For a resource that was built elsewhere and has its id already. Whatever holds the id is deleted
// whatever its kind, without the comparison and the saving of agent links that createResource
// does. On null the resource passed in has been deleted too.
ZelResource *ZelStructure::addOrReplaceResource(ZelResource *resource) {
  // A copy of its own, since the id is needed again after the old resource has been deleted and is
  // used as the name for the add.
  const ZelImmStr id = resource->getId();
  if (ZelResource *existing = locateResource(id.getHandle())) existing->getResourceFactory()->deleteResource(existing);
  if (addResource(resource, id.getText()) == nullptr) return nullptr;
  resource->setup();
  return resource;
}

void ZelStructure::destroyResource(ZelResource *resource) { resource->getResourceFactory()->deleteResource(resource); }

// The cast holds because the namespace is filled with ZelResource objects; adding another kind of
// object to it would break this and the other casts from HNS::Object.
ZelResource *ZelStructure::locateResource(const char *name) const {
  return static_cast<ZelResource *>(iv_hnsResources.locate(name));
}

// A null handle counts as not found, which createResource relies on when it gets no id.
ZelResource *ZelStructure::locateResource(ZelImmStr::Handle *id) const {
  return id != nullptr ? static_cast<ZelResource *>(iv_hnsResources.locate(id)) : nullptr;
}

// Renames by removing the resource and adding it under the new name, since the namespace is keyed
// by name. Gives 0 for a null name and for one in use, and the resource's own present name counts
// as in use.
int ZelStructure::renameResource(ZelResource *resource, const char *newName) {
  if (newName == nullptr || locateResource(newName) != nullptr) return 0;
  // The copy keeps the old text alive while the resource is taken out under it.
  const ZelImmStr oldId = resource->getId();
  if (iv_hnsResources.remove(oldId.getText()) == 0) return 0;
  ZelResource::HNS::Object *existing = nullptr;
  return iv_hnsResources.add(newName, resource, existing) != nullptr ? 1 : 0;
}

void ZelStructure::removeResourceFromHNS(const char *name) { iv_hnsResources.remove(name); }

int ZelStructure::allResourcesDo(ZelResource::HNS::IterateObjectsFunc callback, void *data) {
  return iv_hnsResources.allObjectsDo(callback, data, 0);
}

unsigned ZelStructure::findResourcesByName(ZelResource::HNS::ResultSet &set, const char *pattern, int fAdd) const {
  return iv_hnsResources.find(set, pattern, fAdd);
}

unsigned ZelStructure::selectAllResources(ZelResource::HNS::ResultSet &set) const {
  return iv_hnsResources.addAllObjects(set);
}

void ZelStructure::dumpResources(std::ostream &os) const {
  iv_hnsResources.dump(os, [](ZelResource::HNS::Object *object, std::ostream &out) {
    static_cast<ZelResource *>(object)->dumpVariables(out);
  });
}

// Triggers.

ZelResource::Trigger *ZelStructure::createTrigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description) {
  // A failed lookup leaves the cursor at the place where the id belongs, and addAt uses that place
  // without a second search. Nothing may change the set between the two calls; the other create
  // methods that use addAt follow the same rule.
  typename decltype(iv_collOfTriggers)::Cursor cursor(iv_collOfTriggers);
  if (iv_collOfTriggers.locateElementWithKey(id, cursor)) {
    ZelResource::Trigger *trigger = cursor.element();
    // Makes the existing trigger part of the configuration now being loaded, so it is kept and not
    // built anew.
    trigger->performConfigUpdate(getUpdateConfigSource());
    trigger->setDescription(description);
    return trigger;
  }
  auto *trigger = new ZelResource::Trigger(id, description);
  iv_collOfTriggers.addAt(trigger, cursor);
  // Done after the add, so that dependents which react by looking the trigger up will find it.
  iv_depTriggerBroken.restore(trigger, id);
  return trigger;
}

ZelResource::Trigger *ZelStructure::createTrigger(const char *id, const char *description) {
  ZelImmStr interned(id, *this);
  ZelImmStr text(description, *this);
  return createTrigger(interned.getHandle(), text.getHandle());
}

ZelResource::Trigger *ZelStructure::locateTrigger(ZelImmStr::Handle *id) const { return locateIn(iv_collOfTriggers, id); }

// A text the dictionary doesn't know cannot be the id of a registered trigger, so the lookup ends
// in null without interning anything. The other locate methods taking text rest on the same
// reasoning.
ZelResource::Trigger *ZelStructure::locateTrigger(const char *id) const {
  return locateTrigger(lookUp(id));
}

int ZelStructure::destroyTrigger(const char *id) { return destroyConfigObject(locateTrigger(id)); }

// Leaves the trigger alive: this is the step for a trigger that is going away. To get rid of one
// from outside, use destroyTrigger.
bool ZelStructure::removeTrigger(ZelResource::Trigger *trigger) { return removeFrom(iv_collOfTriggers, trigger); }

// Timers.

ZelResource::Timer *ZelStructure::createTimer(ZelImmStr::Handle *id, ZelImmStr::Handle *description,
                                              ZelImmStr::Handle *delay, ZelImmStr::Handle *stopDate,
                                              ZelImmStr::Handle *stopTime, ZelImmStr::Handle *timeRef,
                                              ZelImmStr::Handle *variableResourceId, std::uint32_t modifiers,
                                              ZelTrigger::Action *action, ZelImmStr::Handle *actionId,
                                              ZelResource *variableResource) {
  typename decltype(iv_collOfTimers)::Cursor cursor(iv_collOfTimers);
  if (iv_collOfTimers.locateElementWithKey(id, cursor)) {
    // An existing timer gets every argument but the id through setters. A new timer parameter
    // therefore has to be added twice, here and in the constructor call below, or an update would
    // silently keep the old value.
    ZelResource::Timer *timer = cursor.element();
    timer->performConfigUpdate(getUpdateConfigSource());
    timer->setDescription(description);
    timer->setModifiers(modifiers);
    timer->setVariables(delay, stopDate, stopTime, timeRef, variableResourceId, variableResource);
    timer->setAction(action, actionId);
    return timer;
  }
  auto *timer = new ZelResource::Timer(id, description, delay, stopDate, stopTime, timeRef, variableResourceId,
                                       modifiers, action, actionId, variableResource);
  iv_collOfTimers.addAt(timer, cursor);
  return timer;
}

ZelResource::Timer *ZelStructure::locateTimer(ZelImmStr::Handle *id) const { return locateIn(iv_collOfTimers, id); }

ZelResource::Timer *ZelStructure::locateTimer(const char *id) const {
  return locateTimer(lookUp(id));
}

int ZelStructure::destroyTimer(const char *id) { return destroyConfigObject(locateTimer(id)); }

bool ZelStructure::removeTimer(ZelResource::Timer *timer) { return removeFrom(iv_collOfTimers, timer); }

// Time references.

ZelTime::Ref *ZelStructure::createTimeRef(ZelImmStr::Handle *id, ZelImmStr::Handle *description,
                                          std::uint32_t offset) {
  // Time references take no part in configuration updates: performConfigUpdate is not called on
  // them, and they are deleted directly and not through a factory.
  typename decltype(iv_collOfTimeRefs)::Cursor cursor(iv_collOfTimeRefs);
  if (iv_collOfTimeRefs.locateElementWithKey(id, cursor)) {
    ZelTime::Ref *ref = cursor.element();
    ref->setDescription(description);
    ref->setOffsetFromGMT(offset);
    return ref;
  }
  auto *ref = new ZelTime::Ref(id, description, offset);
  iv_collOfTimeRefs.addAt(ref, cursor);
  return ref;
}

ZelTime::Ref *ZelStructure::createTimeRef(const char *id, const char *description, std::uint32_t offset) {
  ZelImmStr interned(id, *this);
  ZelImmStr text(description, *this);
  return createTimeRef(interned.getHandle(), text.getHandle(), offset);
}

// Registers a reference built elsewhere and takes over its id from the one registered before, if
// any. Passing the registered reference itself is recognised, and it is not deleted.
ZelTime::Ref *ZelStructure::addOrReplaceTimeRef(ZelTime::Ref *ref) {
  if (ZelTime::Ref *existing = locateTimeRef(ref->getId().getHandle()); existing != nullptr && existing != ref) {
    // Comes before the delete because it reads the old offset. With 60 in the old reference and
    // 120 in the new one, the call is adjustTimeouts(id, 60, 120); equal offsets need no
    // adjustment.
    if (existing->getOffsetFromGMT() != ref->getOffsetFromGMT())
      adjustTimeouts(ref->getId().getHandle(), existing->getOffsetFromGMT(), ref->getOffsetFromGMT());
    // The destructor takes the old reference out of the set, which frees the id for the add below.
    delete existing;
  }
  iv_collOfTimeRefs.add(ref);
  return ref;
}

ZelTime::Ref *ZelStructure::locateTimeRef(ZelImmStr::Handle *id) const { return locateIn(iv_collOfTimeRefs, id); }

ZelTime::Ref *ZelStructure::locateTimeRef(const char *id) const {
  return locateTimeRef(lookUp(id));
}

// Time references have no configuration factory to go through, hence the plain delete in place of
// destroyConfigObject.
int ZelStructure::destroyTimeRef(const char *id) {
  ZelTime::Ref *ref = locateTimeRef(id);
  if (ref == nullptr) return 0;
  delete ref;
  return 1;
}

bool ZelStructure::removeTimeRef(ZelTime::Ref *ref) { return removeFrom(iv_collOfTimeRefs, ref); }

// Variable history maps.

ZelVariable::HistoryMap *ZelStructure::createVariableHistoryMap(ZelImmStr::Handle *id) {
  typename decltype(iv_collOfVariableHistoryMaps)::Cursor cursor(iv_collOfVariableHistoryMaps);
  if (iv_collOfVariableHistoryMaps.locateElementWithKey(id, cursor)) {
    ZelVariable::HistoryMap *map = cursor.element();
    // The id is all there is to set on a map from here, so the configuration update is the whole
    // change to an existing one.
    map->performConfigUpdate(getUpdateConfigSource());
    return map;
  }
  auto *map = new ZelVariable::HistoryMap(id);
  iv_collOfVariableHistoryMaps.addAt(map, cursor);
  return map;
}

ZelVariable::HistoryMap *ZelStructure::createVariableHistoryMap(const char *id) {
  ZelImmStr interned(id, *this);
  return createVariableHistoryMap(interned.getHandle());
}

ZelVariable::HistoryMap *ZelStructure::locateVariableHistoryMap(ZelImmStr::Handle *id) const {
  return locateIn(iv_collOfVariableHistoryMaps, id);
}

ZelVariable::HistoryMap *ZelStructure::locateVariableHistoryMap(const char *id) const {
  return locateVariableHistoryMap(lookUp(id));
}

bool ZelStructure::removeVariableHistoryMap(ZelVariable::HistoryMap *map) {
  return removeFrom(iv_collOfVariableHistoryMaps, map);
}

// Global procedures.

int ZelStructure::addProcedure(Procedure *procedure, std::uint32_t rank) {
  // Gives 0 and changes nothing, not even the rank, if this very procedure is registered under its
  // action id. One without an action id has not been registered yet, and another procedure under
  // the same id does not stop the call: it is replaced below.
  if (procedure->getActionId().getHandle() != nullptr &&
      locateProcedure(procedure->getActionId().getHandle()) == procedure)
    return 0;
  procedure->setGlobal(*this);
  // Interns the procedure's own id in this dictionary and makes it the action id. That must
  // precede addOrReplaceProcedure, which takes its key from the action id.
  ZelImmStr id(procedure->getId().c_str(), *this);
  procedure->setActionId(id.getHandle());
  procedure->setEvaluationRank(rank);
  addOrReplaceProcedure(procedure);
  procedure->performConfigUpdate(getUpdateConfigSource());
  return 1;
}

// Needs the action id set. A different procedure under that id is deleted first, since the id is
// the key; the same one is left alone.
void ZelStructure::addOrReplaceProcedure(Procedure *procedure) {
  ZelImmStr::Handle *id = procedure->getActionId().getHandle();
  if (Procedure *existing = locateProcedure(id); existing != nullptr && existing != procedure)
    deleteConfigObject(existing);
  iv_collOfProcedures.add(procedure);
  // Trigger actions that referred to this id while no procedure had it are joined to it now.
  iv_depTriggerActionBroken.restore(procedure, id);
}

ZelStructure::Procedure *ZelStructure::locateProcedure(ZelImmStr::Handle *id) const {
  return locateIn(iv_collOfProcedures, id);
}

ZelStructure::Procedure *ZelStructure::locateProcedure(const char *id) const {
  return locateProcedure(lookUp(id));
}

int ZelStructure::destroyProcedure(const char *id) { return destroyConfigObject(locateProcedure(id)); }

bool ZelStructure::removeProcedure(Procedure *procedure) { return removeFrom(iv_collOfProcedures, procedure); }

// Events.

int ZelStructure::EventCollKeyOps::compare(const Key &key, const Elem &elem) {
  // Family decides first, and type only between equal families. The larger key gives -1: family 2
  // against family 1 gives -1, and 1/3 against 1/5 gives 1. The unsigned numbers are compared and
  // not subtracted, since 1 - 2 would wrap to a large value.
  const Key &other = elem->getKey();
  if (key.iv_uFamily != other.iv_uFamily) return key.iv_uFamily > other.iv_uFamily ? -1 : 1;
  if (key.iv_uType != other.iv_uType) return key.iv_uType > other.iv_uType ? -1 : 1;
  return 0;
}

// Events are known by the pair of family and type and have no text id, so nothing is interned here
// and both numbers must match for an event to be reused.
ZelStructure::Event *ZelStructure::createEvent(std::uint32_t family, std::uint32_t type) {
  const Event::Key key{family, type};
  typename decltype(iv_collOfEvents)::Cursor cursor(iv_collOfEvents);
  if (iv_collOfEvents.locateElementWithKey(key, cursor)) {
    Event *event = cursor.element();
    event->performConfigUpdate(getUpdateConfigSource());
    return event;
  }
  auto *event = new Event(key);
  iv_collOfEvents.addAt(event, cursor);
  return event;
}

ZelStructure::Event *ZelStructure::locateEvent(std::uint32_t family, std::uint32_t type) const {
  typename decltype(iv_collOfEvents)::Cursor cursor(iv_collOfEvents);
  return iv_collOfEvents.locateElementWithKey(Event::Key{family, type}, cursor) ? cursor.element() : nullptr;
}

bool ZelStructure::removeEvent(Event *event) { return removeFrom(iv_collOfEvents, event); }

void ZelStructure::queryEvents(ZelDataVector::OutMsg::Table &table) const {
  typename decltype(iv_collOfEvents)::Cursor cursor(iv_collOfEvents);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(table);
}

// Queries.

void ZelStructure::queryTimeRefs(ZelDataVector::OutMsg::Table &table) const {
  typename decltype(iv_collOfTimeRefs)::Cursor cursor(iv_collOfTimeRefs);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(&table);
}

void ZelStructure::queryVariableHistoryMaps(ZelDataVector::OutMsg::Table &table) const {
  typename decltype(iv_collOfVariableHistoryMaps)::Cursor cursor(iv_collOfVariableHistoryMaps);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(table);
}

void ZelStructure::queryGlobalProcedureUsage(ZelDataVector::OutMsg::Table &table) const {
  typename decltype(iv_collOfProcedures)::Cursor cursor(iv_collOfProcedures);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryUsage(table);
}

void ZelStructure::queryGlobalProcedureDump(ZelDataVector::OutMsg::Table &table,
                                            ZelDataVector::ReportContext *context) const {
  typename decltype(iv_collOfProcedures)::Cursor cursor(iv_collOfProcedures);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryDump(table, context);
}

// Covers registered triggers. The one for relationship conditions is held apart from this set and
// has its own query, queryRelationshipConditions.
void ZelStructure::queryTriggersAndCorrelations(ZelDataVector::OutMsg::Table &table) const {
  typename decltype(iv_collOfTriggers)::Cursor cursor(iv_collOfTriggers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryCorrelations(table, nullptr);
}

namespace {

// For walks that only read: fn must not take the current element out of the set, because the
// cursor steps on from it afterwards. Use deleteAll for removal.
template <class Set, class Fn>
void forEachIn(const Set &set, Fn fn) {
  typename Set::Cursor cursor(set);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fn(cursor.element());
}

}  // namespace

void ZelStructure::queryRequests(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRequestSources, [&](ZelAgent::Request::Source *source) { source->queryRequests(table); });
}

void ZelStructure::queryQualifiedRequests(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRequestSources, [&](ZelAgent::Request::Source *source) { source->queryQualifiedRequests(table); });
}

void ZelStructure::queryRequestPropagation(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRequestSources, [&](ZelAgent::Request::Source *source) { source->queryRequestPropagation(table); });
}

void ZelStructure::queryQualifiedRequestPropagation(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRequestSources,
            [&](ZelAgent::Request::Source *source) { source->queryQualifiedRequestPropagation(table); });
}

void ZelStructure::queryRoles(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRoles, [&](ZelAgent::Role *role) {
    // The row is opened here and the role fills it in. The queries below that add no row leave
    // that to the role.
    table.addRow();
    role->queryRole(table);
  });
}

void ZelStructure::queryRolesAndOrders(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRoles, [&](ZelAgent::Role *role) {
    table.addRow();
    // The role's data goes first, into the row just opened, and its orders follow.
    role->queryRole(table);
    role->queryOrders(table);
  });
}

// Adds a single row of totals. The request count comes from a static function of the request class
// and is not worked out from the sources registered here.
void ZelStructure::queryStats(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(0x14020, getNumberOfResources());
  table.setData(0x14030, ZelAgent::Request::getNumOfRequests());
  table.setData(0x14040, getNumOfGroupRequests());
}

void ZelStructure::queryRelationshipConditions(ZelDataVector::OutMsg::Table &table) {
  getRelConTrigger().queryCorrelations(table, nullptr);
}

void ZelStructure::queryRolesAndResources(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRoles, [&](ZelAgent::Role *role) { role->queryGlobalResources(table); });
}

void ZelStructure::queryRolesAndOrderDetails(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRoles, [&](ZelAgent::Role *role) { role->queryDetails(table); });
}

void ZelStructure::queryRequestPropagationDescriptors(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRequestPropagations, [&](Propagation *propagation) {
    // One row per propagation, starting with the request id and source order id that form its key;
    // the descriptors then add their data to the table.
    table.addRow();
    table.setData(0x4011, propagation->key().iv_strRequestId);
    table.setData(0x4040, propagation->getSourceOrderId());
    propagation->queryDescriptors(table);
  });
}

void ZelStructure::queryRelationshipClasses(ZelDataVector::OutMsg::Table &table) const {
  forEachIn(iv_collOfRelationshipClasses, [&](ZelRelationship::Class *relationshipClass) { relationshipClass->query(table); });
}

// Finds the schedule through the resource's forward scheduling relationship and gives the id of
// its first link. Returns 0 and leaves schedule untouched if the resource, the relationship or the
// link is missing.
int ZelStructure::locateSchedule(const char *resourceName, IString &schedule) const {
  const ZelResource *resource = locateResource(resourceName);
  if (resource == nullptr) return 0;
  const ZelRelationship *relationship =
      resource->locateRelationship(ZelRelationship::FORWARD, ZelLogic::Relationship::IsScheduling::cv_hId);
  // The disabled form is tried only when there is no active relationship at all; an active one
  // without links does not lead here, but ends in 0 below.
  if (relationship == nullptr)
    relationship = resource->locateRelationship(ZelRelationship::FORWARD,
                                                ZelLogic::Relationship::IsScheduling::Disabled::cv_hId);
  const ZelRelationship::Link *first = relationship != nullptr ? relationship->locateFirstLink() : nullptr;
  if (first == nullptr) return 0;
  schedule = first->getId().getText();
  return 1;
}

void ZelStructure::queryClusterName(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(0x17011, iv_strClusterName.getText());
}

// Group types.

bool ZelStructure::removeResourceGroupFactory(ZelGroupType *groupType) {
  return removeFrom(iv_collOfResourceGroupFactories, groupType);
}

ZelGroupType *ZelStructure::locateResourceGroupFactory(ZelImmStr::Handle *typeName) const {
  return locateIn(iv_collOfResourceGroupFactories, typeName);
}

ZelGroupType *ZelStructure::locateResourceGroupFactory(const char *typeName) const {
  return locateResourceGroupFactory(lookUp(typeName));
}

// Roles.

ZelAgent::Role *ZelStructure::createRole(ZelImmStr::Handle *id, int fShared, std::uint32_t disconnectOrderId) {
  typename decltype(iv_collOfRoles)::Cursor cursor(iv_collOfRoles);
  if (iv_collOfRoles.locateElementWithKey(id, cursor)) {
    ZelAgent::Role *role = cursor.element();
    // A role tells the two situations apart: during a configuration update it joins the update's
    // source, and outside of one it goes back to the default state. The other create methods here
    // pass the source on without testing it.
    if (ZelConfig::Source *update = getUpdateConfigSource())
      role->performConfigUpdate(update);
    else
      role->setDefaultConfigState();
    role->setShared(fShared);
    role->setDisconnectOrderId(disconnectOrderId);
    return role;
  }
  auto *role = new ZelAgent::Role(id, fShared, disconnectOrderId);
  iv_collOfRoles.addAt(role, cursor);
  // A role just created may already be named by others that were read earlier; they are joined to
  // it here. An existing role needs no such step.
  iv_depAgentRoleBroken.restore(role, id);
  return role;
}

ZelAgent::Role *ZelStructure::createRole(const char *id, int fShared, std::uint32_t disconnectOrderId) {
  ZelImmStr interned(id, *this);
  return createRole(interned.getHandle(), fShared, disconnectOrderId);
}

// Remembers the last role found, so that repeated calls for one role skip the search. Comparing
// handles is enough, since equal texts of one dictionary share a handle. Only a hit is stored; a
// miss leaves the remembered role as it was.
ZelAgent::Role *ZelStructure::locateRole(ZelImmStr::Handle *id) const {
  if (iv_pLastRoleFound != nullptr && iv_pLastRoleFound->getId().getHandle() == id) return iv_pLastRoleFound;
  ZelAgent::Role *role = locateIn(iv_collOfRoles, id);
  if (role != nullptr) iv_pLastRoleFound = role;
  return role;
}

ZelAgent::Role *ZelStructure::locateRole(const char *id) const { return locateRole(lookUp(id)); }

int ZelStructure::destroyRole(const char *id) { return destroyConfigObject(locateRole(id)); }

bool ZelStructure::removeRole(ZelAgent::Role *role) {
  // The remembered pointer must go before the role does, or the next locateRole would read a
  // deleted object. It is cleared even if the set turns out not to hold the role.
  if (iv_pLastRoleFound == role) iv_pLastRoleFound = nullptr;
  return removeFrom(iv_collOfRoles, role);
}

// Request sources.

ZelAgent::Request::Source *ZelStructure::locateOrAddRequestSource(ZelImmStr::Handle *id, int fLocateOnly) {
  typename decltype(iv_collOfRequestSources)::Cursor cursor(iv_collOfRequestSources);
  if (iv_collOfRequestSources.locateElementWithKey(id, cursor)) return cursor.element();
  // A null id creates nothing, even when adding is allowed.
  if (fLocateOnly != 0 || id == nullptr) return nullptr;
  auto *source = new ZelAgent::Request::Source(id);
  iv_collOfRequestSources.addAt(source, cursor);
  return source;
}

// The two cases differ in how the text is treated: a mere lookup must not leave a new string in
// the dictionary, while adding needs it interned.
ZelAgent::Request::Source *ZelStructure::locateOrAddRequestSource(const char *id, int fLocateOnly) {
  if (fLocateOnly != 0) return locateOrAddRequestSource(lookUp(id), 1);
  ZelImmStr interned(id, *this);
  return locateOrAddRequestSource(interned.getHandle(), 0);
}

bool ZelStructure::removeRequestSource(ZelAgent::Request::Source *source) {
  return removeFrom(iv_collOfRequestSources, source);
}

// Request propagations.

ZelStructure::Propagation *ZelStructure::locatePropagation(ZelImmStr::Handle *requestId,
                                                           std::uint32_t orderId) const {
  // The key joins request id and order id, so one request can have separate propagations for
  // different orders.
  typename decltype(iv_collOfRequestPropagations)::Cursor cursor(iv_collOfRequestPropagations);
  return iv_collOfRequestPropagations.locateElementWithKey(Propagation::Key{ZelImmStr(requestId), orderId}, cursor)
             ? cursor.element()
             : nullptr;
}

ZelStructure::Propagation *ZelStructure::locateOrAddPropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId) {
  if (Propagation *existing = locatePropagation(requestId, orderId)) return existing;
  auto *propagation = new Propagation(Propagation::Key{ZelImmStr(requestId), orderId});
  // A plain add with its own search, because the cursor of the lookup ended with
  // locatePropagation. The registry holds the object until destroyPropagation.
  iv_collOfRequestPropagations.add(propagation);
  return propagation;
}

ZelStructure::Propagation::Descriptor *ZelStructure::createPropagation(ZelImmStr::Handle *requestId,
                                                                       std::uint32_t orderId,
                                                                       ZelImmStr::Handle *relationshipId,
                                                                       ZelRelationship::DIRECTION direction,
                                                                       int fIncludingSubRels,
                                                                       std::uint32_t targetOrderId) {
  // The descriptors of one request and order share a propagation, made when the first of them is
  // created. A descriptor's relationship, direction and sub-relationship flag are what
  // destroyPropagation later names it by.
  return locateOrAddPropagation(requestId, orderId)
      ->createDescriptor(relationshipId, direction, fIncludingSubRels, targetOrderId);
}

ZelStructure::Propagation::Descriptor *ZelStructure::createPropagation(const char *requestId, std::uint32_t orderId,
                                                                       const char *relationshipId,
                                                                       ZelRelationship::DIRECTION direction,
                                                                       int fIncludingSubRels,
                                                                       std::uint32_t targetOrderId) {
  ZelImmStr request(requestId, *this);
  ZelImmStr relationship(relationshipId, *this);
  return createPropagation(request.getHandle(), orderId, relationship.getHandle(), direction, fIncludingSubRels,
                           targetOrderId);
}

// Removes a single descriptor, not the whole propagation, and returns what removeDescriptor
// reports, or 0 if the request and order have no propagation.
int ZelStructure::destroyPropagation(ZelImmStr::Handle *requestId, std::uint32_t orderId,
                                     ZelImmStr::Handle *relationshipId, ZelRelationship::DIRECTION direction,
                                     int fIncludingSubRels) {
  Propagation *propagation = locatePropagation(requestId, orderId);
  return propagation != nullptr ? propagation->removeDescriptor(relationshipId, direction, fIncludingSubRels) : 0;
}

int ZelStructure::destroyPropagation(const char *requestId, std::uint32_t orderId, const char *relationshipId,
                                     ZelRelationship::DIRECTION direction, int fIncludingSubRels) {
  ZelImmStr::Handle *request = lookUp(requestId);
  ZelImmStr::Handle *relationship = lookUp(relationshipId);
  // If either text was never interned, no descriptor can have been created with it, so there is
  // nothing to remove.
  if (request == nullptr || relationship == nullptr) return 0;
  return destroyPropagation(request, orderId, relationship, direction, fIncludingSubRels);
}

void ZelStructure::destroyPropagation(Propagation *propagation) {
  // Out of the set first: the search reads the object's key, which is gone after the delete.
  removeFrom(iv_collOfRequestPropagations, propagation);
  delete propagation;
}

// Finds the propagation by the vote's own request id and order id. A vote without one is simply
// not passed on, which is a normal case and not an error.
void ZelStructure::propagateVote(ZelAgent::Request::Vote *vote, ZelResource *resource, int flag) {
  if (Propagation *propagation = locatePropagation(vote->getRequest()->getId().getHandle(), vote->getOrderId()))
    propagation->propagateVote(vote, resource, flag);
}

// The same lookup as in propagateVote, but the vote goes on across a given relationship to the
// given partner.
void ZelStructure::propagateWinningVote(ZelResource *partner, ZelAgent::Request::Vote *vote,
                                        ZelRelationship *relationship, int flag) {
  if (Propagation *propagation = locatePropagation(vote->getRequest()->getId().getHandle(), vote->getOrderId()))
    propagation->propagateWinningVote(vote, partner, relationship, flag);
}

// Relationship classes.

ZelRelationship::Class *ZelStructure::createRelationshipClass(ZelImmStr::Handle *id) {
  typename decltype(iv_collOfRelationshipClasses)::Cursor cursor(iv_collOfRelationshipClasses);
  if (iv_collOfRelationshipClasses.locateElementWithKey(id, cursor)) {
    ZelRelationship::Class *existing = cursor.element();
    // The class object stays the same, so relationships that point to it are not disturbed by a
    // reload.
    existing->performConfigUpdate(getUpdateConfigSource());
    return existing;
  }
  auto *created = new ZelRelationship::Class(id);
  iv_collOfRelationshipClasses.addAt(created, cursor);
  return created;
}

ZelRelationship::Class *ZelStructure::createRelationshipClass(const char *id) {
  ZelImmStr interned(id, *this);
  return createRelationshipClass(interned.getHandle());
}

ZelRelationship::Class *ZelStructure::locateRelationshipClass(ZelImmStr::Handle *id) const {
  return locateIn(iv_collOfRelationshipClasses, id);
}

ZelRelationship::Class *ZelStructure::locateRelationshipClass(const char *id) const {
  return locateRelationshipClass(lookUp(id));
}

bool ZelStructure::removeRelationshipClass(ZelRelationship::Class *relationshipClass) {
  return removeFrom(iv_collOfRelationshipClasses, relationshipClass);
}

void ZelStructure::checkForRelationshipLoops() {
  typename decltype(iv_collOfRelationshipClasses)::Cursor cursor(iv_collOfRelationshipClasses);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->checkForRelationshipLoops();
  // Cleared after the walk, when every registered class has been checked, so the flag still reads
  // as pending while the checks run.
  iv_fCheckForRelationshipLoopsPending = false;
}

// Broken dependencies.

void ZelStructure::queryBrokenDependencies(ZelDependentOn<ZelTrigger> *dependent,
                                           ZelDataVector::OutMsg::Table &table) const {
  // Reports the names of missing triggers that this dependent still waits for, one block per name.
  // Only the trigger table is read here, not those for resources, roles or procedures.
  iv_depTriggerBroken.iterateDependencies(
      [](ZelImmStr::Handle *name, void *data) {
        // The callback captures nothing, so the table reaches it through the untyped data pointer;
        // the type here must match the &table passed at the end of the call.
        auto *out = static_cast<ZelDataVector::OutMsg::Table *>(data);
        out->addBlock();
        out->setData(0xe071, ZelImmStr::getText(name));
        out->setData(0xe080, 1);
        return 1;
      },
      dependent, &table);
}

// Gives the start time of the current work item, so that calls within one item agree on the time.
// Without a context, or with one that has no start time, each call reads the clock anew.
ZelTime::Stamp ZelStructure::getWorkItemStartTime() const {
  ZelTime::Stamp start;
  if (iv_pCurrentContext != nullptr) start = iv_pCurrentContext->getStartTime();
  // Date and time must both be 0 to count as unset: a stamp with a date and time 0 is a real time
  // and is kept.
  if (start.getDate() == 0 && start.getTime() == 0) start.setToCurrentGMT();
  return start;
}

// Can be called outside a work item as well; the handler passed on is then null.
void ZelStructure::trace(const char *text) const {
  tolva_daemon_karve_trace(iv_pCurrentContext != nullptr ? iv_pCurrentContext->getTraceHandler() : nullptr, text);
}
