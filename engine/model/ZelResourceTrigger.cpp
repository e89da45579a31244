/*
 * Turns links between a resource and a trigger into membership, and membership into evaluation.
 * The first link makes TriggerLinks call Trigger::addResource, which links the triggers its
 * correlations require and hands the resource on for evaluation; when the last link goes,
 * TriggerLinks deletes itself and its destructor calls removeResource. A required trigger is
 * linked with a null source, so one link can cascade to further triggers. ZelStructure::current
 * supplies the configuration source, the dictionary and the register of links whose trigger is
 * missing, so it must be set before any of this runs.
 */
#include "engine/model/ZelResourceTrigger.h"

#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"

// Trigger.

ZelResource::Trigger::Trigger(ZelImmStr::Handle *id, ZelImmStr::Handle *description)
    : ZelTrigger(id, description),
      ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()) {}

ZelResource::Trigger::~Trigger() {
  // The dependents go first: TriggerLinks::breakDependency calls removeResource and
  // removeDependency on this trigger, which still need its correlations, actions and collections.
  iv_triDependencies.breakAll(this);
  cleanup();
  ZelStructure::current->removeTrigger(this);
}

template <class Fn>
void ZelResource::Trigger::forEachCorrelation(Fn fn) {
  CollOfCorrelations::Cursor cursor(getCorrelations());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fn(cursor.element());
}

ZelResource::Trigger::Correlation *ZelResource::Trigger::createCorrelation(
    ZelImmStr::Handle *id, ZelTrigger::Correlation::StateModel stateModel, std::uint32_t evaluationRank) {
  // Updating in place keeps pointers to the correlation valid, and a repeated call with the same
  // id leaves the last state model and rank. The downcast relies on this trigger holding
  // correlations of the type created below.
  if (ZelTrigger::Correlation *existing = locateCorrelation(id)) {
    auto *correlation = static_cast<Correlation *>(existing);
    correlation->performConfigUpdate(ZelStructure::current->getUpdateConfigSource());
    correlation->setStateModel(stateModel);
    correlation->setEvaluationRank(evaluationRank);
    return correlation;
  }
  auto *correlation = new Correlation(this, id, stateModel, evaluationRank);
  addOrReplaceCorrelation(correlation, 0);
  return correlation;
}

ZelResource::Trigger::Correlation *ZelResource::Trigger::createCorrelation(
    const char *id, ZelTrigger::Correlation::StateModel stateModel, std::uint32_t evaluationRank) {
  ZelImmStr interned(id, ZelStructure::current->dictionary());
  return createCorrelation(interned.getHandle(), stateModel, evaluationRank);
}

void ZelResource::Trigger::addResource(ZelResource *resource) {
  // The resource enters the set before its required triggers are linked, so a call that comes back
  // for the same resource during that cascade ends here.
  if (iv_collOfResources.contains(resource)) return;
  iv_collOfResources.add(resource);
  linkRequiredTriggers(resource);
  addForEvaluation(resource);
  // Action 1 is run for a resource that joins, action 0 for one that leaves.
  if (Action *action = getAction(1)) static_cast<ZelGlobalProcedure *>(action)->addForEvaluation(resource);
}

void ZelResource::Trigger::removeResource(ZelResource *resource) {
  // A resource that is not a member is ignored, so a repeated removal neither unlinks the required
  // triggers twice nor runs action 0 again.
  if (!iv_collOfResources.remove(resource)) return;
  unlinkRequiredTriggers(resource);
  // The resource has already left the set, so resetVariables, which walks the members, would not
  // reach it; its variables are reset here for each correlation.
  forEachCorrelation([resource](ZelTrigger::Correlation *correlation) {
    correlation->resetVariables(resource);
    correlation->removeFromEvaluation(resource, false);
  });
  if (Action *action = getAction(0)) static_cast<ZelGlobalProcedure *>(action)->addForEvaluation(resource);
}

void ZelResource::Trigger::linkRequiredTriggers(ZelResource *resource) {
  forEachCorrelation([resource](ZelTrigger::Correlation *correlation) { correlation->linkRequiredTriggers(resource); });
}

void ZelResource::Trigger::unlinkRequiredTriggers(ZelResource *resource) {
  forEachCorrelation(
      [resource](ZelTrigger::Correlation *correlation) { correlation->unlinkRequiredTriggers(resource); });
}

