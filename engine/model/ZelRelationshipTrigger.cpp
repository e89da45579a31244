/*
 * Evaluates conditions on the partners of a relationship and rolls the results up to the resources
 * that depend on them. Each condition hangs on the last level of a tree of dependencies that has
 * one level per part of the relationship path; a level combines the partners' results with those
 * of its sub levels and stores the outcome in a variable of the resource. createCondition makes
 * the condition first and then its levels, after which condition and level point to each other.
 * Whichever of the two is destroyed first must clear that link before it deletes or collects the
 * other.
 */
#include "engine/model/ZelRelationshipTrigger.h"

#include <string>
#include <vector>

#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

namespace {

using Rel = ZelRelationship;

// Gives the callers a snapshot, so that their work on each resource runs after the walk over the
// name space has ended.
std::vector<ZelResource *> allResources() {
  std::vector<ZelResource *> resources;
  ZelStructure::current->allResourcesDo(
      [](ZelResource::HNS::Object *object, void *data) {
        static_cast<std::vector<ZelResource *> *>(data)->push_back(static_cast<ZelResource *>(object));
        return 1;
      },
      &resources);
  return resources;
}

// The caller owns the usage acquired here and must give it back with releaseHandle once the new
// object has been constructed.
ZelImmStr::Handle *intern(const std::string &text) { return ZelStructure::current->dictionary().acquireHandle(text.c_str()); }

// Whether the condition is evaluated on the resource: it has the condition's relationship.
bool evaluates(const Rel::Condition &condition, const ZelResource *resource) {
  return resource->locateRelationship(condition.getDirection(), condition.getRelationshipId()) != nullptr;
}

// "%fd:" or "%bd:" and the name of a top-level dependency.
std::string dependencyId(Rel::DIRECTION direction, const char *name) {
  return std::string(direction == Rel::FORWARD ? "%fd:" : "%bd:") + name;
}

// "%fc:" or "%bc:", the condition id, "/" and the relationship path.
std::string conditionId(Rel::DIRECTION direction, const char *name, const char *path) {
  return std::string(direction == Rel::FORWARD ? "%fc:" : "%bc:") + name + "/" + (path != nullptr ? path : "");
}

}  // namespace

// Both triggers.

ZelRelationship::Trigger::Trigger()
    : ZelTrigger(ZelImmStr(cv_szId, ZelStructure::current->dictionary()).getHandle(), cv_szDescription) {}

// Matches by handle, not by text, so the id must come from the structure's dictionary. The matches
// are gathered before fn runs, so no cursor is open on the correlations while fn works on them.
// Top-level dependencies carry a null relationship id and do not match a real one.
template <class Fn>
void ZelRelationship::Trigger::forEachCorrelation(DIRECTION direction, ZelImmStr::Handle *relationshipId, Fn fn) {
  std::vector<Correlation *> matching;
  CollOfCorrelations::Cursor cursor(getCorrelations());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    auto *correlation = static_cast<Correlation *>(cursor.element());
    if (correlation->getDirection() == direction && correlation->getRelationshipId() == relationshipId)
      matching.push_back(correlation);
  }
  for (Correlation *correlation : matching) fn(correlation);
}

// With fLinkRequired the required triggers are linked to the resource before the correlation is
// queued for it. resetConVariables is the counterpart that unlinks them again.
void ZelRelationship::Trigger::addForEvaluation(DIRECTION direction, ZelImmStr::Handle *relationshipId,
                                                ZelResource *resource, int fLinkRequired) {
  forEachCorrelation(direction, relationshipId, [&](Correlation *correlation) {
    if (fLinkRequired != 0) correlation->linkRequiredTriggers(resource);
    correlation->addForEvaluation(resource);
  });
}

// Covers every resource, even those the correlation is no longer evaluated on, so that no old
// value stays behind.
void ZelRelationship::Trigger::resetVariables(ZelTrigger::Correlation *correlation) {
  for (ZelResource *resource : allResources()) correlation->resetVariables(resource);
}

// Evaluates at once on each resource that needs it and only then takes the correlation off the
// structure's evaluation.
void ZelRelationship::Trigger::evaluateGlobally(ZelTrigger::Correlation *correlation) {
  for (ZelResource *resource : allResources())
    if (correlation->isEvaluationRequired(resource)) correlation->evaluate(resource);
  ZelStructure::current->removeFromEvaluation(correlation);
}

