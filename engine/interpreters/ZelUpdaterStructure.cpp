// The structure definition instructions of the updater: resources, agent links,
// relationships with their classes, dependencies and conditions, roles with their orders,
// request propagations and trigger links.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelRelationshipClass.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;

namespace {

using Direction = ZelRelationship::DIRECTION;

// Zero is forward and each other value is backward. A word that carries extra flag bits must have
// them masked off first, as the relationship class methods do: 2 taken as it stands would give
// BACKWARD, while 2 & ~2 = 0 gives FORWARD.
Direction directionOf(Word direction) { return direction == 0 ? ZelRelationship::FORWARD : ZelRelationship::BACKWARD; }

// Returns a copy as std::string, so callers can join it with + into report texts.
std::string idOf(const ZelResource &resource) { return resource.getId().getText().c_str(); }

// "%fd:" or "%bd:" with the condition id; conditions add "/" and the relationship id.
std::string dependencyText(Word direction, const char *conditionId) {
  // The std::string around the prefix makes + join texts; two plain char pointers could not be
  // added. Direction 1 with the id "Up" gives "%bd:Up".
  return std::string(direction == 0 ? "%fd:" : "%bd:") + conditionId;
}
// Direction 0 with the condition "Up" and the relationship "Needs" gives "%fc:Up/Needs". The
// prefix differs from that of a dependency, so a report shows which of the two was meant.
std::string conditionText(Word direction, const char *conditionId, const char *relationshipId) {
  return std::string(direction == 0 ? "%fc:" : "%bc:") + conditionId + "/" + relationshipId;
}

// The dependency of the condition id's text; the id itself need not be interned.
ZelRelationship::Dependency *locateDependency(const char *conditionId, Word direction) {
  // The local keeps the string object in scope until the lookup has returned, since only its
  // handle is passed on.
  const ZelImmStr name(conditionId, ZelStructure::current->dictionary());
  return ZelStructure::current->getRelDepTrigger().locateDependency(name.getHandle(), directionOf(direction));
}

// The condition of the ids and direction; reports rsnConditionNotFound with `code` when
// there is none.
ZelRelationship::Condition *locateCondition(ZelUpdaterInterpreter::Context &updater, String conditionId,
                                            String relationshipId, Word direction, RetCode code) {
  // Both ids are taken as texts, the same form in which addRelationshipCondition hands them to
  // createCondition, so a condition is looked up the way it was made.
  const char *condition = updater.textOf(conditionId);
  const char *relationship = updater.textOf(relationshipId);
  ZelRelationship::Condition *found =
      ZelStructure::current->getRelConTrigger().locateCondition(condition, relationship, directionOf(direction));
  // The report is made here with the caller's severity, so callers need only test the pointer and
  // must not report a second time.
  if (found == nullptr)
    updater.setRetCode(code, rsnConditionNotFound, conditionText(direction, condition, relationship).c_str());
  return found;
}

}  // namespace

// Workers.

void ZelUpdaterInterpreter::Context::selectOnly(ZelResource *resource, bool asAgent) {
  // Without asAgent the agent selection stays as it was, so creating a plain resource does not
  // disturb the agents chosen earlier. With asAgent it is emptied first and then holds the
  // resource's agent, or nothing when agentOf finds none.
  selectOnlyResource(resource);
  if (!asAgent) return;
  clearAgentSelection();
  if (ZelAgent *agent = agentOf(resource)) addToAgentSelection(agent);
}

// Empties the resource selection by destroying its first element again and again. Each pass
// removes one element, which is what ends the loop; an empty selection does nothing.
void ZelUpdaterInterpreter::Context::destroySelectedResources() {
  while (!isResourceSelectionEmpty()) {
    // A new cursor is made on each pass because the body changes the set that the cursor walks.
    // Keeping one cursor across the removal would leave it resting on an element that is gone.
    ResourceSet::Cursor cursor(getResourceSelection());
    cursor.setToFirst();
    auto *resource = static_cast<ZelResource *>(cursor.element());
    // The resource leaves both selections before it is deleted. The other order would leave a
    // dangling pointer in the selection, and agentOf would be asked about a dead object.
    removeFromResourceSelection(resource);
    if (ZelAgent *agent = agentOf(resource)) removeFromAgentSelection(agent);
    resource->getResourceFactory()->deleteResource(resource);
  }
}

