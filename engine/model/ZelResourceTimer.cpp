/*
 * Runs timers on resources. A Timer holds the settings and one Timeout for each resource it runs
 * on; startOn works out the interval through setupTimeout and registers the Timeout with the
 * timer, the resource and the structure. When the time is up, processTimeout queues the timer's
 * procedure for that resource and either starts over or deletes the Timeout. The delay and stop
 * values can come from variables of another resource, on which the timer then depends; while that
 * resource is missing, the dependency is kept as broken.
 */
#include "engine/model/ZelResourceTimer.h"

#include <string>

#include "engine/foundation/ZelTimeRef.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelStructure.h"

// Time-out.

ZelResource::Timeout::~Timeout() {
  // Leaves the three places that startOn registered it with, so a plain delete is enough to stop a
  // running timer.
  iv_pTimer->removeTimeout(this);
  iv_pResource->removeTimeout(this);
  ZelStructure::current->removeTimeout(this);
}

void ZelResource::Timeout::processTimeout() {
  if (ZelTrigger::Action *action = iv_pTimer->getAction())
    static_cast<ZelGlobalProcedure *>(action)->addForEvaluation(iv_pResource);
  else
    iv_pTimer->reportOn(iv_pResource, ZelDataVector::rsnProcedureNotFound, "processTimeout", nullptr);
  // A permanent timer starts over from its delay variable, even if startOn was given another kind
  // of stop. If the variables cannot be read, this is reported and the timeout ends like a single
  // one.
  if (iv_pTimer->isPermanent()) {
    if (iv_pTimer->setupTimeout(*this, Timer::stopByDelayVariable, 0, nullptr, iv_pResource) != 0) {
      ZelStructure::current->addTimeout(this);
      return;
    }
    iv_pTimer->reportOn(iv_pResource, ZelDataVector::rsnTimerIsNotRunning, "processTimeout", nullptr);
  }
  // The object deletes itself, so a caller must not use it after processTimeout.
  delete this;
}

// Timer.

ZelResource::Timer::Timer(ZelImmStr::Handle *id, ZelImmStr::Handle *description, ZelImmStr::Handle *delayVariableId,
                          ZelImmStr::Handle *stopDateVariableId, ZelImmStr::Handle *stopTimeVariableId,
                          ZelImmStr::Handle *timeRefVariableId, ZelImmStr::Handle *variableResourceId,
                          std::uint32_t modifiers, ZelTrigger::Action *action, ZelImmStr::Handle *actionId,
                          ZelResource *variableResource)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      iv_strId(id),
      iv_strDescription(description),
      iv_uModifiers(modifiers) {
  setVariables(delayVariableId, stopDateVariableId, stopTimeVariableId, timeRefVariableId, variableResourceId,
               variableResource);
  setAction(action, actionId);
}

ZelResource::Timer::~Timer() {
  // Each deletion takes the timeout out of this collection through its destructor, so fetching the
  // first one again leads to an empty collection and ends the loop.
  CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  while (cursor.setToFirst()) delete cursor.element();
  cleanupResourceDependency();
  ZelStructure::current->removeTimer(this);
}

void ZelResource::Timer::setVariables(ZelImmStr::Handle *delay, ZelImmStr::Handle *stopDate,
                                      ZelImmStr::Handle *stopTime, ZelImmStr::Handle *timeRef,
                                      ZelImmStr::Handle *variableResourceId, ZelResource *variableResource) {
  // Must run before the ids change: a broken dependency is registered under the old resource id
  // and could not be found under the new one.
  cleanupResourceDependency();
  iv_strDelayVariableId.setHandle(delay);
  iv_strStopDateVariableId.setHandle(stopDate);
  iv_strStopTimeVariableId.setHandle(stopTime);
  iv_strTimeRefVariableId.setHandle(timeRef);
  iv_strVariableResourceId.setHandle(variableResourceId);
  setupResourceDependency(variableResource);
}

// There are three cases: without a resource id there is no dependency; with a resource the timer
// registers on it; with an id but no resource it is listed as broken until restoreDependency is
// called.
void ZelResource::Timer::setupResourceDependency(ZelResource *resource) {
  if (iv_strVariableResourceId.isNull()) {
    iv_pResource = nullptr;
    return;
  }
  iv_pResource = resource;
  if (resource != nullptr)
    resource->addDependency(nullptr, this);
  else
    ZelStructure::current->addBrokenDependency(iv_strVariableResourceId.getHandle(),
                                               static_cast<ZelDependentOn<ZelResource> *>(this));
}

// Undoes whichever registration setupResourceDependency made, going by the pointer first and then
// by the id.
void ZelResource::Timer::cleanupResourceDependency() {
  if (iv_pResource != nullptr)
    iv_pResource->removeDependency(nullptr, this);
  else if (!iv_strVariableResourceId.isNull())
    ZelStructure::current->removeBrokenDependency(iv_strVariableResourceId.getHandle(),
                                                  static_cast<ZelDependentOn<ZelResource> *>(this));
  iv_pResource = nullptr;
}

// Called with the resource that the timer loses. The id is kept, so restoreDependency can link the
// timer again.
void ZelResource::Timer::breakDependency(ZelResource *resource) {
  resource->removeDependency(nullptr, this);
  ZelStructure::current->addBrokenDependency(iv_strVariableResourceId.getHandle(),
                                             static_cast<ZelDependentOn<ZelResource> *>(this));
  iv_pResource = nullptr;
}