void ZelResource::Trigger::resetVariables(ZelTrigger::Correlation *correlation) {
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    cursor.element()->resetVariable(correlation->getVariable(), correlation);
}

// Evaluates the correlation on the current members and then takes it off the structure's
// evaluation; with no members only the second step has an effect.
void ZelResource::Trigger::evaluateGlobally(ZelTrigger::Correlation *correlation) {
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) correlation->evaluate(cursor.element());
  ZelStructure::current->removeFromEvaluation(correlation);
}

void ZelResource::Trigger::linkToResource(ZelResource *resource, ZelConfig::Source *source) {
  resource->linkToTrigger(this, ZelTrigger::getId().getHandle(), source);
}

void ZelResource::Trigger::unlinkFromResource(ZelResource *resource, ZelConfig::Source *source) {
  resource->unlinkFromTrigger(ZelTrigger::getId().getHandle(), source);
}

// The null source marks the links as implicit. This covers the resources that are members now;
// later ones get theirs from linkRequiredTriggers in addResource.
void ZelResource::Trigger::linkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *) {
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) trigger->linkToResource(cursor.element(), nullptr);
}

void ZelResource::Trigger::unlinkRequiredTrigger(ZelTrigger *trigger, ZelTrigger::Correlation *) {
  // Unlinking can end a membership, which changes no set of this trigger.
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    trigger->unlinkFromResource(cursor.element(), nullptr);
}

void ZelResource::Trigger::setDefaultConfigState() {
  setDescription(nullptr);
  resetAction(0);
  resetAction(1);
}

// Trigger correlation.

ZelResource::Trigger::Correlation::Correlation(Trigger *trigger, ZelImmStr::Handle *id, StateModel stateModel,
                                               std::uint32_t evaluationRank)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      ZelTrigger::Correlation(trigger, id, "correlation/", stateModel, evaluationRank) {
  requireEvaluationAlways();
}

ZelTrigger::Correlation::Factory *ZelResource::Trigger::Correlation::getCorrelationFactory() const {
  return cv_pFactory;
}

void ZelResource::Trigger::Correlation::getConfigObjectId(IString &id) const {
  id = getTrigger()->getId().getText();
  id += "::";
  id += getId().getText();
}

void ZelResource::Trigger::Correlation::setDefaultConfigState() {
  cleanup(true);
  // A correlation reset to its defaults has to be evaluated again on the members, not just on
  // resources that change.
  ZelStructure::current->addForGlobalEvaluation(this);
  setEvaluationRank(0);
  resetAction(0);
  resetAction(1);
  // Covers the indexes -1, 0 and 1.
  for (int index = -1; index < 2; ++index) resetHistoryMsg(index);
}

// Trigger links.

ZelResource::TriggerLinks::TriggerLinks(Trigger *trigger, ZelResource *resource, ZelImmStr::Handle *triggerId)
    : iv_pTrigger(trigger), iv_pResource(resource), iv_strTriggerId(triggerId) {
  // The object is registered in one of two places: with the trigger under the resource's id, or
  // with the structure under the trigger's id while the trigger is missing. The destructor,
  // breakDependency and restoreDependency keep to this pairing.
  if (trigger != nullptr)
    trigger->addDependency(resource->getId().getHandle(), this);
  else
    ZelStructure::current->addBrokenDependency(triggerId, static_cast<ZelDependentOn<ZelTrigger> *>(this));
}

ZelResource::TriggerLinks::~TriggerLinks() {
  iv_pResource->removeTriggerLinks(this);
  if (iv_pTrigger != nullptr) {
    iv_pTrigger->removeDependency(iv_pResource->getId().getHandle(), this);
    // Membership ends here when the last link is removed, since deleteIfUnused only deletes the
    // object.
    iv_pTrigger->removeResource(iv_pResource);
  } else {
    ZelStructure::current->removeBrokenDependency(iv_strTriggerId.getHandle(),
                                                  static_cast<ZelDependentOn<ZelTrigger> *>(this));
  }
  CollOfExplicitLinks::Cursor cursor(iv_collOfExplicitLinks);
  // The cursor is set to the first element again on each pass because the removal changes the
  // collection under it.
  while (cursor.setToFirst()) {
    ExplicitLink *link = cursor.element();
    iv_collOfExplicitLinks.removeAt(cursor);
    // Detaching keeps the link's destructor from calling removeLink on this object while it is
    // being destroyed.
    link->detach();
    link->getConfigObjectFactory()->deleteConfigObject(link);
  }
}

