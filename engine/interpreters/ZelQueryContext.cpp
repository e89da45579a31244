/*
 * Keeps the two working sets of a query, the selected resources and the selected agents, and
 * carries out the operations that fill, narrow and test them. Selecting operations add to a set
 * through the structure, the agents' roles or relationships; filters then cut the resource set
 * down, and branch conditions ask whether a set is empty. Names reach these methods in two forms:
 * inside a global procedure they already have handles, and elsewhere they are looked up by text.
 * The small lookup methods near the end hide that difference from most of the others.
 */
#include "engine/interpreters/ZelQueryContext.h"

#include <string>
#include <vector>

#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

using ZelDataVector::Word;

ZelQueryInterpreter::Context::Context(ZelQueryInterpreter *interpreter) : ZelPCode::Interpreter::Context(interpreter) {}

ZelQueryInterpreter::Context::~Context() = default;

void ZelQueryInterpreter::Context::reset() {
  ZelPCode::Interpreter::Context::reset();
  clearResourceSelection();
  clearAgentSelection();
}

// The set holds pointers to the base object, and the other methods cast them back to ZelResource
// without a check, so nothing else may be put into it. Testing first keeps a resource from being
// entered twice.
void ZelQueryInterpreter::Context::addToResourceSelection(ZelResource *resource) {
  ZelResource::HNS::Object *object = resource;
  if (!iv_collOfResources.contains(object)) iv_collOfResources.add(object);
}

bool ZelQueryInterpreter::Context::removeFromResourceSelection(ZelResource *resource) {
  ZelResource::HNS::Object *object = resource;
  return iv_collOfResources.remove(object);
}

// A null resource leaves the selection empty.
void ZelQueryInterpreter::Context::selectOnlyResource(ZelResource *resource) {
  // A selection of one, as every global procedure run leaves it, takes the resource in
  // place of its element: one element is in order whatever it is, and the set's nodes stay
  // as they are.
  ResourceSet::Cursor cursor(iv_collOfResources);
  if (resource != nullptr && getNumberOfSelectedResources() == 1 && cursor.setToFirst()) {
    cursor.element() = resource;
    return;
  }
  clearResourceSelection();
  if (resource != nullptr) addToResourceSelection(resource);
}

bool ZelQueryInterpreter::Context::isResourceSelected(ZelResource *resource) const {
  ZelResource::HNS::Object *object = resource;
  return iv_collOfResources.contains(object);
}

// Returns a copy of the pointers, which later changes to the selection do not affect. The
// resources themselves are not owned by it.
std::vector<ZelResource *> ZelQueryInterpreter::Context::getSelectedResources() const {
  std::vector<ZelResource *> resources;
  ResourceSet::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    resources.push_back(static_cast<ZelResource *>(cursor.element()));
  return resources;
}

void ZelQueryInterpreter::Context::addToAgentSelection(ZelAgent *agent) {
  if (!iv_collOfAgents.contains(agent)) iv_collOfAgents.add(agent);
}

bool ZelQueryInterpreter::Context::removeFromAgentSelection(ZelAgent *agent) { return iv_collOfAgents.remove(agent); }

// A plain resource gives null, which callers use to skip it.
ZelAgent *ZelQueryInterpreter::Context::agentOf(ZelResource *resource) {
  // Groups and agent proxies are resources and agents at once.
  return resource != nullptr ? dynamic_cast<ZelAgent *>(resource) : nullptr;
}

unsigned ZelQueryInterpreter::Context::selectResourcesByName(String name, bool add) {
  const char *text = textOf(name);
  return ZelStructure::current->findResourcesByName(iv_collOfResources, text, add ? 1 : 0);
}

unsigned ZelQueryInterpreter::Context::selectResourcesByRole(ZelAgent::Role *role, bool add) {
  unsigned count = 0;
  AgentSet::Cursor cursor(iv_collOfAgents);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    count += cursor.element()->selectResourcesByRole(iv_collOfResources, role, add ? 1 : 0);
  return count;
}

// Follows each relationship from each resource that was selected at the start and sums the counts
// returned. brokenLinks is handed on without being cleared here, so its starting value is the
// caller's affair.
unsigned ZelQueryInterpreter::Context::selectResourcesByRelationship(bool add, ArrayOfRelSpecs relationships,
                                                                     bool withSubRels, bool onlyChildren,
                                                                     unsigned &brokenLinks) {
  // The walk writes into the selection itself. Starting from a copy keeps resources found on the
  // way from becoming starting points for the next relationship.
  const std::vector<ZelResource *> snapshot = getSelectedResources();
  unsigned count = 0;
  ResourceSet visited;
  for (Word i = 0; i < relationships.getCount(); ++i) {
    const ZelDataVector::RelSpec spec = relationships[i];
    // Only the lowest bit decides: 1 and 3 go backward, 0 and 2 forward.
    const auto direction = (spec.nDir & 1) != 0 ? ZelRelationship::BACKWARD : ZelRelationship::FORWARD;
    for (ZelResource *resource : snapshot) {
      if (isRunningGlobalProcedure())
        count += resource->selectByRelationship(add ? 1 : 0, iv_collOfResources, visited, getHandle(spec.strId),
                                                direction, withSubRels ? 1 : 0, onlyChildren ? 1 : 0, brokenLinks);
      else
        count += resource->selectByRelationship(add ? 1 : 0, iv_collOfResources, visited, textOf(spec.strId),
                                                direction, withSubRels ? 1 : 0, onlyChildren ? 1 : 0, brokenLinks);
    }
    // The visited set is shared by the starting resources of one relationship. Without clearing
    // it, the next relationship could not pass through resources already seen.
    visited.removeAll();
  }
  return count;
}

