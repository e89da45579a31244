/*
 * Ties rules to what they watch and to what they start. A trigger passes a variable change to the
 * correlations that read the variable and queues them with the structure, which evaluates them
 * later. Actions and their owners point at each other: the owner holds pointer and id for two
 * slots, the action lists its owners per slot. When an action goes, the owner keeps the id and is
 * entered with the structure as waiting, until restoreDependency() links it to an action of that
 * id.
 */
#include "engine/model/ZelTrigger.h"

#include "engine/model/ZelCorrelation.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

// Trigger.

ZelTrigger::ZelTrigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description)
    : iv_strId(id), iv_strDescription(description) {}

// Interns the description in the dictionary of the current structure, which must exist by then.
ZelTrigger::ZelTrigger(ZelImmStr::Handle *id, const char *description)
    : iv_strId(id), iv_strDescription(description, ZelStructure::current->dictionary()) {}

// The derived trigger cleans up its correlations while it can still reset their variables.
ZelTrigger::~ZelTrigger() = default;

// Correlations that do not read the variable hear nothing, and a variable without readers ends the
// call at once.
void ZelTrigger::variableChanged(ZelVariable::ChangeDescriptor *descriptor) {
  const VariableDependencies::Dependents *dependents = locateDependents(descriptor->iv_hVariable);
  if (dependents == nullptr) return;
  // A notification changes no dependency of the trigger.
  for (Correlation *correlation : *dependents) correlation->takeChange(*descriptor);
}

void ZelTrigger::addDependency(ZelImmStr::Handle *variable, Correlation *correlation) {
  iv_varDependencies.add(variable, correlation);
}

void ZelTrigger::removeDependency(ZelImmStr::Handle *variable, Correlation *correlation) {
  iv_varDependencies.remove(variable, correlation);
}

// The old correlation has to go first, because the collection is keyed by id. Adding the same
// object again neither deletes nor duplicates it, but still queues it unless fNoEvaluation is set.
void ZelTrigger::addOrReplaceCorrelation(Correlation *correlation, int fNoEvaluation) {
  if (Correlation *existing = locateCorrelation(correlation->getId().getHandle());
      existing != nullptr && existing != correlation)
    existing->getCorrelationFactory()->deleteCorrelation(existing);
  if (!iv_collOfCorrelations.contains(correlation)) iv_collOfCorrelations.add(correlation);
  if (fNoEvaluation == 0) ZelStructure::current->addForGlobalEvaluation(correlation);
}

ZelTrigger::Correlation *ZelTrigger::locateCorrelation(const char *id) const {
  ZelImmStr::Handle *handle = ZelStructure::current->dictionary().locateHandle(id);
  // Text without a handle in the dictionary cannot be the id of a correlation.
  return handle != nullptr ? locateCorrelation(handle) : nullptr;
}

ZelTrigger::Correlation *ZelTrigger::locateCorrelation(ZelImmStr::Handle *id) const {
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  return iv_collOfCorrelations.locateElementWithKey(id, cursor) ? cursor.element() : nullptr;
}

// Takes out this very object, not another of the same id, and leaves its deletion to the caller.
bool ZelTrigger::removeCorrelation(Correlation *correlation) {
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  if (!iv_collOfCorrelations.locateElementWithKey(correlation->getId().getHandle(), cursor) ||
      cursor.element() != correlation)
    return false;
  iv_collOfCorrelations.removeAt(cursor);
  return true;
}

void ZelTrigger::addForEvaluation(ZelResource *resource) {
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->addForEvaluation(resource);
}

// The call stands before the || so that every correlation is asked; the other way round, the first
// pending one would keep the rest from dropping the resource. True if at least one is still
// pending.
bool ZelTrigger::removeFromEvaluation(ZelResource *resource, bool deleted) {
  bool pending = false;
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    pending = cursor.element()->removeFromEvaluation(resource, deleted) || pending;
  return pending;
}

// Starts from the first element each time, so it ends only because the factory's deletion takes
// the correlation out of the collection.
void ZelTrigger::cleanup() {
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  while (cursor.setToFirst()) {
    Correlation *correlation = cursor.element();
    correlation->getCorrelationFactory()->deleteCorrelation(correlation);
  }
}

void ZelTrigger::queryCorrelationInfo(Correlation *correlation, ZelDataVector::OutMsg::Table &table) {
  table.setData(0xD011, iv_strId.getText());
  table.setData(0xD021, iv_strDescription.getText());
  table.setData(0xE011, correlation->getId().getText());
}

