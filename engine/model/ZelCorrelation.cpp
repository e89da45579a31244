/*
 * Builds a rule's operator tree, runs it for queued resources and writes each result into the
 * rule's result variable. addOperator registers the rule with the trigger or the named resources
 * whose variables it reads, so that their changes queue it again. A missing named resource makes
 * the rule broken: it writes no results until restoreDependency brings the count to zero and
 * queues it for every resource. Waits and queues are kept through ZelStructure::current, which
 * must be set during these calls.
 */
#include "engine/model/ZelCorrelation.h"

#include <string>

#include "engine/model/ZelCorrelationOperators.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

namespace {

ZelImmStr::Handle *acquireResultVariable(ZelImmStr::Handle *id, const char *prefix) {
  if (prefix == nullptr) return ZelVariable::acquireHandle(id);
  const std::string name = std::string(prefix) + ZelImmStr::getText(id).c_str();
  return ZelVariable::acquireHandle(name.c_str());
}

}  // namespace

// The rule owns its root compound but not the trigger. The root attribute 0x10800 shifted right by
// 8 is 264, opSet, with the AND and NOT bits clear, so a numeric evaluation starts from 0.
ZelTrigger::Correlation::Correlation(ZelTrigger *trigger, ZelImmStr::Handle *id, const char *variablePrefix,
                                     StateModel stateModel, std::uint32_t evaluationRank)
    : iv_strId(id),
      iv_pTrigger(trigger),
      iv_stateModel(stateModel),
      iv_uEvaluationRank(evaluationRank),
      iv_pCompoundOperator(new CompoundOperator(cv_uRootAttr, nullptr)) {
  ZelImmStr::Handle *variable = acquireResultVariable(id, variablePrefix);
  iv_strVariable.setHandle(variable);
  ZelVariable::releaseHandle(variable);
}

// cleanup still walks the operators and has the trigger reset the results, so it runs before the
// tree is deleted and before the rule leaves the trigger. Deleting the root deletes the operators,
// hence the false.
ZelTrigger::Correlation::~Correlation() {
  cleanup(false);
  delete iv_pCompoundOperator;
  iv_pTrigger->removeCorrelation(this);
  ZelStructure::current->removeFromEvaluation(this);
  resetEvaluation();
}

ZelTrigger::Correlation::CompoundOperator *ZelTrigger::Correlation::addOperator(std::uint32_t attr,
                                                                               const char *leftText,
                                                                               const char *rightText,
                                                                               std::uint32_t constant,
                                                                               CompoundOperator *compound) {
  if (compound == nullptr) compound = iv_pCompoundOperator;
  // opSet without texts opens no nested compound: it goes on below as an operator, which can set
  // the plain constant.
  if (leftText == nullptr && rightText == nullptr && (attr >> 8) != opSet)
    return new CompoundOperator(attr, compound);
  ZelResource *leftResource = nullptr;
  ZelResource *rightResource = nullptr;
  ZelImmStr::Handle *leftMissing = nullptr;
  ZelImmStr::Handle *rightMissing = nullptr;
  ZelImmStr::Handle *left = ZelVariable::acquireHandle(leftText, &leftResource, &leftMissing);
  ZelImmStr::Handle *right = ZelVariable::acquireHandle(rightText, &rightResource, &rightMissing);
  LocalOperator *op;
  if (leftResource == nullptr && rightResource == nullptr && leftMissing == nullptr && rightMissing == nullptr) {
    op = new LocalOperator(attr, left, right, constant);
  } else {
    auto *global = new GlobalOperator(attr, left, leftResource, leftMissing, right, rightResource, rightMissing,
                                      constant);
    // Each missing side counts once, so one operator can add 2. Until all are restored, isBroken
    // stays true and evaluate writes no result.
    if (const int missing = global->numberOfMissingSides(); missing != 0) {
      countBrokenDependencies(missing);
      for (int side = 0; side < 2; ++side)
        if (!global->getMissingId(side).isNull())
          ZelStructure::current->addBrokenDependency(global->getMissingId(side).getHandle(),
                                                     static_cast<ZelDependentOn<ZelResource> *>(this));
    }
    op = global;
    iv_fNamesResources = true;
  }
  compound->add(op);
  op->setupDependencies(this);
  // The operator is built and registered by now, so the uses acquired above can go.
  for (ZelImmStr::Handle *handle : {left, right, leftMissing, rightMissing}) ZelImmStr::releaseHandle(handle);
  return compound;
}