// Turns a flat array of operators into a nested correlation, so the order of the elements matters.
// Each call starts again at the top level: a compound left open by an earlier call is not resumed,
// and the operators of one compound must come in one array.
void ZelUpdaterInterpreter::Context::addOperator(ZelTrigger::Correlation &correlation,
                                                 ArrayOfOperators operators) const {
  // The compound that the next operator goes into; null stands for the top level.
  ZelTrigger::Correlation::CompoundOperator *compound = nullptr;
  for (Word i = 0; i < operators.getCount(); ++i) {
    const ZelDataVector::Operator element = operators[i];
    // A close marker adds nothing and only steps out by one level. If adding X returned the
    // compound C, then in the array X, close, Y the operator Y is added to the compound around C.
    // A close with no compound open is ignored.
    if (element.uAttr == ZelTrigger::Correlation::attrCloseCompound) {
      if (compound != nullptr) compound = compound->getOuterCompoundOperator();
      continue;
    }
    // The returned compound becomes the parent of the next element, so the result must be carried
    // over from one pass to the next.
    compound = correlation.addOperator(element.uAttr, getText(element.strLsVarId), getText(element.strRsVarId),
                                       element.uRsConst, compound);
  }
}

// Resources.

void ZelUpdaterInterpreter::createResource(ZelPCode::Interpreter::Context &context, String resourceId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  // In a global procedure the string is passed on as a handle, otherwise as text; createResource
  // has a form for each. On failure the report uses the text in both cases, and the selection
  // stays unchanged.
  ZelResource *resource = updater.isRunningGlobalProcedure()
                              ? ZelStructure::current->createResource(updater.getHandle(resourceId))
                              : ZelStructure::current->createResource(updater.textOf(resourceId));
  if (resource == nullptr) {
    updater.setRetCode(rcInstructionError, rsnResourceCouldNotBeCreated, updater.textOf(resourceId));
    return;
  }
  // False keeps the agent selection, so a script can pick agents first, create a resource and then
  // link the two.
  updater.selectOnly(resource, false);
}

void ZelUpdaterInterpreter::createGroup(ZelPCode::Interpreter::Context &context, String groupTypeId,
                                        String groupResourceId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  // The type must already exist, so its id is only looked up. The group's own id is interned after
  // this test, and an unknown type ends the instruction before that.
  ZelGroupType *groupType = structure.locateResourceGroupFactory(updater.lookupHandle(groupTypeId));
  if (groupType == nullptr) {
    updater.setRetCode(rcInstructionError, rsnUnknownGroupType, updater.textOf(groupTypeId));
    return;
  }
  const ZelImmStr id = updater.intern(groupResourceId);
  // The group type serves as the factory of the new resource, which is why it has to be found
  // first.
  ZelResource *group = structure.createResource(id.getHandle(), groupType);
  if (group == nullptr) {
    updater.setRetCode(rcInstructionError, rsnGroupCouldNotBeCreated, updater.textOf(groupResourceId));
    return;
  }
  // A group can act as an agent too, so it replaces the agent selection as well as the resource
  // selection.
  updater.selectOnly(group, true);
}

// Does not ask for an open config update, unlike createResource, because it puts its own source in
// place while the agent is created.
void ZelUpdaterInterpreter::createAgent(ZelPCode::Interpreter::Context &context, String agentId) {
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  // Agents belong to a source of their own, whatever update is open.
  ZelConfig::Source *update = structure.setUpdateConfigSource(structure.locateOrAddConfigSource(cv_szAgentsSource));
  const ZelImmStr id = updater.intern(agentId);
  ZelAgentProxy *proxy = structure.createAgent(id.getHandle());
  // Puts back the source that was in force before. This comes ahead of the null test so that the
  // failure path restores it too; otherwise later instructions would file their objects under the
  // agents' source.
  structure.setUpdateConfigSource(update);
  if (proxy == nullptr) {
    updater.setRetCode(rcInstructionError, rsnAgentCouldNotBeCreated, updater.textOf(agentId));
    return;
  }
  // The new proxy becomes the only selected resource and the selected agent, ready for
  // linkToAgent.
  updater.selectOnly(proxy, true);
}

