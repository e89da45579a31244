/*
 * Keeps a role's orders, its agents and the triggers it requires, and passes trigger changes on to
 * the agents' resources. Orders are made through createOrder and take themselves out of the role
 * in their destructor, so the role has to outlive them. A required trigger is either present and
 * linked, or recorded in ZelStructure as a broken dependency under its id; breakDependency and
 * restoreDependency move it between these two states. ZelStructure::current must be set whenever
 * roles or orders are made or destroyed.
 */
#include "engine/model/ZelAgentRole.h"

#include <string>

#include "engine/model/ZelLogic.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

namespace {

ZelImmStr::Handle *acquireDisconnectVariable(ZelImmStr::Handle *roleId) {
  // For a role id of R1 the variable is agent/R1/disconnected. The acquisition belongs to the
  // role, which gives it back in its destructor.
  const std::string name = std::string("agent/") + ZelImmStr::getText(roleId).c_str() + "/disconnected";
  return ZelVariable::acquireHandle(name.c_str());
}

}  // namespace

// Role.

ZelAgent::Role::Role(ZelImmStr::Handle *roleId, int fShared, std::uint32_t disconnectOrderId)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      iv_strId(roleId),
      iv_fShared(fShared != 0 ? 1 : 0),
      iv_pCollOfOrders(new CollOfOrders),
      iv_hVarDisconnect(acquireDisconnectVariable(roleId)),
      iv_uDisconnectOrderId(disconnectOrderId) {}

ZelAgent::Role::~Role() {
  // Dependents are broken off first, while the role's orders, agents and triggers are still in
  // place.
  iv_roleDependencies.breakAll(this);
  // Each deleted order removes itself through removeOrder, so the loop starts again at the first
  // element until the set is empty. The set itself can be deleted only after that.
  CollOfOrders::Cursor orders(*iv_pCollOfOrders);
  while (orders.setToFirst()) Order::cv_pFactory->deleteConfigObject(orders.element());
  // The loop ends when the set is empty, so unlink has to lead to removeAgent.
  CollOfAgents::Cursor agents(iv_collOfAgents);
  while (agents.setToFirst()) agents.element()->unlink(this);
  // No agents are left by now, so no trigger is passed on here; what remains is to drop the
  // dependencies, the broken entries and the id references.
  cleanupRequiredTriggers();
  delete iv_pCollOfOrders;
  ZelVariable::releaseHandle(iv_hVarDisconnect);
  ZelStructure::current->removeRole(this);
}

ZelImmStr::Handle *ZelAgent::Role::getDisconnectOrderVarId() { return ZelLogic::TolvaConfigPointer::cv_hVariableId; }

ZelAgent::Order *ZelAgent::Role::createOrder(std::uint32_t orderId, std::uint32_t counterMask,
                                             ZelImmStr::Handle *description, ZelImmStr::Handle *lockRequestId) {
  if (Order *existing = locateOrder(orderId)) {
    // The order keeps its address, so pointers to it stay valid. Without an update source its
    // order and reset variables are released at once, and the caller has to add them again.
    if (ZelConfig::Source *update = ZelStructure::current->getUpdateConfigSource())
      existing->performConfigUpdate(update);
    else
      existing->setDefaultConfigState();
    existing->setCounterMask(counterMask);
    existing->setDescription(description);
    existing->setLockRequestId(lockRequestId);
    return existing;
  }
  auto *order = new Order(this, orderId, counterMask, description, lockRequestId);
  // The constructor does not enter the order into the role, so locateOrder finds it only from here
  // on. The set reads its key through getId, which needs the finished order.
  iv_pCollOfOrders->add(order);
  return order;
}

ZelAgent::Order *ZelAgent::Role::createOrder(std::uint32_t orderId, std::uint32_t counterMask,
                                             const char *description, const char *lockRequestId) {
  // An empty lock request id makes no lockable order.
  ZelImmStr text(description, ZelStructure::current->dictionary());
  ZelImmStr lock(lockRequestId != nullptr && *lockRequestId != '\0' ? lockRequestId : nullptr,
                 ZelStructure::current->dictionary());
  // The two local strings keep their handles valid until the other overload returns.
  return createOrder(orderId, counterMask, text.getHandle(), lock.getHandle());
}

ZelAgent::Order *ZelAgent::Role::locateOrder(std::uint32_t orderId) const {
  // The last hit is tried before the set is searched. A failed search leaves the remembered order
  // as it was.
  if (iv_pLastOrderFound != nullptr && iv_pLastOrderFound->getId() == orderId) return iv_pLastOrderFound;
  CollOfOrders::Cursor cursor(*iv_pCollOfOrders);
  if (!iv_pCollOfOrders->locateElementWithKey(orderId, cursor)) return nullptr;
  iv_pLastOrderFound = cursor.element();
  return iv_pLastOrderFound;
}