// Replaces the agent selection with those selected resources that are agents too. The resource
// selection stays as it was, and the result counts agents, so it may be smaller than the number of
// resources.
unsigned ZelQueryInterpreter::Context::selectAsAgent() {
  clearAgentSelection();
  ResourceSet::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (ZelAgent *agent = agentOf(static_cast<ZelResource *>(cursor.element()))) addToAgentSelection(agent);
  return getNumberOfSelectedAgents();
}

// Keeps a resource if it meets at least one of the criteria. Each pass moves its matches out of
// the selection into kept, so a resource that meets criteria 0 and 1 is taken by 0 and not tested
// again. With a count of 0 nothing is kept and the selection ends up empty.
template <class Match>
unsigned ZelQueryInterpreter::Context::filterResources(Word count, Match matches) {
  ResourceSet kept;
  for (Word i = 0; i < count; ++i) {
    // Matches are gathered first and removed afterwards, because removing an element during the
    // walk would disturb the cursor.
    std::vector<ZelResource::HNS::Object *> matched;
    ResourceSet::Cursor cursor(iv_collOfResources);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      if (matches(*static_cast<ZelResource *>(cursor.element()), i)) matched.push_back(cursor.element());
    for (ZelResource::HNS::Object *object : matched) {
      iv_collOfResources.remove(object);
      kept.add(object);
    }
  }
  iv_collOfResources = kept;
  return getNumberOfSelectedResources();
}

// The number is a bit mask: 6 matches a value of 2 or 4 but not 1. A mask of 0 could never match
// by bits, so it stands for a value of exactly 0.
bool ZelQueryInterpreter::Context::matchesNumber(std::uint32_t value, std::uint32_t number) {
  return number == 0 ? value == 0 : (value & number) != 0;
}

unsigned ZelQueryInterpreter::Context::filterResourcesByResourceName(ArrayOfStrings patterns) {
  return filterResources(patterns.getCount(), [&](ZelResource &resource, Word i) {
    return iv_patterns.matches(textOf(patterns[i]), resource.getId().getText().c_str());
  });
}

unsigned ZelQueryInterpreter::Context::filterResourcesByNumVariable(ArrayOfNumVars variables) {
  return filterResources(variables.getCount(), [&](ZelResource &resource, Word i) {
    // A variable name that is not known matches no resource, not even when the number sought is 0.
    ZelImmStr::Handle *variable = variableHandle(variables[i].strId);
    return variable != nullptr && matchesNumber(resource.getVariable(variable), variables[i].uValue);
  });
}

unsigned ZelQueryInterpreter::Context::filterResourcesByTxtVariable(ArrayOfTxtVars variables) {
  return filterResources(variables.getCount(), [&](ZelResource &resource, Word i) {
    ZelImmStr::Handle *variable = variableHandle(variables[i].strId);
    const ZelImmStr *text = nullptr;
    if (variable == nullptr) return false;
    resource.getVariable(variable, &text);
    // A variable without text fails before the pattern is tried, so even a pattern that accepts
    // everything does not match it.
    return text != nullptr && !text->isNull() && iv_patterns.matches(textOf(variables[i].strText), text->getText().c_str());
  });
}

// Number and text must both match. The number always takes part: an element with 0 and a text
// accepts only resources whose value is 0.
unsigned ZelQueryInterpreter::Context::filterResourcesByVariable(ArrayOfVars variables) {
  return filterResources(variables.getCount(), [&](ZelResource &resource, Word i) {
    const ZelDataVector::Var element = variables[i];
    ZelImmStr::Handle *variable = variableHandle(element.strId);
    if (variable == nullptr) return false;
    const ZelImmStr *text = nullptr;
    if (!matchesNumber(resource.getVariable(variable, &text), element.uValue)) return false;
    // Without a text in the element, the number alone decides.
    if (element.strText.isNull()) return true;
    return text != nullptr && !text->isNull() && iv_patterns.matches(textOf(element.strText), text->getText().c_str());
  });
}