// Needs a selection but no open config update. An empty selection is reported as a warning and
// nothing is destroyed.
void ZelUpdaterInterpreter::destroyResource(ZelPCode::Interpreter::Context &context) {
  if (checkResourcesSelected(context, rcWarning)) updaterContext(context).destroySelectedResources();
}

// Agent links.

namespace {

// Links or unlinks the selected resources under each role with each selected agent proxy.
template <class Work>
void forEachProxyRoleAndResource(ZelUpdaterInterpreter::Context &updater, ArrayOfStrings roleId, Work work) {
  // Agents form the outer loop, then resources, then roles: 2 agents, 3 resources and 2 roles give
  // up to 12 calls of work. An empty role array gives none.
  ZelQueryInterpreter::Context::AgentSet::Cursor agents(updater.getAgentSelection());
  for (agents.setToFirst(); agents.isValid(); agents.setToNext()) {
    ZelAgent *agent = agents.element();
    // Only proxies may be linked here. An agent that is not a proxy ends the whole walk, and the
    // links already changed for agents earlier in the set stay as they are.
    if (agent->castToProxy() == nullptr) {
      ZelResource *self = agent->castToResource();
      updater.setRetCode(rcInstructionError, rsnInternalAgentSelected, self != nullptr ? idOf(*self).c_str() : "");
      return;
    }
    // False once work asks to stop. It is tested in the role loop, returned to forEachSelected and
    // tested again after it, so a single false ends all three loops.
    bool go = true;
    updater.forEachSelected([&](ZelResource &resource) {
      for (Word i = 0; i < roleId.getCount() && go; ++i) go = work(resource, *agent, roleId[i]);
      return go;
    });
    if (!go) return;
  }
}

}  // namespace