// Called from Order's destructor, while the id that keys the set can still be read. The order is
// taken out, not deleted.
void ZelAgent::Role::removeOrder(Order *order) {
  // Without this, locateOrder would read the id of a deleted order.
  if (iv_pLastOrderFound == order) iv_pLastOrderFound = nullptr;
  iv_pCollOfOrders->remove(order);
}

void ZelAgent::Role::addAgent(ZelAgent *agent) {
  if (!iv_collOfAgents.contains(agent)) iv_collOfAgents.add(agent);
}

void ZelAgent::Role::addRequiredTrigger(ZelImmStr::Handle *triggerId) {
  if (iv_collOfRequiredTriggerIds.contains(triggerId)) return;
  // The set holds bare handles, so it needs a reference of its own. Duplicates have already
  // returned, which leaves one reference per id for cleanupRequiredTriggers to release.
  ZelImmStr::incUsage(triggerId);
  iv_collOfRequiredTriggerIds.add(triggerId);
  ZelResource::Trigger *trigger = ZelStructure::current->locateTrigger(triggerId);
  if (trigger == nullptr) {
    // The structure keeps the role under the missing trigger's id, and restoreDependency completes
    // the link later.
    ZelStructure::current->addBrokenDependency(triggerId, static_cast<ZelDependentOn<ZelTrigger> *>(this));
    ++iv_uNumOfBrokenTriDependencies;
    return;
  }
  if (iv_collOfRequiredTriggers.contains(trigger)) return;
  // This reaches the resources already linked through the role's agents; linkRequiredTriggers
  // serves a single resource with the triggers present at that moment.
  linkTrigger(trigger);
  trigger->addDependency(iv_strId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  iv_collOfRequiredTriggers.add(trigger);
}

void ZelAgent::Role::addRequiredTrigger(const char *triggerId) {
  ZelImmStr interned(triggerId, ZelStructure::current->dictionary());
  addRequiredTrigger(interned.getHandle());
}

// Broken triggers are not in this set and are passed over; restoreDependency links them through
// the agents later.
void ZelAgent::Role::linkRequiredTriggers(ZelResource *resource) {
  CollOfTriggers::Cursor cursor(iv_collOfRequiredTriggers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->linkToResource(resource, nullptr);
}

void ZelAgent::Role::unlinkRequiredTriggers(ZelResource *resource) {
  CollOfTriggers::Cursor cursor(iv_collOfRequiredTriggers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    cursor.element()->unlinkFromResource(resource, nullptr);
}

// Agents get the role along with the trigger, so they can tell which of their role links is meant.
void ZelAgent::Role::passTrigger(ZelTrigger *trigger, bool link) {
  CollOfAgents::Cursor cursor(iv_collOfAgents);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    if (link)
      cursor.element()->linkTrigger(this, trigger);
    else
      cursor.element()->unlinkTrigger(this, trigger);
  }
}

void ZelAgent::Role::linkTrigger(ZelTrigger *trigger) { passTrigger(trigger, true); }

void ZelAgent::Role::unlinkTrigger(ZelTrigger *trigger) { passTrigger(trigger, false); }

void ZelAgent::Role::breakDependency(ZelTrigger *trigger) {
  // The downcast requires that the triggers handed to the role are ZelResource::Trigger objects.
  auto *required = static_cast<ZelResource::Trigger *>(trigger);
  // A trigger that is not linked ends here, so a second break neither counts twice nor adds
  // another broken entry.
  if (!iv_collOfRequiredTriggers.remove(trigger)) return;
  ++iv_uNumOfBrokenTriDependencies;
  unlinkTrigger(trigger);
  required->removeDependency(iv_strId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  // The id stays in iv_collOfRequiredTriggerIds: the role still requires the trigger and waits for
  // it under that id.
  ZelStructure::current->addBrokenDependency(trigger->getId().getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
}

// Reverses breakDependency and also completes an addRequiredTrigger that found no trigger. With
// one missing trigger the counter is 1 after addRequiredTrigger, 0 after the restore and 1 again
// after a later break.
void ZelAgent::Role::restoreDependency(ZelTrigger *trigger) {
  auto *required = static_cast<ZelResource::Trigger *>(trigger);
  if (!iv_collOfRequiredTriggers.contains(trigger)) iv_collOfRequiredTriggers.add(trigger);
  required->addDependency(iv_strId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  linkTrigger(trigger);
  // The counter falls only if an entry was taken out; a restore without one could otherwise wrap
  // the unsigned counter from 0 to 4294967295.
  if (ZelStructure::current->removeBrokenDependency(trigger->getId().getHandle(),
                                                    static_cast<ZelDependentOn<ZelTrigger> *>(this)) != 0)
    --iv_uNumOfBrokenTriDependencies;
}

void ZelAgent::Role::cleanupRequiredTriggers() {
  CollOfTriggers::Cursor cursor(iv_collOfRequiredTriggers);
  while (cursor.setToFirst()) {
    // The pointer is copied because the cursor's element is gone after removeAt. Removing it also
    // lets setToFirst move on to the next trigger.
    auto *trigger = static_cast<ZelResource::Trigger *>(cursor.element());
    iv_collOfRequiredTriggers.removeAt(cursor);
    unlinkTrigger(trigger);
    trigger->removeDependency(iv_strId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  }
  if (iv_uNumOfBrokenTriDependencies != 0) {
    // One call drops the role's entries under all ids, so the counter goes straight to 0.
    ZelStructure::current->removeBrokenDependencies(static_cast<ZelDependentOn<ZelTrigger> *>(this));
    iv_uNumOfBrokenTriDependencies = 0;
  }
  // The ids cover linked and broken triggers alike. They are released last, after the broken
  // entries recorded under them are gone.
  CollOfTriggerIds::Cursor ids(iv_collOfRequiredTriggerIds);
  while (ids.setToFirst()) {
    ZelImmStr::Handle *id = ids.element();
    iv_collOfRequiredTriggerIds.removeAt(ids);
    ZelImmStr::releaseHandle(id);
  }
}

void ZelAgent::Role::queryRole(ZelDataVector::OutMsg::Table &table) const {
  table.setData(0x6011, iv_strId);
  table.setData(0x6030, isShared() ? 0U : 1U);
  table.setData(0x6050, iv_uDisconnectOrderId);
}

void ZelAgent::Role::queryGlobalResources(ZelDataVector::OutMsg::Table &table) {
  CollOfAgents::Cursor cursor(iv_collOfAgents);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addRow();
    queryRole(table);
    // An agent without links for this role still leaves a row, with the role's cells and no
    // resource blocks.
    if (RoleLinks *links = cursor.element()->locateRoleLinks(this)) links->queryGlobalResources(table);
  }
}

void ZelAgent::Role::queryOrders(ZelDataVector::OutMsg::Table &table) const {
  CollOfOrders::Cursor cursor(*iv_pCollOfOrders);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    cursor.element()->queryOrder(table);
  }
}

void ZelAgent::Role::queryDetails(ZelDataVector::OutMsg::Table &table) const {
  CollOfOrders::Cursor cursor(*iv_pCollOfOrders);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addRow();
    // The role's cells are repeated in each row, so a row can be read alone. A role without orders
    // yields no row.
    queryRole(table);
    cursor.element()->queryOrder(table);
    // Order variables and reset variables become blocks with the same code, the order variables
    // first.
    cursor.element()->queryOrderVariables(table);
    cursor.element()->queryResetVariables(table);
  }
}

// Order.

void ZelAgent::Order::queryOrder(ZelDataVector::OutMsg::Table &table) const {
  table.setData(0x7010, iv_uId);
  table.setData(0x7020, iv_uCounterMask);
  table.setData(0x7031, iv_strDescription);
}

void ZelAgent::Order::queryVariables(const CollOfVariables &variables, ZelDataVector::OutMsg::Table &table) {
  CollOfVariables::Cursor cursor(variables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    table.setData(0x2011, static_cast<const char *>(nullptr), cursor.element());
  }
}

ZelAgent::Order::Order(Role *role, std::uint32_t orderId, std::uint32_t counterMask, ZelImmStr::Handle *description,
                       ZelImmStr::Handle *lockRequestId)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      iv_uId(orderId),
      iv_pRole(role),
      iv_uCounterMask(counterMask),
      iv_strDescription(description),
      iv_strLockRequestId(lockRequestId) {}

ZelAgent::Order::~Order() {
  // The sets hold bare handles, so their acquisitions must be given back here. A virtual call in a
  // destructor runs the class's own version, even if a derived class overrides it.
  setDefaultConfigState();
  iv_pRole->removeOrder(this);
}

void ZelAgent::Order::getConfigObjectId(IString &id) const {
  id = iv_pRole->getId().getText();
  id += "::";
  // Order id 0x41 of role R1 gives R1::A, since 0x41 is the code of A.
  id += static_cast<char>(iv_uId & 0xFF);
}

void ZelAgent::Order::setDefaultConfigState() {
  cleanupOrderVariables();
  cleanupResetVariables();
}

// Takes over the acquisition passed in. If a name is added twice, the second acquisition is
// released at once, so the single release in cleanup balances the count.
void ZelAgent::Order::addTo(CollOfVariables &variables, ZelImmStr::Handle *acquired) {
  if (acquired == nullptr) return;
  if (variables.contains(acquired))
    ZelVariable::releaseHandle(acquired);
  else
    variables.add(acquired);
}

void ZelAgent::Order::cleanup(CollOfVariables &variables) {
  CollOfVariables::Cursor cursor(variables);
  while (cursor.setToFirst()) {
    // The handle is copied and taken out before its release, so the set never holds a handle that
    // was given back.
    ZelImmStr::Handle *handle = cursor.element();
    variables.removeAt(cursor);
    ZelVariable::releaseHandle(handle);
  }
}