void ZelRelationship::Trigger::linkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) {
  for (ZelResource *resource : allResources())
    if (correlation->isEvaluationRequired(resource)) trigger->linkToResource(resource, nullptr);
}

// Asks the correlation again which resources it is evaluated on, so it must run while that answer
// still covers the resources linked earlier.
void ZelRelationship::Trigger::unlinkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *correlation) {
  for (ZelResource *resource : allResources())
    if (correlation->isEvaluationRequired(resource)) trigger->unlinkFromResource(resource, nullptr);
}

// Dependencies.

ZelRelationship::Dependency::Dependency(ZelRelationship::Trigger *trigger, DIRECTION direction, ZelImmStr::Handle *id,
                                        ZelImmStr::Handle *relationshipId, std::uint32_t relation,
                                        StateModel stateModel, std::uint32_t rank, Dependency *parent,
                                        Condition *condition, ZelConfig::Source *source)
    : ZelConfigFor<ZelPart::Structure>::Object(source),
      ZelRelationship::Trigger::Correlation(trigger, direction, id, relationshipId, stateModel, rank),
      iv_nRel(relation),
      iv_pParent(parent),
      iv_pCondition(condition) {}

ZelRelationship::Dependency::~Dependency() {
  // While this is still a dependency: the unlinking asks which resources it evaluates.
  cleanupRequiredTriggers();
  // Both pointers are cleared before the condition is deleted. Otherwise the condition's
  // destructor would call collectGarbage on this dependency while it is already being destroyed.
  if (Condition *condition = iv_pCondition) {
    iv_pCondition = nullptr;
    condition->setDependency(nullptr);
    Condition::cv_pConfigFactory->deleteConfigObject(condition);
  }
  while (Dependency *sub = takeFirstSubDependency()) cv_pConfigFactory->deleteConfigObject(sub);
  // Null for a sub level taken out by takeFirstSubDependency, so a parent that is deleting its sub
  // levels is not called back.
  if (iv_pParent != nullptr) iv_pParent->removeSubDependency(this);
}

// Detaches a sub level without deleting it; the caller must delete it or give it a new parent.
// Null means that none is left, which ends the loops of the callers.
ZelRelationship::Dependency *ZelRelationship::Dependency::takeFirstSubDependency() {
  decltype(iv_collOfDependencies)::Cursor cursor(iv_collOfDependencies);
  if (!cursor.setToFirst()) return nullptr;
  Dependency *sub = cursor.element();
  iv_collOfDependencies.removeAt(cursor);
  sub->iv_pParent = nullptr;
  return sub;
}

void ZelRelationship::Dependency::moveSubDeps(Dependency *to) {
  while (Dependency *sub = takeFirstSubDependency()) {
    sub->iv_pParent = to;
    to->addSubDependency(sub);
  }
}

// Called once after construction. The relation packs two values: the low byte is the logical
// relation and the bits above it are the numeric operation, so 0x0300 | relOr means relOr with
// operation 3.
void ZelRelationship::Dependency::setup() {
  getRootOperator().add(new Aggrigator);
  if (isNumeric()) getRootOperator().setOperation(iv_nRel >> 8);
}

// A top level has no relationship of its own to evaluate, so only levels with a parent are queued.
void ZelRelationship::Dependency::setDefaultConfigState() {
  setEvaluationRank(0);
  if (iv_pParent != nullptr) ZelStructure::current->addForGlobalEvaluation(this);
}

// Applies the same relation, state model and rank to the whole tree, because evaluateSubDeps folds
// the results of sub levels by the rules of the level above. Only the top level takes over the
// update source, as the sub levels are created without one.
void ZelRelationship::Dependency::setConfigState(std::uint32_t relation, StateModel stateModel, std::uint32_t rank) {
  if (iv_pParent == nullptr)
    if (ZelConfig::Source *update = ZelStructure::current->getUpdateConfigSource()) performConfigUpdate(update);
  iv_nRel = relation;
  setStateModel(stateModel);
  if (isNumeric()) getRootOperator().setOperation(relation >> 8);
  setEvaluationRank(rank);
  decltype(iv_collOfDependencies)::Cursor cursor(iv_collOfDependencies);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->setConfigState(relation, stateModel, rank);
}