void ZelResource::Timer::restoreDependency(ZelResource *resource) {
  iv_pResource = resource;
  resource->addDependency(nullptr, this);
  ZelStructure::current->removeBrokenDependency(iv_strVariableResourceId.getHandle(),
                                                static_cast<ZelDependentOn<ZelResource> *>(this));
}

// Sets the return code of the current context and does nothing without one. The prefix goes
// directly before the timer id: prefix X, timer T and resource R give "XT on R".
void ZelResource::Timer::reportOn(ZelResource *resource, ZelDataVector::RetCodeReason reason, const char *operation,
                                  const char *prefix) const {
  ZelModelContext *context = ZelStructure::current->getCurrentContext();
  if (context == nullptr) return;
  std::string text = prefix != nullptr ? prefix : "";
  text += iv_strId.getText().c_str();
  text += " on ";
  text += resource->getId().getText().c_str();
  context->setRetCode(ZelDataVector::rcWorkItemError, reason, operation, text.c_str());
}

// Fills in the interval and returns 1, or returns 0 on failure. stopDate is either one of the
// stopBy values, which choose where the end comes from, or a real date that goes with stopTime.
int ZelResource::Timer::setupTimeout(ZelTimeout &timeout, std::uint32_t stopDate, std::uint32_t stopTime,
                                     ZelTime::Ref *ref, ZelResource *resource) {
  const bool readsVariables = stopDate == stopByDelayVariable || stopDate == stopByStopVariables;
  // A missing variable resource matters just for the two kinds of stop that read variables; a
  // given delay or date still works.
  if (readsVariables && isBroken()) return 0;
  // Without a configured variable resource, the variables are read from the resource the timer
  // runs on.
  ZelResource *variables = iv_pResource != nullptr ? iv_pResource : resource;
  // The start of the work item; entry-point work items have none, and take the present.
  ZelTime::Stamp begin = ZelStructure::current->getWorkItemStartTime();
  ZelTime::Stamp end = begin;
  ZelTime::Ref *reference = nullptr;
  switch (stopDate) {
    case stopByDelayVariable:
      end.addMS(variables->getVariable(iv_strDelayVariableId.getHandle()));
      break;
    case stopByDelay:
      end.addMS(stopTime);
      break;
    case stopByStopVariables: {
      end.set(variables->getVariable(iv_strStopDateVariableId.getHandle()),
              variables->getVariable(iv_strStopTimeVariableId.getHandle()));
      const ZelImmStr *refText = nullptr;
      // The variable's text names the time reference. Without a text there is no reference, but a
      // name that cannot be found makes the setup fail.
      variables->getVariable(iv_strTimeRefVariableId.getHandle(), &refText);
      if (refText != nullptr) {
        reference = ZelStructure::current->locateTimeRef(refText->getHandle());
        if (reference == nullptr) {
          reportOn(resource, ZelDataVector::rsnTimeRefNotFound, "setupTimeout", refText->getText().c_str());
          return 0;
        }
      }
      break;
    }
    default:
      end.set(stopDate, stopTime);
      reference = ref;
      break;
  }
  // Written at the end, so a failure above leaves the timeout as it was.
  static_cast<ZelTime::Interval &>(timeout) = ZelTime::Interval(begin, end);
  timeout.setTimeRef(reference);
  return 1;
}

int ZelResource::Timer::startOn(ZelResource *resource, std::uint32_t stopDate, std::uint32_t stopTime,
                                ZelTime::Ref *ref) {
  Timeout *timeout = locateTimeout(resource);
  if (timeout != nullptr) {
    // The timer already runs on this resource. Unless overriding is enabled, the call returns 0
    // and the running timeout is not touched.
    if (!isOverrideEnabled()) return 0;
    // Leaves the structure's list before its interval changes, and is queued again below.
    ZelStructure::current->removeTimeout(timeout);
    setupTimeout(*timeout, stopDate, stopTime, ref, resource);
  } else {
    ZelTimeout templ;
    setupTimeout(templ, stopDate, stopTime, ref, resource);
    timeout = new Timeout(this, templ, resource);
    iv_collOfTimeouts.add(timeout);
    resource->addTimeout(timeout);
  }
  ZelStructure::current->addTimeout(timeout);
  return 1;
}

int ZelResource::Timer::stopOn(ZelResource *resource) {
  Timeout *timeout = locateTimeout(resource);
  if (timeout == nullptr) return 0;
  delete timeout;
  return 1;
}

ZelResource::Timeout *ZelResource::Timer::locateTimeout(ZelResource *resource) const {
  CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  return iv_collOfTimeouts.locateElementWithKey(resource, cursor) ? cursor.element() : nullptr;
}

// Compares the pointer too, so a different timeout for the same resource stays in place.
int ZelResource::Timer::removeTimeout(Timeout *timeout) {
  CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  if (!iv_collOfTimeouts.locateElementWithKey(timeout->getResource(), cursor) || cursor.element() != timeout)
    return 0;
  iv_collOfTimeouts.removeAt(cursor);
  return 1;
}

void ZelResource::Timer::setDefaultConfigState() {
  iv_uModifiers = 0;
  setDescription(nullptr);
  // Null ids also end the dependency on the variable resource, since setVariables cleans it up
  // before it clears the id.
  setVariables(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  resetAction();
}