// Resources are checked before agents, and when no resource is selected the agent check does not
// run. An unknown role is an error that stops the walk, but links made before it are not taken
// back.
void ZelUpdaterInterpreter::linkToAgent(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) {
  if (!checkResourcesSelected(context, rcWarning) || !checkAgentsSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  forEachProxyRoleAndResource(updater, roleId, [&](ZelResource &resource, ZelAgent &agent, String id) {
    // The role is looked up on each call of the lambda, so an unknown second role is noticed only
    // after the first one has been linked for the first resource.
    ZelAgent::Role *role = updater.locateRole(id);
    if (role == nullptr) {
      updater.setRetCode(rcInstructionError, rsnRoleNotFound, updater.textOf(id));
      return false;
    }
    resource.linkToAgent(role, &agent);
    return true;
  });
}

// Goes on after each miss, unlike linkToAgent, since the lambda returns true in all cases. An
// unknown role is therefore reported for each pair of agent and resource: 2 agents and 3 resources
// give 6 reports.
void ZelUpdaterInterpreter::unlinkFromAgent(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) {
  if (!checkResourcesSelected(context, rcWarning) || !checkAgentsSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  forEachProxyRoleAndResource(updater, roleId, [&](ZelResource &resource, ZelAgent &agent, String id) {
    ZelAgent::Role *role = updater.locateRole(id);
    if (role == nullptr) {
      updater.setRetCode(rcWarning, rsnRoleNotFound, updater.textOf(id));
    } else if (resource.unlinkFromAgent(role, &agent) == 0) {
      // The agent's name is reached through its resource side; without one the brackets in the
      // report stay empty. A full text looks like "Disk -> Owner(Server)".
      ZelResource *self = agent.castToResource();
      const std::string text = idOf(resource) + " -> " + updater.textOf(id) + "(" +
                               (self != nullptr ? idOf(*self) : std::string()) + ")";
      updater.setRetCode(rcWarning, rsnAgentLinkNotFound, text.c_str());
    }
    return true;
  });
}

// Relationships.

void ZelUpdaterInterpreter::addRelationship(ZelPCode::Interpreter::Context &context, String relationshipId,
                                            String supportingResourceId) {
  if (!checkConfigUpdate(context) || !checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  // The supporting id is interned even if no such resource exists, because the relationship is
  // added by id and the resource pointer may be null. That is why a missing supporter is only a
  // warning.
  const ZelImmStr supportingId = updater.intern(supportingResourceId);
  ZelResource *supporting = ZelStructure::current->locateResource(supportingId.getHandle());
  if (supporting == nullptr)
    updater.setRetCode(rcWarning, rsnSupportingResourceNotFound, updater.textOf(supportingResourceId));
  const ZelImmStr relationship = updater.intern(relationshipId);
  updater.forEachSelected([&](ZelResource &resource) {
    // Nonzero means success. The first failure stops the walk, and resources handled before it
    // keep their new relationship.
    if (resource.addRelationship(relationship.getHandle(), supportingId.getHandle(), supporting) != 0) return true;
    updater.setRetCode(rcInstructionError, rsnRelationshipCouldNotBeAdded, updater.textOf(relationshipId));
    return false;
  });
}

// Needs no open config update. The ids are looked up instead of interned, as nothing new is to be
// stored.
void ZelUpdaterInterpreter::removeRelationship(ZelPCode::Interpreter::Context &context, String relationshipId,
                                               String supportingResourceId, std::int32_t includingsubrels) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  ZelImmStr::Handle *supportingId = updater.lookupHandle(supportingResourceId);
  ZelImmStr::Handle *relationship = updater.lookupHandle(relationshipId);
  updater.forEachSelected([&](ZelResource &resource) {
    // Zero means that nothing was removed. This is a warning for the one resource, and the walk
    // goes on to the next. The flag is brought down to 0 or 1 before it is passed.
    if (resource.removeRelationship(relationship, supportingId, includingsubrels != 0 ? 1 : 0) == 0) {
      const std::string text = idOf(resource) + " -> " + updater.textOf(relationshipId) + " -> " +
                               updater.textOf(supportingResourceId);
      updater.setRetCode(rcWarning, rsnRelationshipNotFound, text.c_str());
    }
    return true;
  });
}

void ZelUpdaterInterpreter::addRelationshipClass(ZelPCode::Interpreter::Context &context, String classId,
                                                 ArrayOfRelSpecs relationships) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  const ZelImmStr id = updater.intern(classId);
  ZelRelationship::Class *relationshipClass = ZelStructure::current->createRelationshipClass(id.getHandle());
  // An empty array still leaves the class created, with no relationship added by this call.
  for (Word i = 0; i < relationships.getCount(); ++i) {
    const RelSpec spec = relationships[i];
    const ZelImmStr relationship = updater.intern(spec.strId);
    // nDir holds two things: bit 2 is a separate flag and the rest is the direction. A value of 3
    // gives 3 & ~2 = 1, so BACKWARD with the flag set; 2 gives FORWARD with the flag set; 0 gives
    // FORWARD without it.
    relationshipClass->addRelationship(relationship.getHandle(), directionOf(spec.nDir & ~2), (spec.nDir & 2) != 0);
  }
}

void ZelUpdaterInterpreter::removeRelationshipClass(ZelPCode::Interpreter::Context &context, String classId,
                                                    ArrayOfRelSpecs relationships) {
  Context &updater = updaterContext(context);
  ZelRelationship::Class *relationshipClass =
      ZelStructure::current->locateRelationshipClass(updater.lookupHandle(classId));
  if (relationshipClass == nullptr) {
    updater.setRetCode(rcWarning, rsnRelationshipClassNotFound, updater.textOf(classId));
    return;
  }
  // An empty array stands for the whole class, so a caller must not pass one when it means to
  // remove nothing. The return is needed because the class pointer is dead after the deletion.
  if (relationships.isEmpty()) {
    relationshipClass->getConfigObjectFactory()->deleteConfigObject(relationshipClass);
    return;
  }
  // With relationships listed only those are taken out. The class itself is not deleted here, even
  // if the last one goes.
  for (Word i = 0; i < relationships.getCount(); ++i) {
    const RelSpec spec = relationships[i];
    // The flag in bit 2 plays no part in finding the entry: 1 and 3 both remove the BACKWARD one.
    // Without the mask, 2 would be taken for BACKWARD.
    const Direction direction = directionOf(spec.nDir & ~2);
    if (relationshipClass->removeRelationship(updater.lookupHandle(spec.strId), direction) != 0) continue;
    // Gives a text such as "Uses -> Needs:BACKWARD". A miss is only a warning, and the remaining
    // entries are still worked through.
    const std::string text = std::string(updater.textOf(classId)) + " -> " + updater.textOf(spec.strId) + ":" +
                             (direction == ZelRelationship::FORWARD ? "FORWARD" : "BACKWARD");
    updater.setRetCode(rcWarning, rsnRelationshipNotFound, text.c_str());
  }
}

// Dependencies and conditions; their ids are always taken as texts.

void ZelUpdaterInterpreter::addRelationshipDependency(ZelPCode::Interpreter::Context &context, String conditionId,
                                                      Word direction, Word relation, Word statemodel,
                                                      Word evaluationrank) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  // The words are passed on as they come and the cast checks no range, so statemodel must already
  // hold a valid StateModel number.
  ZelStructure::current->getRelDepTrigger().createDependency(
      updater.textOf(conditionId), directionOf(direction), relation,
      static_cast<ZelTrigger::Correlation::StateModel>(statemodel), evaluationrank);
}

