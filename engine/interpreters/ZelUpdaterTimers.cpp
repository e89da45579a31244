// The timer instructions of the updater: timers defined, started and stopped on the
// selected resources, and the time references their ends may be given in.
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;

namespace {

using Timer = ZelResource::Timer;

// A null id gives null without a lookup. Otherwise the id goes as a handle in a global procedure
// and as text elsewhere, matching the two forms of locateTimer.
Timer *locateTimer(const ZelUpdaterInterpreter::Context &updater, ZelPCode::String timerId) {
  if (timerId.isNull()) return nullptr;
  return updater.isRunningGlobalProcedure() ? ZelStructure::current->locateTimer(updater.getHandle(timerId))
                                            : ZelStructure::current->locateTimer(updater.textOf(timerId));
}

// Null can mean that no reference was given or that none was found. A caller for whom the two
// differ must also test the id, as startTimer does.
ZelTime::Ref *locateTimeRef(const ZelUpdaterInterpreter::Context &updater, ZelPCode::String timeRefId) {
  if (timeRefId.isNull()) return nullptr;
  return updater.isRunningGlobalProcedure() ? ZelStructure::current->locateTimeRef(updater.getHandle(timeRefId))
                                            : ZelStructure::current->locateTimeRef(updater.textOf(timeRefId));
}

// "timer(resource)", the text of the reports about one timer on one resource.
std::string timerOn(const Timer &timer, const ZelImmStr &resourceId) {
  // The timer "Poll" on the resource "Disk" gives "Poll(Disk)".
  return std::string(timer.getId().getText().c_str()) + "(" + resourceId.getText().c_str() + ")";
}

}  // namespace

void ZelUpdaterInterpreter::createTimer(ZelPCode::Interpreter::Context &context, String timerId, String description,
                                        String actionId, String delayVariableId, String stopDateVariableId,
                                        String stopTimeVariableId, String timeRefVariableId,
                                        String variableResourceId, Word modifiers) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelStructure &structure = *ZelStructure::current;
  const ZelImmStr action = updater.intern(actionId);
  // A null action is allowed and means no procedure. A named procedure that is missing brings a
  // warning and does not stop the creation.
  ZelGlobalProcedure *procedure = action.isNull() ? nullptr : structure.locateProcedure(action.getHandle());
  if (!action.isNull() && procedure == nullptr)
    updater.setRetCode(rcWarning, rsnProcedureNotFound, updater.textOf(actionId));
  ZelResource *variableResource = updater.locateResource(variableResourceId);
  if (!variableResourceId.isNull() && variableResource == nullptr)
    updater.setRetCode(rcWarning, rsnTimerResourceNotFound, updater.textOf(variableResourceId));
  // Ids are passed next to the pointers found for them, so the timer receives the names of a
  // procedure or resource even where the pointer is null. The interned temporaries last until the
  // call returns.
  structure.createTimer(updater.intern(timerId).getHandle(), updater.intern(description).getHandle(),
                        updater.intern(delayVariableId).getHandle(), updater.intern(stopDateVariableId).getHandle(),
                        updater.intern(stopTimeVariableId).getHandle(), updater.intern(timeRefVariableId).getHandle(),
                        updater.intern(variableResourceId).getHandle(), modifiers, procedure, action.getHandle(),
                        variableResource);
}

// Needs neither an open config update nor a selection; a timer that is not found is a warning.
void ZelUpdaterInterpreter::destroyTimer(ZelPCode::Interpreter::Context &context, String timerId) {
  Context &updater = updaterContext(context);
  Timer *timer = locateTimer(updater, timerId);
  if (timer == nullptr)
    updater.setRetCode(rcWarning, rsnTimerNotFound, updater.textOf(timerId));
  else
    timer->getConfigObjectFactory()->deleteConfigObject(timer);
}

// All checks that concern the timer as a whole run before the first start, so none of them can
// leave it started on only some of the resources.
void ZelUpdaterInterpreter::startTimer(ZelPCode::Interpreter::Context &context, String timerId, Word timerDate,
                                       Word timerTime, String timeRef) {
  Context &updater = updaterContext(context);
  Timer *timer = locateTimer(updater, timerId);
  if (timer == nullptr) {
    updater.setRetCode(rcInstructionError, rsnTimerNotFound, updater.textOf(timerId));
    return;
  }
  ZelTime::Ref *reference = locateTimeRef(updater, timeRef);
  // Only a reference that was named and not found is an error. A null timeRef goes on, and startOn
  // then receives a null reference.
  if (!timeRef.isNull() && reference == nullptr) {
    updater.setRetCode(rcInstructionError, rsnTimeRefNotFound, updater.textOf(timeRef));
    return;
  }
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  // Depends on the timer and the given date and time, not on the selected resources, so it is
  // asked once. The report names the timer's own resource id.
  if (timer->isBrokenForStart(timerDate, timerTime)) {
    updater.setRetCode(rcInstructionError, rsnTimerResourceNotFound, timerOn(*timer, timer->getResourceId()).c_str());
    return;
  }
  updater.forEachSelected([&](ZelResource &resource) {
    // Zero means that this start failed. It is reported as an error for the one resource, and the
    // others are still tried.
    if (timer->startOn(&resource, timerDate, timerTime, reference) == 0)
      updater.setRetCode(rcInstructionError, rsnTimerOverride, timerOn(*timer, resource.getId()).c_str());
    return true;
  });
}

void ZelUpdaterInterpreter::stopTimer(ZelPCode::Interpreter::Context &context, String timerId) {
  Context &updater = updaterContext(context);
  Timer *timer = locateTimer(updater, timerId);
  if (timer == nullptr) {
    updater.setRetCode(rcWarning, rsnTimerNotFound, updater.textOf(timerId));
    return;
  }
  if (!checkResourcesSelected(context, rcInstructionError)) return;
  updater.forEachSelected([&](ZelResource &resource) {
    // Zero is reported as a timer that is not running, only a warning, and the walk goes on to the
    // other resources.
    if (timer->stopOn(&resource) == 0)
      updater.setRetCode(rcWarning, rsnTimerIsNotRunning, timerOn(*timer, resource.getId()).c_str());
    return true;
  });
}

// Works without an open config update and without a selection. Id and description are passed in
// the same form, both as handles or both as texts.
void ZelUpdaterInterpreter::setTimeRef(ZelPCode::Interpreter::Context &context, String timeRefId,
                                       String timeRefDescription, Word gmtOffset) {
  Context &updater = updaterContext(context);
  if (updater.isRunningGlobalProcedure())
    ZelStructure::current->createTimeRef(updater.getHandle(timeRefId), updater.getHandle(timeRefDescription),
                                         gmtOffset);
  else
    ZelStructure::current->createTimeRef(updater.textOf(timeRefId), updater.getText(timeRefDescription), gmtOffset);
}

// A null id ends in the same warning as an unknown one, because locateTimeRef returns null for
// both. A reference is deleted directly instead of through a factory.
void ZelUpdaterInterpreter::removeTimeRef(ZelPCode::Interpreter::Context &context, String timeRefId) {
  Context &updater = updaterContext(context);
  ZelTime::Ref *reference = locateTimeRef(updater, timeRefId);
  if (reference == nullptr)
    updater.setRetCode(rcWarning, rsnTimeRefNotFound, updater.textOf(timeRefId));
  else
    delete reference;  // it takes itself out of the structure
}
