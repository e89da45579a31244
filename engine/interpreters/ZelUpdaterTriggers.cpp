// The trigger instructions of the updater: triggers with their set-up and clean-up
// actions, and their correlations with operator expressions, actions and history messages.
#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;

namespace {

using Correlation = ZelTrigger::Correlation;

// The trigger of the id; reports rsnTriggerNotFound with `code` when there is none.
ZelResource::Trigger *locateTrigger(ZelUpdaterInterpreter::Context &updater, ZelPCode::String triggerId,
                                    RetCode code) {
  // Callers choose the weight of a miss: the destroy instructions pass rcWarning, while those that
  // need the trigger to go on pass rcInstructionError. A null result has already been reported, so
  // callers just return.
  ZelResource::Trigger *trigger = updater.locateTrigger(triggerId);
  if (trigger == nullptr) updater.setRetCode(code, rsnTriggerNotFound, updater.textOf(triggerId));
  return trigger;
}

// The correlation of the ids, the trigger looked up first; reports what is missing with
// `code`.
Correlation *locateCorrelation(ZelUpdaterInterpreter::Context &updater, ZelPCode::String triggerId,
                               ZelPCode::String correlationId, RetCode code) {
  // A missing trigger ends the search here, so one call reports either the trigger or the
  // correlation, not both.
  ZelResource::Trigger *trigger = locateTrigger(updater, triggerId, code);
  if (trigger == nullptr) return nullptr;
  // The operand has two forms: a running global procedure looks the correlation up by string
  // handle, other programs by text. The report below uses the text in both cases.
  Correlation *correlation = updater.isRunningGlobalProcedure()
                                 ? trigger->locateCorrelation(updater.getHandle(correlationId))
                                 : trigger->locateCorrelation(updater.textOf(correlationId));
  if (correlation == nullptr) updater.setRetCode(code, rsnCorrelationNotFound, updater.textOf(correlationId));
  return correlation;
}

// Puts the procedure of the id into the owner's slot; a null id empties the slot, and an id
// without a procedure is kept alone, waiting for a procedure of that id.
void assignAction(ZelUpdaterInterpreter::Context &updater, ZelTrigger::Action::Owner &owner, int slot,
                  ZelPCode::String actionId) {
  // A null id is a request to clear, so it returns before the lookup and raises no warning.
  if (actionId.isNull()) {
    owner.resetAction(slot);
    return;
  }
  // The local holds the interned id for the rest of the function, because both the lookup and
  // setAction work with its handle.
  const ZelImmStr id = updater.intern(actionId);
  ZelGlobalProcedure *procedure = ZelStructure::current->locateProcedure(id.getHandle());
  // Only a warning, and no return: the null procedure goes on to setAction together with the id.
  // An action may therefore be assigned before its procedure is defined.
  if (procedure == nullptr) updater.setRetCode(rcWarning, rsnProcedureNotFound, updater.textOf(actionId));
  owner.setAction(slot, procedure, id.getHandle());
}

// A history message operand: its handle in a global procedure, else its text.
void setHistoryMsg(const ZelUpdaterInterpreter::Context &updater, Correlation &correlation, int index,
                   ZelPCode::String message) {
  // Callers pass index 1 for satisfied, 0 for none satisfied and -1 for unevaluated.
  if (updater.isRunningGlobalProcedure())
    correlation.setHistoryMsg(index, updater.getHandle(message));
  else
    correlation.setHistoryMsg(index, updater.getText(message));
}

}  // namespace

// Nothing is created when checkConfigUpdate refuses. Both operands must be passed in the same
// form, handles or texts, to suit the createTrigger overload chosen.
void ZelUpdaterInterpreter::createTrigger(ZelPCode::Interpreter::Context &context, String triggerId,
                                          String triggerDescription) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  if (updater.isRunningGlobalProcedure())
    ZelStructure::current->createTrigger(updater.getHandle(triggerId), updater.getHandle(triggerDescription));
  else
    ZelStructure::current->createTrigger(updater.textOf(triggerId), updater.getText(triggerDescription));
}

// A trigger that is not there earns a warning only, as nothing is left to delete. One that is
// found goes back through its own factory, and the pointer must not be used afterwards.
void ZelUpdaterInterpreter::destroyTrigger(ZelPCode::Interpreter::Context &context, String triggerId) {
  if (ZelResource::Trigger *trigger = locateTrigger(updaterContext(context), triggerId, rcWarning))
    trigger->getConfigObjectFactory()->deleteConfigObject(trigger);
}