// The rank becomes one more than the condition's, so a condition of rank 3 gives 4. Null detaches
// the condition and leaves the rank as it is.
void ZelRelationship::Dependency::setCondition(Condition *condition) {
  iv_pCondition = condition;
  if (condition != nullptr) setEvaluationRank(condition->getEvaluationRank() + 1);
}

ZelRelationship::Dependency *ZelRelationship::Dependency::locateSubDependency(ZelImmStr::Handle *id) const {
  decltype(iv_collOfDependencies)::Cursor cursor(iv_collOfDependencies);
  return iv_collOfDependencies.locateElementWithKey(id, cursor) ? cursor.element() : nullptr;
}

// False on every resource for a top level, whose relationship id is null.
bool ZelRelationship::Dependency::isEvaluationRequired(ZelResource *resource) {
  return getRelationshipId() != nullptr && resource->hasRelationship(getDirection(), getRelationshipId());
}

// Only a level that carries a condition has partner results to read. A level in the middle of a
// path just passes on what its sub levels yield.
bool ZelRelationship::Dependency::isAggrigationRequired(ZelResource *resource) {
  return iv_pParent != nullptr && iv_pCondition != nullptr &&
         resource->locateRelationship(getDirection(), getRelationshipId()) != nullptr;
}

// Membership in the set is the remembered result: a resource in it had a true result at this level
// when it was last worked out.
void ZelRelationship::Dependency::setLevelAggrigationState(ZelResource *resource, int state) {
  if (state != 0) {
    if (!iv_collOfResources.contains(resource)) iv_collOfResources.add(resource);
  } else {
    iv_collOfResources.remove(resource);
  }
}

// The remembered result goes together with the variable, or a later evaluation that is not queued
// at this level would reuse it. Numeric levels remember nothing here.
void ZelRelationship::Dependency::resetVariables(ZelResource *resource) {
  ZelTrigger::Correlation::resetVariables(resource);
  if (!isNumeric()) iv_collOfResources.remove(resource);
}

// Sum, difference and product are computed unsigned because signed overflow is undefined; they
// wrap instead, so 2147483647 plus 1 gives -2147483648. Maximum and minimum compare as signed
// values. An unknown operation leaves the accumulator unchanged.
void ZelRelationship::Dependency::numericAggregate(std::int32_t &accumulator, std::int32_t value) const {
  const auto a = static_cast<std::uint32_t>(accumulator);
  const auto v = static_cast<std::uint32_t>(value);
  switch (iv_nRel >> 8) {
    case opPlus: accumulator = static_cast<std::int32_t>(a + v); break;
    case opMinus: accumulator = static_cast<std::int32_t>(a - v); break;
    case opTimes: accumulator = static_cast<std::int32_t>(a * v); break;
    case opMax: accumulator = value > accumulator ? value : accumulator; break;
    case opMin: accumulator = value < accumulator ? value : accumulator; break;
    case opUnion: accumulator = static_cast<std::int32_t>(a | v); break;
    case opSet: accumulator = value; break;
    default: break;
  }
}

// An accumulator of -1 means that there is no result yet, so the first value is taken as it is.
// With AND the values 1 and 0 lead from -1 to 1 and then to 0; with OR they end at 1. The value
// itself must not be -1, because it would count as true here.
void ZelRelationship::Dependency::combine(std::int32_t &accumulator, std::int32_t value) const {
  if (accumulator == -1) {
    accumulator = value;
  } else if ((iv_nRel & 0xFF) == relOr) {
    accumulator = accumulator != 0 || value != 0 ? 1 : 0;
  } else {
    accumulator = accumulator != 0 && value != 0 ? 1 : 0;
  }
}

// A change at one level can alter every level above it, so the whole tree is evaluated from the
// top.
void ZelRelationship::Dependency::evaluate(ZelResource *resource) {
  Dependency *top = this;
  while (top->iv_pParent != nullptr) top = top->iv_pParent;
  top->evaluateSubDeps(resource);
  // The walk skips levels whose relationship the resource does not have, so this level may still
  // be queued and is taken off here.
  removeFromEvaluation(resource, false);
}