// One row per correlation, with a block for each required trigger. Without a resource, the columns
// for its id and variable are left out.
void ZelTrigger::queryCorrelations(ZelDataVector::OutMsg::Table &table, ZelResource *resource) {
  CollOfCorrelations::Cursor cursor(iv_collOfCorrelations);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    Correlation *correlation = cursor.element();
    table.addRow();
    queryCorrelationInfo(correlation, table);
    // The state model is written only where it differs from the two-state one.
    if (correlation->getStateModel() != Correlation::twoStateCorrelation)
      table.setData(0xE020, correlation->getStateModel());
    IString expression;
    table.setData(0xE041, correlation->buildExpression(expression).c_str());
    table.setData(0xE051, correlation->getActionId(1).getText());
    table.setData(0xE061, correlation->getActionId(0).getText());
    if (resource != nullptr) {
      table.setData(0x1011, resource->getId().getText());
      table.setData(0xE030, resource->getVariable(correlation->getVariable()));
    }
    Correlation::TriggerSet::Cursor required(correlation->getRequiredTriggers());
    for (required.setToFirst(); required.isValid(); required.setToNext()) {
      table.addBlock();
      table.setData(0xE071, required.element()->getId().getText());
    }
    // The cast picks one base: a correlation also waits for actions, and here the triggers it
    // lacks are asked for.
    ZelStructure::current->queryBrokenDependencies(static_cast<ZelDependentOn<ZelTrigger> *>(correlation), table);
  }
}

// Action.

ZelTrigger::Action::~Action() { breakDependencies(); }

// breakDependency() unregisters the owner from this very collection, so the loop takes the first
// one until none is left. An owner that names the action in both slots is listed twice and is
// handled once per slot.
void ZelTrigger::Action::breakDependencies(int slot) {
  if (iv_collOfActionOwners[slot].isEmpty()) return;
  ZelDynamicPtrColl<ZelPart::Structure, Owner>::RemoveCursor cursor(iv_collOfActionOwners[slot]);
  while (cursor.setToFirst() != 0) cursor.element()->breakDependency(slot);
}

void ZelTrigger::Action::breakDependencies() {
  breakDependencies(0);
  breakDependencies(1);
}

void ZelTrigger::Action::queryOwners(int slot, ZelDataVector::OutMsg::Table &table) {
  if (iv_collOfActionOwners[slot].isEmpty()) return;
  ZelDynamicPtrColl<ZelPart::Structure, Owner>::Cursor cursor(iv_collOfActionOwners[slot]);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    table.setData(0x12021, cursor.element()->getActionOwnerId().getText());
    // Slots count from 0 inside and from 1 in the table.
    table.setData(0x12030, static_cast<ZelDataVector::Word>(slot + 1));
  }
}

// Owner.

ZelTrigger::Action::Owner::~Owner() {
  // A slot is linked (pointer set), waiting (id without pointer) or empty. Linked slots are
  // unregistered here; waiting ones are only noted, since one call below clears them together.
  bool broken = false;
  for (int slot = 0; slot < 2; ++slot) {
    if (iv_pAction[slot] != nullptr)
      iv_pAction[slot]->unregisterOwner(slot, this);
    else
      broken = broken || !iv_strActionId[slot].isNull();
  }
  // At shutdown the structure may be gone already, and with it the list of waiting owners.
  if (broken && ZelStructure::current != nullptr) ZelStructure::current->removeBrokenDependencies(this);
}

// Only the id decides whether something changes: with the same id, a different action pointer is
// ignored. A null id empties the slot.
void ZelTrigger::Action::Owner::setAction(int slot, Action *action, ZelImmStr::Handle *id) {
  if (id == iv_strActionId[slot].getHandle()) return;
  ZelStructure &structure = *ZelStructure::current;
  const int other = 1 - slot;
  // One waiting entry serves both slots when they name the same id. If both wait for A and slot 0
  // changes to B, the entry for A must stay for slot 1; it goes when slot 1 changes too.
  if (iv_pAction[slot] != nullptr)
    iv_pAction[slot]->unregisterOwner(slot, this);
  else if (!iv_strActionId[slot].isNull() && iv_strActionId[other] != iv_strActionId[slot])
    structure.removeBrokenDependency(iv_strActionId[slot].getHandle(), this);
  iv_pAction[slot] = action;
  iv_strActionId[slot].setHandle(id);
  // The counterpart: a missing action is entered as waited for unless the other slot already names
  // the same id.
  if (action != nullptr)
    action->registerOwner(slot, this);
  else if (id != nullptr && iv_strActionId[other].getHandle() != id)
    structure.addBrokenDependency(id, this);
}

// Does nothing for a slot that is not linked. The id stays, so hasBrokenAction() becomes true and
// the slot can be linked again later.
void ZelTrigger::Action::Owner::breakDependency(int slot) {
  Action *action = iv_pAction[slot];
  if (action == nullptr) return;
  action->unregisterOwner(slot, this);
  iv_pAction[slot] = nullptr;
  ZelStructure::current->addBrokenDependency(iv_strActionId[slot].getHandle(), this);
}

void ZelTrigger::Action::Owner::breakDependency(Action *action) {
  for (int slot = 0; slot < 2; ++slot)
    if (iv_pAction[slot] == action) breakDependency(slot);
}

// Links the slots that name the action's id and are not linked to it yet. The waiting entry is
// removed once, after the loop, because it stands for both slots.
void ZelTrigger::Action::Owner::restoreDependency(Action *action) {
  for (int slot = 1; slot >= 0; --slot) {
    if (iv_strActionId[slot] != action->getActionId() || iv_pAction[slot] == action) continue;
    iv_pAction[slot] = action;
    action->registerOwner(slot, this);
  }
  ZelStructure::current->removeBrokenDependency(action->getActionId().getHandle(), this);
}