// The condition id and the direction together pick the dependency, so the forward and the backward
// one of the same id are removed separately.
void ZelUpdaterInterpreter::removeRelationshipDependency(ZelPCode::Interpreter::Context &context, String conditionId,
                                                         Word direction) {
  Context &updater = updaterContext(context);
  ZelRelationship::Dependency *dependency = locateDependency(updater.textOf(conditionId), direction);
  if (dependency == nullptr) {
    updater.setRetCode(rcWarning, rsnDependencyNotFound, dependencyText(direction, updater.textOf(conditionId)).c_str());
    return;
  }
  // Correlations are deleted through their correlation factory, while roles, orders, timers and
  // classes go through a config object factory.
  dependency->getCorrelationFactory()->deleteCorrelation(dependency);
}

// A condition can be added only after the dependency with the same id and direction, and its
// operators only after the condition. The script must therefore run the three add instructions in
// this order.
void ZelUpdaterInterpreter::addRelationshipCondition(ZelPCode::Interpreter::Context &context, String conditionId,
                                                     String relationshipId, Word direction, Word statemodel,
                                                     Word evaluationrank, ArrayOfStrings requiredTriggerId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  const char *condition = updater.textOf(conditionId);
  const char *relationship = updater.textOf(relationshipId);
  // Checked before anything is created, so a missing dependency leaves no condition behind.
  if (locateDependency(condition, direction) == nullptr) {
    updater.setRetCode(rcInstructionError, rsnDependencyNotFound, dependencyText(direction, condition).c_str());
    return;
  }
  ZelRelationship::Condition *created = structure.getRelConTrigger().createCondition(
      condition, relationship, directionOf(direction), static_cast<ZelTrigger::Correlation::StateModel>(statemodel),
      evaluationrank);
  if (created == nullptr) {
    updater.setRetCode(rcInstructionError, rsnConditionCouldNotBeAdded,
                       conditionText(direction, condition, relationship).c_str());
    return;
  }
  for (Word i = 0; i < requiredTriggerId.getCount(); ++i) {
    // A required trigger that does not exist yet gives a warning, and its id is added all the
    // same. The requirement is held by id, not by a pointer to the trigger.
    if (updater.locateTrigger(requiredTriggerId[i]) == nullptr)
      updater.setRetCode(rcWarning, rsnRequiredTriggerNotFound, updater.textOf(requiredTriggerId[i]));
    created->addRequiredTrigger(updater.intern(requiredTriggerId[i]).getHandle());
  }
}