// Works depth first: sub levels are folded in, then this level's own partners, and the outcome
// goes into the variable. Sub levels whose relationship the resource lacks add nothing. The return
// value is the raw accumulator, not the stored form, so that the level above can still tell -1
// from 0.
std::int32_t ZelRelationship::Dependency::evaluateSubDeps(ZelResource *resource) {
  std::int32_t acc = isNumeric() ? getNumericEvaluationInitialValue(iv_nRel >> 8) : -1;
  decltype(iv_collOfDependencies)::Cursor cursor(iv_collOfDependencies);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    Dependency *sub = cursor.element();
    if (!resource->hasRelationship(sub->getDirection(), sub->getRelationshipId())) continue;
    const std::int32_t value = sub->evaluateSubDeps(resource);
    // For numbers -1 is an ordinary value and is aggregated; otherwise it means no result and is
    // left out.
    if (isNumeric())
      numericAggregate(acc, value);
    else if (value != -1)
      combine(acc, value);
  }
  const bool queued = isEvaluationPending(resource);
  if (isAggrigationRequired(resource)) {
    if (isNumeric()) {
      auto accumulator = static_cast<std::uint32_t>(acc);
      getRootOperator().evaluate(resource, this, accumulator);
      acc = static_cast<std::int32_t>(accumulator);
    } else {
      // The partners are asked again only when this level is queued for the resource; otherwise
      // the remembered result serves. A broken dependency counts as false. The numeric branch
      // remembers nothing and aggregates the partners on every pass.
      if (queued) setLevelAggrigationState(resource, !isBroken() && getRootOperator().evaluate(resource, this) ? 1 : 0);
      combine(acc, getLevelAggrigationState(resource) ? 1 : 0);
    }
  }
  if (queued) removeFromEvaluation(resource, false);
  std::uint32_t result;
  // The raw results -1, 0 and 1 are stored as 0, 0 and 1 by the two-state model and as 0, 1 and 2
  // by the three-state model. Other models store the number unchanged.
  switch (getStateModel()) {
    case twoStateCorrelation: result = acc == 1 ? 1 : 0; break;
    case threeStateCorrelation: result = static_cast<std::uint32_t>(acc + 1); break;
    default: result = static_cast<std::uint32_t>(acc); break;
  }
  resource->setVariable(getVariable(), result, static_cast<ZelImmStr::Handle *>(nullptr), this);
  return acc;
}

// Climbs from a level that may have lost its use and deletes each one that has neither condition
// nor sub levels. If nothing else uses the path a/b, the level for a/b goes first, which empties
// the level for a, and that goes next. The top level is never deleted here.
void ZelRelationship::Dependency::collectGarbage(Dependency *dependency) {
  while (dependency != nullptr) {
    if (dependency->iv_pParent == nullptr) return;
    if (dependency->iv_pCondition != nullptr || !dependency->iv_collOfDependencies.isEmpty()) break;
    // Read before the deletion, whose destructor also removes the level from its parent and so may
    // leave the parent empty for the next pass.
    Dependency *parent = dependency->iv_pParent;
    cv_pConfigFactory->deleteConfigObject(dependency);
    dependency = parent;
  }
  // This level stays because it is still in use, but its inputs may have changed, so it is
  // evaluated again.
  if (dependency != nullptr) ZelStructure::current->addForGlobalEvaluation(dependency);
}

bool ZelRelationship::Dependency::Aggrigator::evaluate(ZelResource *resource, ZelTrigger::Correlation *correlation) {
  auto *dependency = static_cast<Dependency *>(correlation);
  const std::uint32_t relation = dependency->getRelation() & 0xFF;
  ZelRelationship *relationship = dependency->getCondition() != nullptr
                                      ? resource->locateRelationship(dependency->getDirection(),
                                                                     dependency->getRelationshipId())
                                      : nullptr;
  // With no partners to ask, AND holds and OR does not.
  if (relationship == nullptr) return relation != relOr;
  return relationship->checkCondition(relation, dependency->getCondition());
}

// The accumulator arrives with the sub levels already folded in and stays unchanged when there is
// no condition or no relationship. It is converted to signed and back around the call because
// aggregateCondition works on signed values.
void ZelRelationship::Dependency::Aggrigator::evaluate(ZelResource *resource, ZelTrigger::Correlation *correlation,
                                                       std::uint32_t &accumulator) {
  auto *dependency = static_cast<Dependency *>(correlation);
  if (dependency->getCondition() == nullptr) return;
  if (ZelRelationship *relationship =
          resource->locateRelationship(dependency->getDirection(), dependency->getRelationshipId())) {
    auto value = static_cast<std::int32_t>(accumulator);
    relationship->aggregateCondition(dependency->getCondition(), value);
    accumulator = static_cast<std::uint32_t>(value);
  }
}