void ZelTrigger::Correlation::addRequiredTrigger(const char *name) {
  ZelImmStr interned(name, ZelStructure::current->dictionary());
  addRequiredTrigger(interned.getHandle());
}

// A repeated name changes nothing. The set stores bare handles, so a use is added here and
// released in cleanupRequiredTriggers. A missing trigger is waited for, but isBroken looks only at
// missing resources, so the rule is still evaluated.
void ZelTrigger::Correlation::addRequiredTrigger(ZelImmStr::Handle *name) {
  if (iv_collOfRequiredTriggerIds.contains(name)) return;
  ZelImmStr::incUsage(name);
  iv_collOfRequiredTriggerIds.add(name);
  ZelResource::Trigger *trigger = ZelStructure::current->locateTrigger(name);
  if (trigger == nullptr) {
    ZelStructure::current->addBrokenDependency(name, static_cast<ZelDependentOn<ZelTrigger> *>(this));
    ++iv_uNumOfBrokenTriDependencies;
    return;
  }
  restoreDependency(static_cast<ZelTrigger *>(trigger));
}

// Taking the trigger out of iv_collOfRequiredTriggers lets restoreDependency link it anew later;
// its name stays in iv_collOfRequiredTriggerIds.
void ZelTrigger::Correlation::breakDependency(ZelTrigger *trigger) {
  auto *required = static_cast<ZelResource::Trigger *>(trigger);
  ++iv_uNumOfBrokenTriDependencies;
  required->removeDependency(iv_strId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  iv_pTrigger->unlinkRequiredTrigger(trigger, this);
  iv_collOfRequiredTriggers.remove(trigger);
  ZelStructure::current->addBrokenDependency(trigger->getId().getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
}

// Serves a returning trigger as well as one that addRequiredTrigger found at once. The latter was
// never waited for, so the count drops only when a wait was removed; otherwise it could wrap from
// 0 to 0xFFFFFFFF.
void ZelTrigger::Correlation::restoreDependency(ZelTrigger *trigger) {
  ZelImmStr::Handle *name = trigger->getId().getHandle();
  if (ZelStructure::current->removeBrokenDependency(name, static_cast<ZelDependentOn<ZelTrigger> *>(this)))
    --iv_uNumOfBrokenTriDependencies;
  if (iv_collOfRequiredTriggers.contains(trigger)) return;
  iv_collOfRequiredTriggers.add(trigger);
  static_cast<ZelResource::Trigger *>(trigger)->addDependency(iv_strId.getHandle(),
                                                            static_cast<ZelDependentOn<ZelTrigger> *>(this));
  iv_pTrigger->linkRequiredTrigger(trigger, this);
}

void ZelTrigger::Correlation::linkRequiredTriggers(ZelResource *resource) {
  TriggerSet::Cursor cursor(iv_collOfRequiredTriggers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->linkToResource(resource, nullptr);
}

void ZelTrigger::Correlation::unlinkRequiredTriggers(ZelResource *resource) {
  TriggerSet::Cursor cursor(iv_collOfRequiredTriggers);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    cursor.element()->unlinkFromResource(resource, nullptr);
}

// Each round removes the first element and starts over, so the cursor is never moved on from a
// removed element. A name is released only once the set no longer holds it.
void ZelTrigger::Correlation::cleanupRequiredTriggers() {
  TriggerSet::Cursor triggers(iv_collOfRequiredTriggers);
  while (triggers.setToFirst()) {
    ZelTrigger *trigger = triggers.element();
    iv_collOfRequiredTriggers.removeAt(triggers);
    static_cast<ZelResource::Trigger *>(trigger)->removeDependency(iv_strId.getHandle(),
                                                               static_cast<ZelDependentOn<ZelTrigger> *>(this));
    iv_pTrigger->unlinkRequiredTrigger(trigger, this);
  }
  HandleSet::Cursor names(iv_collOfRequiredTriggerIds);
  while (names.setToFirst()) {
    ZelImmStr::Handle *name = names.element();
    iv_collOfRequiredTriggerIds.removeAt(names);
    ZelImmStr::releaseHandle(name);
  }
}

void ZelTrigger::Correlation::startLocalEvaluation() { ZelStructure::current->addForLocalEvaluation(this); }

// Tells whether the rule was due for this resource. A global run covers every resource, so the
// queue is left alone then. When the last queued resource goes, the rule leaves the evaluation
// loop too.
bool ZelTrigger::Correlation::removeFromEvaluation(ZelResource *resource, bool deleted) {
  if (deleted) resourceDeleted(resource);
  if (iv_fAddedForGlobalEvaluation) return true;
  if (!dequeue(resource)) return false;
  if (iv_collForEvaluation.isEmpty()) ZelStructure::current->removeFromEvaluation(this);
  return true;
}

void ZelTrigger::Correlation::resetEvaluation() { iv_collForEvaluation.removeAll(); }

// The local loop ends only because evaluate(resource) dequeues what it was given; an override must
// do the same, or the first resource keeps coming back.
void ZelTrigger::Correlation::evaluate() {
  if (iv_fAddedForGlobalEvaluation) {
    iv_pTrigger->evaluateGlobally(this);
    return;
  }
  while (ZelResource *resource = iv_collForEvaluation.first()) evaluate(resource);
  ZelStructure::current->removeFromEvaluation(this);
}

void ZelTrigger::Correlation::evaluate(ZelResource *resource) {
  if (!isBroken()) {
    std::uint32_t value;
    // A truth value is shifted by the state model: two-state gives 0 or 1, three-state 1 or 2,
    // which leaves 0 for not yet evaluated. A true three-state rule writes 1 + 1 = 2.
    if (iv_stateModel == numericCorrelation)
      value = iv_pCompoundOperator->evaluateList(resource, this);
    else
      value = (iv_pCompoundOperator->evaluate(resource, this) ? 1U : 0U) + iv_stateModel;
    resource->setVariable(iv_strVariable.getHandle(), value, static_cast<ZelImmStr::Handle *>(nullptr), this);
  }
  // A broken rule dequeues the resource too, though without a result, so the loop in evaluate()
  // moves on.
  if (dequeue(resource) && iv_collForEvaluation.isEmpty() && !iv_fAddedForGlobalEvaluation)
    ZelStructure::current->removeFromEvaluation(this);
}

void ZelTrigger::Correlation::resetVariables(ZelResource *resource) {
  resource->resetVariable(iv_strVariable.getHandle(), this);
}

// A waiting rule is listed by rank, so it is taken out under the old rank and put back under the
// new one, globally or locally as before.
void ZelTrigger::Correlation::setEvaluationRank(std::uint32_t rank) {
  if (rank == iv_uEvaluationRank) return;
  ZelStructure &structure = *ZelStructure::current;
  if (!structure.addedForEvaluation(this)) {
    iv_uEvaluationRank = rank;
    return;
  }
  const bool global = iv_fAddedForGlobalEvaluation;
  structure.removeFromEvaluation(this);
  iv_uEvaluationRank = rank;
  if (global)
    structure.addForGlobalEvaluation(this);
  else
    structure.addForLocalEvaluation(this);
}

bool ZelTrigger::Correlation::namesResource(const ZelResource *resource) const {
  return iv_pCompoundOperator->namesResource(resource);
}

void ZelTrigger::Correlation::queueGlobally() { ZelStructure::current->addForGlobalEvaluation(this); }

void ZelTrigger::Correlation::breakDependency(ZelResource *resource) {
  // Results are reset for the first missing resource only, so this test has to come before the
  // count goes up.
  if (!isBroken()) iv_pTrigger->resetVariables(this);
  countBrokenDependencies(iv_pCompoundOperator->breakDependency(this, resource));
  ZelStructure::current->addBrokenDependency(resource->getId().getHandle(),
                                             static_cast<ZelDependentOn<ZelResource> *>(this));
}

// The count is lowered by adding a negative number converted to unsigned: 2 plus 0xFFFFFFFE wraps
// to 0. Changes were ignored while the rule was broken, so it must then be evaluated for every
// resource.
void ZelTrigger::Correlation::restoreDependency(ZelResource *resource) {
  countBrokenDependencies(-iv_pCompoundOperator->restoreDependency(this, resource));
  ZelStructure::current->removeBrokenDependency(resource->getId().getHandle(),
                                                static_cast<ZelDependentOn<ZelResource> *>(this));
  if (!isBroken()) ZelStructure::current->addForGlobalEvaluation(this);
}

// The slot equals the value evaluate writes, so getHistoryMsg can index by value: index 1 is slot
// 1 for two states and slot 2 for three. Index -1 in a two-state rule becomes 0xFFFFFFFF, which
// setHistoryMsg ignores.
std::uint32_t ZelTrigger::Correlation::slotOfIndex(int index) const {
  return static_cast<std::uint32_t>(iv_stateModel == twoStateCorrelation ? index : index + 1);
}

void ZelTrigger::Correlation::setHistoryMsg(int index, const char *text) {
  ZelImmStr interned(text, ZelStructure::current->dictionary());
  setHistoryMsg(index, interned.getHandle());
}

void ZelTrigger::Correlation::setHistoryMsg(int index, ZelImmStr::Handle *text) {
  const std::uint32_t slot = slotOfIndex(index);
  if (slot < 3) iv_strHistoryMsg[slot].setHandle(text);
}

IString &ZelTrigger::Correlation::buildExpression(IString &text) const {
  text.erase();
  iv_pCompoundOperator->buildExpression(text);
  return text;
}

void ZelTrigger::Correlation::dropBrokenWaits() {
  ZelStructure &structure = *ZelStructure::current;
  structure.removeBrokenDependencies(static_cast<ZelDependentOn<ZelResource> *>(this));
  structure.removeBrokenDependencies(static_cast<ZelDependentOn<ZelTrigger> *>(this));
  iv_uNumOfBrokenVarDependencies = 0;
  iv_uNumOfBrokenTriDependencies = 0;
}

void ZelTrigger::Correlation::cleanup(bool deleteOperators) {
  iv_pCompoundOperator->cleanupDependencies(this);
  // Read before dropBrokenWaits sets the count to 0. A broken rule's results are left alone, as
  // breakDependency reset them when the resource went.
  const bool resourceMissing = isBroken();
  dropBrokenWaits();
  if (!resourceMissing) iv_pTrigger->resetVariables(this);
  cleanupRequiredTriggers();
  if (deleteOperators) iv_pCompoundOperator->deleteOperators();
}

// Start value of a compound in evaluateList, and its result when it is empty. Products start from
// 1 because 0 would swallow them. MAX over the sides -5 and -3 gives -3 from INT32_MIN, but would
// give 0 from 0.
std::int32_t ZelTrigger::Correlation::getNumericEvaluationInitialValue(std::uint32_t operation) {
  switch (operation) {
    case opMax:
      return INT32_MIN;
    case opTimes:
      return 1;
    case opMin:
      return INT32_MAX;
    default:
      return 0;
  }
}

const char *ZelTrigger::Correlation::getMnemonic(std::uint32_t operation) {
  switch (operation) {
    case opElement: return " E { ";
    case opLesser: return " < { ";
    case opLesserEquals: return " <= { ";
    case opEquals: return " == { ";
    case opGreaterEquals: return " => { ";
    case opGreater: return " > { ";
    case opPlus: return " + { ";
    case opMinus: return " - { ";
    case opTimes: return " * { ";
    case opDivide: return " / { ";
    case opMax: return " MAX { ";
    case opMin: return " MIN { ";
    case opUnion: return " UNION { ";
    case opIntersect: return " INTERSECT { ";
    case opSet: return " SET { ";
    default: return " ? { ";
  }
}