unsigned ZelQueryInterpreter::Context::filterResourcesByResourceNature(ArrayOfStrings natures) {
  return filterResources(natures.getCount(), [&](ZelResource &resource, Word i) {
    ZelImmStr::Handle *nature = lookupHandle(natures[i]);
    // Handles are compared instead of texts, and a name without a handle matches nothing.
    return nature != nullptr && resource.getNatureId().getHandle() == nature;
  });
}

// A callback that returns 0 ends the walk, and the result is then false; an empty selection gives
// true. The cursor runs over the live set, so a callback that changes the selection should work
// from getSelectedResources() instead.
bool ZelQueryInterpreter::Context::forEachSelectedResource(ResourceCallback callback, void *data) const {
  ResourceSet::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (callback(static_cast<ZelResource *>(cursor.element()), data) == 0) return false;
  return true;
}

void ZelQueryInterpreter::Context::traceDumpSelectedResource() {
  static const std::string prefix = "KARVE-PCODE resource selection dump: ";
  trace(prefix + std::to_string(getNumberOfSelectedResources()));
  ResourceSet::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    trace(prefix + static_cast<ZelResource *>(cursor.element())->getId().getText().c_str());
  trace(prefix + "END");
}

// Only looks the name up and may give null, whereas intern() builds a string in the dictionary
// from the text. Use this one where an unknown name should simply match nothing.
ZelImmStr::Handle *ZelQueryInterpreter::Context::lookupHandle(String name) const {
  if (name.isNull()) return nullptr;
  if (isRunningGlobalProcedure()) return getHandle(name);
  return ZelStructure::current->dictionary().locateHandle(textOf(name));
}

ZelImmStr ZelQueryInterpreter::Context::intern(String name) const {
  if (name.isNull()) return ZelImmStr();
  if (isRunningGlobalProcedure()) return ZelImmStr(getHandle(name));
  return ZelImmStr(textOf(name), ZelStructure::current->dictionary());
}

ZelImmStr::Handle *ZelQueryInterpreter::Context::variableHandle(String name) const {
  if (name.isNull()) return nullptr;
  // Outside a global procedure variable names are looked up through ZelVariable and not directly
  // in the structure's dictionary, which is why lookupHandle() does not serve here.
  return isRunningGlobalProcedure() ? getHandle(name) : ZelVariable::locateHandle(textOf(name));
}

ZelResource *ZelQueryInterpreter::Context::locateResource(String name) const {
  if (name.isNull()) return nullptr;
  if (isRunningGlobalProcedure()) return ZelStructure::current->locateResource(getHandle(name));
  return ZelStructure::current->locateResource(textOf(name));
}

ZelAgent::Role *ZelQueryInterpreter::Context::locateRole(String name) const {
  if (name.isNull()) return nullptr;
  if (isRunningGlobalProcedure()) return ZelStructure::current->locateRole(getHandle(name));
  return ZelStructure::current->locateRole(textOf(name));
}

ZelResource::Trigger *ZelQueryInterpreter::Context::locateTrigger(String name) const {
  if (name.isNull()) return nullptr;
  if (isRunningGlobalProcedure()) return ZelStructure::current->locateTrigger(getHandle(name));
  return ZelStructure::current->locateTrigger(textOf(name));
}

// Never returns null, so the result can go straight to functions that expect a C string.
const char *ZelQueryInterpreter::Context::textOf(String name) const {
  const char *text = getText(name);
  return text != nullptr ? text : "";
}

bool ZelQueryInterpreter::Context::isBranchConditionSupported(Word condition) const {
  // The range test relies on the four selection conditions having consecutive codes. A new
  // condition must fall inside the range and also get a case in checkBranchCondition().
  return (condition >= bcNoResourcesSelected && condition <= bcSomeAgentsSelected) ||
         ZelPCode::Interpreter::Context::isBranchConditionSupported(condition);
}

bool ZelQueryInterpreter::Context::checkBranchCondition(Word condition) const {
  switch (condition) {
    case bcNoResourcesSelected: return isResourceSelectionEmpty();
    case bcSomeResourcesSelected: return !isResourceSelectionEmpty();
    case bcNoAgentsSelected: return isAgentSelectionEmpty();
    case bcSomeAgentsSelected: return !isAgentSelectionEmpty();
    default: return ZelPCode::Interpreter::Context::checkBranchCondition(condition);
  }
}

void ZelQueryInterpreter::Context::setRetCode(Word code, RetCodeReason reason, const char *operation,
                                              const char *text) {
  // The operation's name is passed on only when no procedure is current; otherwise it is dropped.
  if (getProcedure() != nullptr)
    setRetCode(static_cast<RetCode>(code), reason, text);
  else
    setRetCode(static_cast<RetCode>(code), reason, text, operation, 0);
}

void ZelQueryInterpreter::Context::runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) {
  // The selection must be set before the run, since the procedure starts from it: one resource, or
  // none when the argument is null.
  selectOnlyResource(resource);
  runProcedure(procedure);
}