// The dependency trigger.

ZelRelationship::Dependency *ZelRelationship::Dependency::Trigger::locateDependency(ZelImmStr::Handle *name,
                                                                                  DIRECTION direction) const {
  // Looks the id up without interning it: a text the dictionary does not know cannot name a
  // correlation.
  ZelImmStr::Handle *id =
      ZelStructure::current->dictionary().locateHandle(dependencyId(direction, ZelImmStr::getText(name).c_str()).c_str());
  return id != nullptr ? static_cast<Dependency *>(locateCorrelation(id)) : nullptr;
}

void ZelRelationship::Dependency::Trigger::addOrReplaceDependency(Dependency *dependency) {
  if (auto *existing = static_cast<Dependency *>(locateCorrelation(dependency->getId().getHandle()));
      existing != nullptr && existing != dependency) {
    // The sub levels must move before the old dependency is deleted, since its destructor deletes
    // those it still has.
    existing->moveSubDeps(dependency);
    cv_pConfigFactory->deleteConfigObject(existing);
  }
  addOrReplaceCorrelation(dependency, 1);
}

ZelRelationship::Dependency *ZelRelationship::Dependency::Trigger::createDependency(ZelImmStr::Handle *name,
                                                                                  DIRECTION direction,
                                                                                  std::uint32_t relation,
                                                                                  StateModel stateModel,
                                                                                  std::uint32_t rank) {
  // An existing tree is kept and reconfigured on all its levels, so the conditions hanging on it
  // stay in place.
  if (Dependency *existing = locateDependency(name, direction)) {
    existing->setConfigState(relation, stateModel, rank);
    return existing;
  }
  ZelImmStr::Handle *id = intern(dependencyId(direction, ZelImmStr::getText(name).c_str()));
  auto *created = new Dependency(this, direction, id, nullptr, relation, stateModel, rank, nullptr, nullptr,
                                 ZelStructure::current->getUpdateConfigSource());
  ZelImmStr::releaseHandle(id);
  created->setup();
  addOrReplaceCorrelation(created, 1);
  return created;
}

ZelRelationship::Dependency *ZelRelationship::Dependency::Trigger::createDependency(const char *name,
                                                                                  DIRECTION direction,
                                                                                  std::uint32_t relation,
                                                                                  StateModel stateModel,
                                                                                  std::uint32_t rank) {
  ZelImmStr interned(name, ZelStructure::current->dictionary());
  return createDependency(interned.getHandle(), direction, relation, stateModel, rank);
}

ZelRelationship::Dependency *ZelRelationship::Dependency::Trigger::createDependency(ZelImmStr::Handle *conditionId,
                                                                                  const char *relationshipPath,
                                                                                  DIRECTION direction,
                                                                                  Condition *condition) {
  // For condition C and the forward path a/b this yields the top level %fd:C, below it %fd:C/a
  // with relationship a, and below that %fd:C/a/b with relationship a/b, which gets the condition.
  // Levels already there are shared with other paths of the same condition id.
  Dependency *current = locateDependency(conditionId, direction);
  if (current == nullptr)
    current = createDependency(conditionId, direction, relAnd, threeStateCorrelation, condition->getEvaluationRank() + 1);
  // One level per part of the path; the ids spell the path walked so far.
  std::string rest = relationshipPath != nullptr ? relationshipPath : "";
  std::string full = current->getId().getText().c_str();
  for (;;) {
    const std::size_t slash = rest.find('/');
    // An empty path or an empty part, as in /a, a//b or a/, is refused. Levels made so far that
    // have no other use are collected, and the caller gets null.
    if (slash == 0 || rest.empty()) {
      Dependency::collectGarbage(current);
      return nullptr;
    }
    const bool last = slash == std::string::npos;
    full += "/" + rest.substr(0, slash);
    rest = last ? std::string() : rest.substr(slash + 1);
    ZelImmStr::Handle *id = intern(full);
    Dependency *sub = current->locateSubDependency(id);
    if (sub == nullptr) {
      // The relationship id is all that follows the first slash, which requires a condition id
      // without a slash.
      ZelImmStr::Handle *relationshipId = intern(full.substr(full.find('/') + 1));
      // A new level inherits relation, state model and rank from the level above, so the tree
      // stays uniform. Only the last level receives the condition.
      sub = new Dependency(this, direction, id, relationshipId, current->getRelation(), current->getStateModel(),
                           current->getEvaluationRank(), current, last ? condition : nullptr, nullptr);
      ZelImmStr::releaseHandle(relationshipId);
      sub->setup();
      addOrReplaceCorrelation(sub, 0);
      current->addSubDependency(sub);
    } else if (last) {
      // The level may have been made as a middle step of a longer path: after a/b, the path a
      // finds its level already there without a condition.
      sub->setCondition(condition);
    }
    ZelImmStr::releaseHandle(id);
    current = sub;
    if (last) return current;
  }
}