// Writes both slots on each successful call, so a null operand clears its slot and does not mean
// "leave as is". To change one action, the program must repeat the id of the other.
void ZelUpdaterInterpreter::assignTriggerAction(ZelPCode::Interpreter::Context &context, String triggerId,
                                                String setupActionId, String cleanupActionId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  // The trigger is settled before either slot is touched, so a wrong id changes nothing.
  ZelResource::Trigger *trigger = locateTrigger(updater, triggerId, rcInstructionError);
  if (trigger == nullptr) return;
  // Slot 1 is the set-up action and slot 0 the clean-up action. With a null set-up id and a
  // clean-up id "P", slot 1 is emptied and slot 0 gets "P".
  assignAction(updater, *trigger, 1, setupActionId);
  assignAction(updater, *trigger, 0, cleanupActionId);
}

// Creates the correlation first and then attaches the required triggers one by one; warnings about
// these do not undo the correlation.
void ZelUpdaterInterpreter::createCorrelation(ZelPCode::Interpreter::Context &context, String triggerId,
                                              String correlationId, Word statemodel, Word evaluationrank,
                                              ArrayOfStrings requiredTriggerId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  ZelResource::Trigger *trigger = locateTrigger(updater, triggerId, rcInstructionError);
  if (trigger == nullptr) return;
  const auto stateModel = static_cast<Correlation::StateModel>(statemodel);
  Correlation *correlation = updater.isRunningGlobalProcedure()
                                 ? trigger->createCorrelation(updater.getHandle(correlationId), stateModel,
                                                              evaluationrank)
                                 : trigger->createCorrelation(updater.textOf(correlationId), stateModel,
                                                              evaluationrank);
  // Each id is added whether or not its trigger exists. With "T1" defined and "T2" not, the list
  // ["T1", "T2"] gives one warning, for "T2", and two required triggers.
  for (Word i = 0; i < requiredTriggerId.getCount(); ++i) {
    if (updater.locateTrigger(requiredTriggerId[i]) == nullptr)
      updater.setRetCode(rcWarning, rsnRequiredTriggerNotFound, updater.textOf(requiredTriggerId[i]));
    // The requirement is passed as a string handle, not as a trigger pointer, which is why an id
    // without a trigger can be added too.
    correlation->addRequiredTrigger(updater.intern(requiredTriggerId[i]).getHandle());
  }
}

// Either miss, of the trigger or of the correlation in it, is a warning and leaves everything as
// it was.
void ZelUpdaterInterpreter::destroyCorrelation(ZelPCode::Interpreter::Context &context, String triggerId,
                                               String correlationId) {
  if (Correlation *correlation = locateCorrelation(updaterContext(context), triggerId, correlationId, rcWarning))
    correlation->getCorrelationFactory()->deleteCorrelation(correlation);
}

// Only finds the target; the operator array is turned into the correlation's expression by the
// context's addOperator. Without a correlation no operator is looked at.
void ZelUpdaterInterpreter::addCorrelationOperator(ZelPCode::Interpreter::Context &context, String triggerId,
                                                   String correlationId, ArrayOfOperators operators) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  if (Correlation *correlation = locateCorrelation(updater, triggerId, correlationId, rcInstructionError))
    updater.addOperator(*correlation, operators);
}

// Uses the same slot numbers as the trigger actions: 1 for satisfied, 0 for none satisfied. Both
// are written, so a null id clears its slot.
void ZelUpdaterInterpreter::assignCorrelationAction(ZelPCode::Interpreter::Context &context, String triggerId,
                                                    String correlationId, String satisfiedActionId,
                                                    String noneSatisfiedActionId) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  Correlation *correlation = locateCorrelation(updater, triggerId, correlationId, rcInstructionError);
  if (correlation == nullptr) return;
  // A numeric correlation takes no actions. The test comes before the first assignment, so a
  // refused call leaves both slots unchanged.
  if (correlation->getStateModel() == Correlation::numericCorrelation) {
    updater.setRetCode(rcInstructionError, rsnInvalidStateModel, updater.textOf(correlationId));
    return;
  }
  assignAction(updater, *correlation, 1, satisfiedActionId);
  assignAction(updater, *correlation, 0, noneSatisfiedActionId);
}

// Unlike the actions, history messages are accepted for numeric correlations too.
void ZelUpdaterInterpreter::assignCorrelationHistory(ZelPCode::Interpreter::Context &context, String triggerId,
                                                     String correlationId, String satisfiedHistoryMsg,
                                                     String noneSatisfiedHistoryMsg, String unevaluatedHistoryMsg) {
  if (!checkConfigUpdate(context)) return;
  Context &updater = updaterContext(context);
  Correlation *correlation = locateCorrelation(updater, triggerId, correlationId, rcInstructionError);
  if (correlation == nullptr) return;
  setHistoryMsg(updater, *correlation, 0, noneSatisfiedHistoryMsg);
  setHistoryMsg(updater, *correlation, 1, satisfiedHistoryMsg);
  // Only a three-state correlation has an unevaluated message; for the other state models the
  // operand is dropped without a report.
  if (correlation->getStateModel() == Correlation::threeStateCorrelation)
    setHistoryMsg(updater, *correlation, -1, unevaluatedHistoryMsg);
}