// The lookup makes the report when the condition is missing, so there is no else branch here.
void ZelUpdaterInterpreter::removeRelationshipCondition(ZelPCode::Interpreter::Context &context, String conditionId,
                                                        String relationshipId, Word direction) {
  if (ZelRelationship::Condition *found =
          locateCondition(updaterContext(context), conditionId, relationshipId, direction, rcWarning))
    found->getCorrelationFactory()->deleteCorrelation(found);
}

// A missing condition is an error here but only a warning on removal, since operators cannot be
// stored without a condition to hold them.
void ZelUpdaterInterpreter::addRelationshipConditionOperator(ZelPCode::Interpreter::Context &context,
                                                             String conditionId, String relationshipId,
                                                             Word direction, ArrayOfOperators operators) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  if (ZelRelationship::Condition *found =
          locateCondition(updater, conditionId, relationshipId, direction, rcInstructionError))
    updater.addOperator(*found, operators);
}

// Roles, orders and request propagation.

void ZelUpdaterInterpreter::addAgentRole(ZelPCode::Interpreter::Context &context, String roleId, Word shared,
                                         Word disconnectOrderId, String requiredTriggerId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  const ZelImmStr id = updater.intern(roleId);
  // Any nonzero shared is passed as 1.
  ZelAgent::Role *role = ZelStructure::current->createRole(id.getHandle(), shared != 0 ? 1 : 0, disconnectOrderId);
  // A null trigger id means that the role has no required trigger from this call. The id is not
  // looked up, so an unknown trigger brings no report here.
  if (!requiredTriggerId.isNull()) role->addRequiredTrigger(updater.intern(requiredTriggerId).getHandle());
}

// Needs no open config update, and a role that is not there is only a warning.
void ZelUpdaterInterpreter::removeAgentRole(ZelPCode::Interpreter::Context &context, String roleId) {
  Context &updater = updaterContext(context);
  ZelAgent::Role *role = updater.locateRole(roleId);
  if (role == nullptr)
    updater.setRetCode(rcWarning, rsnRoleNotFound, updater.textOf(roleId));
  else
    role->getConfigObjectFactory()->deleteConfigObject(role);
}

void ZelUpdaterInterpreter::addAgentOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId,
                                          Word counterMask, String lockRequestId, String description,
                                          ArrayOfStrings orderVariableId, ArrayOfStrings resetVariableId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelAgent::Role *role = updater.locateRole(roleId);
  // An order is created by its role, so addAgentRole has to come first. Nothing has been created
  // when this error is reported.
  if (role == nullptr) {
    updater.setRetCode(rcInstructionError, rsnRoleNotFound, updater.textOf(roleId));
    return;
  }
  ZelAgent::Order *order = role->createOrder(orderId, counterMask, updater.intern(description).getHandle(),
                                             updater.intern(lockRequestId).getHandle());
  // Both arrays may be empty. Variables are added by id in the order of the array, and their
  // existence is not tested here.
  for (Word i = 0; i < orderVariableId.getCount(); ++i)
    order->addOrderVariable(updater.intern(orderVariableId[i]).getHandle());
  for (Word i = 0; i < resetVariableId.getCount(); ++i)
    order->addResetVariable(updater.intern(resetVariableId[i]).getHandle());
}

// An order is known by its number within its role, so the role is located first. The report for
// role "Owner" and order 3 reads "Owner(3)".
void ZelUpdaterInterpreter::removeAgentOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId) {
  Context &updater = updaterContext(context);
  ZelAgent::Role *role = updater.locateRole(roleId);
  if (role == nullptr) {
    updater.setRetCode(rcWarning, rsnRoleNotFound, updater.textOf(roleId));
    return;
  }
  ZelAgent::Order *order = role->locateOrder(orderId);
  if (order == nullptr) {
    const std::string text = std::string(updater.textOf(roleId)) + "(" + std::to_string(orderId) + ")";
    updater.setRetCode(rcInstructionError, rsnOrderNotFound, text.c_str());
    return;
  }
  order->getConfigObjectFactory()->deleteConfigObject(order);
}