// Climbs from the level of the given relationship and clears each level that no longer applies to
// the resource. The first level that still applies is queued, because one of its inputs is gone.
// If even the top level has nothing left, it is cleared too and nothing is queued.
void ZelRelationship::Dependency::Trigger::resetDepVariables(DIRECTION direction, ZelImmStr::Handle *relationshipId,
                                                              ZelResource *resource) {
  forEachCorrelation(direction, relationshipId, [&](Correlation *correlation) {
    auto *level = static_cast<Dependency *>(correlation);
    Dependency *left = nullptr;
    while (level != nullptr) {
      const bool applies =
          level->getParent() != nullptr
              ? resource->hasRelationship(direction, level->getRelationshipId())
              : [&] {
                  // A top level has no relationship to test, so it applies as long as some sub
                  // level other than the one just cleared is still evaluated on the resource.
                  decltype(level->iv_collOfDependencies)::Cursor cursor(level->iv_collOfDependencies);
                  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
                    if (cursor.element() != left && cursor.element()->isEvaluationRequired(resource)) return true;
                  return false;
                }();
      if (applies) break;
      level->resetVariables(resource);
      level->removeFromEvaluation(resource, false);
      left = level;
      level = level->getParent();
    }
    if (level != nullptr) level->addForEvaluation(resource);
  });
}

// Conditions.

ZelRelationship::Condition::Condition(ZelRelationship::Trigger *trigger, DIRECTION direction, ZelImmStr::Handle *id,
                                      ZelImmStr::Handle *conditionId, ZelImmStr::Handle *relationshipId,
                                      StateModel stateModel, std::uint32_t rank)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      ZelRelationship::Trigger::Correlation(trigger, direction, id, relationshipId, stateModel, rank),
      iv_strConditionId(conditionId) {}

ZelRelationship::Condition::~Condition() {
  // While this is still a condition: the unlinking asks which resources it evaluates.
  cleanupRequiredTriggers();
  if (Dependency *leaf = iv_pDependency) {
    // Cleared first, and the level's pointer back after it: collectGarbage spares a level that has
    // a condition, and a level deleted with its pointer still set would delete this condition a
    // second time.
    iv_pDependency = nullptr;
    leaf->setCondition(nullptr);
    Dependency::collectGarbage(leaf);
  }
}

void ZelRelationship::Condition::setDefaultConfigState() {
  cleanup(true);
  ZelStructure::current->addForGlobalEvaluation(this);
  setEvaluationRank(0);
  resetAction(0);
  resetAction(1);
  resetHistoryMsg(0);
  resetHistoryMsg(1);
  if (getStateModel() != twoStateCorrelation) resetHistoryMsg(-1);
}

bool ZelRelationship::Condition::isEvaluationRequired(ZelResource *resource) { return evaluates(*this, resource); }

// Reaches only the conditions that depend on the changed variable. Each one also gets a filter, so
// that the change counts only on resources where the condition is evaluated.
void ZelRelationship::Condition::Trigger::variableChanged(ZelVariable::ChangeDescriptor *descriptor) {
  const VariableDependencies::Dependents *dependents = locateDependents(descriptor->iv_hVariable);
  if (dependents == nullptr) return;
  for (ZelTrigger::Correlation *correlation : *dependents) {
    auto *condition = static_cast<Condition *>(correlation);
    condition->takeChange(*descriptor, [condition](ZelResource *resource) { return evaluates(*condition, resource); });
  }
}