void ZelResource::TriggerLinks::addLink(ZelConfig::Source *source) {
  if (source == nullptr) {
    ++iv_uImplicitUsage;
  } else {
    CollOfExplicitLinks::Cursor cursor(iv_collOfExplicitLinks);
    // A source counts once: if it is already present its link is refreshed and the usage stays as
    // it was. Otherwise the cursor left by the lookup is where the new link is inserted.
    if (iv_collOfExplicitLinks.locateElementWithKey(source, cursor)) {
      cursor.element()->performConfigUpdate(source);
      return;
    }
    iv_collOfExplicitLinks.addAt(new ExplicitLink(this, source), cursor);
  }
  // Only the step from 0 to 1 joins the trigger. With one explicit link present, an implicit one
  // makes the usage 2 and nothing more happens. Without a trigger the joining waits for
  // restoreDependency.
  if (getUsage() == 1 && iv_pTrigger != nullptr) iv_pTrigger->addResource(iv_pResource);
}

int ZelResource::TriggerLinks::removeLink(ZelConfig::Source *source) {
  if (source == nullptr) {
    if (iv_uImplicitUsage == 0) return 0;
    --iv_uImplicitUsage;
  } else {
    CollOfExplicitLinks::Cursor cursor(iv_collOfExplicitLinks);
    if (!iv_collOfExplicitLinks.locateElementWithKey(source, cursor)) return 0;
    ExplicitLink *link = cursor.element();
    iv_collOfExplicitLinks.removeAt(cursor);
    link->detach();
    link->getConfigObjectFactory()->deleteConfigObject(link);
  }
  // This may delete the object, so no member is touched after it.
  deleteIfUnused();
  return 1;
}

// Serves a link that is already being destroyed: it is taken out of the collection but not
// deleted.
int ZelResource::TriggerLinks::removeLink(ExplicitLink *link) {
  if (!iv_collOfExplicitLinks.remove(link)) return 0;
  deleteIfUnused();
  return 1;
}

int ZelResource::TriggerLinks::deleteIfUnused() {
  if (getUsage() != 0) return 0;
  delete this;
  return 1;
}

void ZelResource::TriggerLinks::breakDependency(ZelTrigger *trigger) {
  auto *resourceTrigger = static_cast<Trigger *>(trigger);
  // Leaving the set comes first, while the trigger can still be reached. The links and their
  // counts stay, so that restoreDependency can bring the membership back.
  resourceTrigger->removeResource(iv_pResource);
  resourceTrigger->removeDependency(iv_pResource->getId().getHandle(), this);
  ZelStructure::current->addBrokenDependency(iv_strTriggerId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  iv_pTrigger = nullptr;
  // Follows the change of iv_pTrigger because the resource's entry copies the trigger that
  // getTrigger returns at this moment.
  iv_pResource->retargetTriggerLinks(this);
}

void ZelResource::TriggerLinks::restoreDependency(ZelTrigger *trigger) {
  iv_pTrigger = static_cast<Trigger *>(trigger);
  iv_pResource->retargetTriggerLinks(this);
  iv_pTrigger->addDependency(iv_pResource->getId().getHandle(), this);
  ZelStructure::current->removeBrokenDependency(iv_strTriggerId.getHandle(), static_cast<ZelDependentOn<ZelTrigger> *>(this));
  // Links added while the trigger was missing were only counted. With two implicit links and one
  // explicit link the usage is 3, and the resource joins once.
  if (getUsage() != 0) iv_pTrigger->addResource(iv_pResource);
}

ZelResource::TriggerLinks::ExplicitLink::~ExplicitLink() {
  if (iv_pTriggerLinks != nullptr) iv_pTriggerLinks->removeLink(this);
}

void ZelResource::TriggerLinks::ExplicitLink::getConfigObjectId(IString &id) const {
  // For resource R and trigger T the id is "R::T"; a detached link yields just "::".
  id = iv_pTriggerLinks != nullptr ? iv_pTriggerLinks->getResource()->getId().getText() : IString();
  id += "::";
  if (iv_pTriggerLinks != nullptr) id += iv_pTriggerLinks->getTriggerId().getText();
}