void ZelUpdaterInterpreter::addRequestPropagation(ZelPCode::Interpreter::Context &context, String requestId,
                                                  Word sourceOrderId, String relationshipId, Word direction,
                                                  Word includingsubrels, Word targetOrderId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  // The interned temporaries live until the end of the whole call expression, so their handles
  // hold while createPropagation runs.
  ZelStructure::current->createPropagation(updater.intern(requestId).getHandle(), sourceOrderId,
                                           updater.intern(relationshipId).getHandle(), directionOf(direction),
                                           includingsubrels != 0 ? 1 : 0, targetOrderId);
}

// The request, source order, relationship, direction and flag name the propagation; the target
// order is not among them.
void ZelUpdaterInterpreter::removeRequestPropagation(ZelPCode::Interpreter::Context &context, String requestId,
                                                     Word sourceOrderId, String relationshipId, Word direction,
                                                     Word includingsubrels) {
  Context &updater = updaterContext(context);
  ZelImmStr::Handle *request = updater.lookupHandle(requestId);
  ZelImmStr::Handle *relationship = updater.lookupHandle(relationshipId);
  // A null handle means that the id is not known, so no propagation can match it. These tests come
  // first to keep null handles from reaching destroyPropagation.
  if (request == nullptr || relationship == nullptr ||
      ZelStructure::current->destroyPropagation(request, sourceOrderId, relationship, directionOf(direction),
                                                includingsubrels != 0 ? 1 : 0) == 0)
    updater.setRetCode(rcWarning, rsnPropagationNotFound);
}

// Trigger links.

void ZelUpdaterInterpreter::linkToTrigger(ZelPCode::Interpreter::Context &context, ArrayOfStrings triggerId) {
  if (!checkConfigUpdate(context) || !checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  // The source of the open update goes with each link, which is one reason why checkConfigUpdate
  // must have passed.
  ZelConfig::Source *source = ZelStructure::current->getUpdateConfigSource();
  for (Word i = 0; i < triggerId.getCount(); ++i) {
    const ZelImmStr id = updater.intern(triggerId[i]);
    ZelResource::Trigger *trigger = ZelStructure::current->locateTrigger(id.getHandle());
    // Reported once for each missing trigger, not for each resource. The link is still made, with
    // a null trigger and the interned id.
    if (trigger == nullptr) updater.setRetCode(rcWarning, rsnTriggerNotFound, updater.textOf(triggerId[i]));
    updater.forEachSelected([&](ZelResource &resource) {
      resource.linkToTrigger(trigger, id.getHandle(), source);
      return true;
    });
  }
}

// Asks for an open update because the link is looked for with the source of that update, the same
// argument that linkToTrigger passes.
void ZelUpdaterInterpreter::unlinkFromTrigger(ZelPCode::Interpreter::Context &context, ArrayOfStrings triggerId) {
  if (!checkConfigUpdate(context) || !checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  ZelConfig::Source *source = ZelStructure::current->getUpdateConfigSource();
  for (Word i = 0; i < triggerId.getCount(); ++i) {
    ZelImmStr::Handle *id = updater.lookupHandle(triggerId[i]);
    updater.forEachSelected([&](ZelResource &resource) {
      // An unknown id is treated like a missing link and is not passed on. The report is made for
      // each resource: 2 unlinked triggers on 3 resources give 6 warnings.
      if (id == nullptr || resource.unlinkFromTrigger(id, source) == 0) {
        const std::string text = idOf(resource) + " -> " + updater.textOf(triggerId[i]);
        updater.setRetCode(rcWarning, rsnTriggerLinkNotFound, text.c_str());
      }
      return true;
    });
  }
}