ZelRelationship::Condition *ZelRelationship::Condition::Trigger::locateCondition(const char *conditionId,
                                                                               const char *relationshipPath,
                                                                               DIRECTION direction) const {
  // The direction is the one the condition was created with, not its own, which is the opposite.
  // The leading :: is needed because the parameter hides the function of the same name.
  return static_cast<Condition *>(locateCorrelation(::conditionId(direction, conditionId, relationshipPath).c_str()));
}

ZelRelationship::Condition *ZelRelationship::Condition::Trigger::createCondition(const char *conditionId,
                                                                               const char *relationshipPath,
                                                                               DIRECTION direction,
                                                                               StateModel stateModel,
                                                                               std::uint32_t rank) {
  // An existing condition keeps its place in the dependency tree and takes only the update source,
  // if there is one, the state model and the rank.
  if (Condition *existing = locateCondition(conditionId, relationshipPath, direction)) {
    if (ZelConfig::Source *update = ZelStructure::current->getUpdateConfigSource())
      existing->performConfigUpdate(update);
    existing->setStateModel(stateModel);
    existing->setEvaluationRank(rank);
    return existing;
  }
  ZelImmStr::Handle *handle = intern(::conditionId(direction, conditionId, relationshipPath));
  ZelImmStr::Handle *name = intern(conditionId);
  ZelImmStr::Handle *relationshipId = intern(relationshipPath);
  // The direction is turned round: a resource that depends on its partners through a forward
  // relationship needs the condition evaluated at those partners, which hold the backward one.
  auto *created = new Condition(this, direction == FORWARD ? BACKWARD : FORWARD, handle, name, relationshipId,
                                stateModel, rank);
  for (ZelImmStr::Handle *acquired : {handle, name, relationshipId}) ZelImmStr::releaseHandle(acquired);
  return addOrReplaceCondition(created, direction, relationshipPath);
}

ZelRelationship::Condition *ZelRelationship::Condition::Trigger::addOrReplaceCondition(Condition *condition,
                                                                                     DIRECTION creationDirection,
                                                                                     const char *relationshipPath) {
  addOrReplaceCorrelation(condition, 0);
  Dependency *leaf = ZelStructure::current->getRelDepTrigger().createDependency(
      condition->getConditionId().getHandle(), relationshipPath, creationDirection, condition);
  // The path was refused. No level points to the condition and its own dependency pointer is not
  // set yet, so deleting it leaves the tree alone.
  if (leaf == nullptr) {
    removeCorrelation(condition);
    cv_pConfigFactory->deleteConfigObject(condition);
    return nullptr;
  }
  condition->setDependency(leaf);
  return condition;
}

void ZelRelationship::Condition::Trigger::queryCorrelationInfo(ZelTrigger::Correlation *correlation,
                                                               ZelDataVector::OutMsg::Table &table) {
  auto *condition = static_cast<Condition *>(correlation);
  table.setData(0x3011, static_cast<const char *>(nullptr), condition->getRelationshipId());
  // Written for a backward condition only. This is the condition's own direction, so the entry
  // goes with ids that begin with %fc:.
  if (condition->getDirection() == BACKWARD) table.setData(0x3020, 1);
  // The id without its four-character prefix, up to the first "/".
  const std::string id = condition->getId().getText().c_str();
  // In %fc:disk/a/b the first slash is at position 8, so 8 - 4 = 4 characters from position 4 give
  // disk.
  table.setData(0x3041, id.substr(4, id.find('/') == std::string::npos ? std::string::npos : id.find('/') - 4).c_str());
}

// Undoes for one resource what addForEvaluation set up: the required triggers are unlinked, the
// variables are reset and a pending evaluation is dropped, so the condition is not evaluated there
// afterwards on account of an old request.
void ZelRelationship::Condition::Trigger::resetConVariables(DIRECTION direction, ZelImmStr::Handle *relationshipId,
                                                            ZelResource *resource) {
  forEachCorrelation(direction, relationshipId, [&](Correlation *condition) {
    condition->unlinkRequiredTriggers(resource);
    condition->resetVariables(resource);
    condition->removeFromEvaluation(resource, false);
  });
}
