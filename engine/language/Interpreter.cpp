/*
 * Supplies the base behaviour of an instruction interpreter: a few operations work directly on the
 * run-time context, two do nothing, and the remainder refuse the instruction. A refusal goes
 * through one helper that stores an error return code with its reason in the context. The
 * operations return void, so the context is where a caller finds the outcome. The branch position,
 * the footprint and the warning settings also live there, and the base class holds no data of its
 * own. Derived interpreters replace the operations they support, and whatever they leave alone
 * falls through to the definitions here.
 */
#include "engine/language/Interpreter.h"

#include "engine/language/InterpreterContext.h"

namespace ZelPCode {

// Sets the return code and the reason in one call, so that the two describe the same failure. It
// takes no instruction code: the report says that something is unsupported, not which instruction
// it was. Nothing here stops the operation that calls it, so an override using it for a case it
// rejects must itself return before doing any work.
void Interpreter::setInstructionNotApplicableError(Context &context) {
  context.setRetCode(ZelDataVector::rcInstructionError, ZelDataVector::rsnUnsupportedInstruction);
}

// The operations that act on the context alone.

void Interpreter::footprint(Context &context, const char *text) {
  // The first footprint wins: the text is stored while the context has none, and later calls are
  // ignored. If "A" is passed and then "B", the second call finds a footprint and the context
  // keeps "A". Without the test the latest call would win.
  if (!context.getFootprint()) context.setFootprint(text);
}

// The instruction code and the reason codes go through unchanged, so what an empty list of reason
// codes covers is decided by the context and not here.
void Interpreter::setWarningSuppression(Context &context, Word instructionCode, Word suppressState,
                                        ArrayOfUInts reasonCodes) {
  // The operand says suppress while the context's switch says enable, hence the comparison with 0.
  // State 0 passes true and turns the warnings on; 1, or another nonzero state, passes false and
  // turns them off.
  context.enableWarning(instructionCode, suppressState == 0, reasonCodes);
}

// The label operand is left unnamed because the jump does not use it: the target arrives already
// worked out as an offset and an instruction. A jump made through an override that looks labels up
// instead would have to set the same two values in the context.
void Interpreter::branch(Context &context, Word condition, String, Word targetOffset, Word targetInstruction) {
  // Condition 0 means an unconditional jump, and the short-circuit keeps 0 from being looked up in
  // the context. With condition 3, the context is asked, and a false answer returns with both
  // position values untouched. That is not an error, so no return code is set.
  if (condition != 0 && !context.checkBranchCondition(condition)) return;
  // The offset and the instruction describe one position and are stored as given, so the caller
  // must pass two values that belong together. Setting one without the other would leave the
  // context pointing at two different places.
  context.setIP(targetOffset);
  context.setInstruction(targetInstruction);
}

// The body is empty so that running straight through a label has no effect. If it refused like the
// operations further down, reaching a label would put an error into the context.
void Interpreter::branchLabel(Context &, String) {}

// The condition number is passed on as it is. Number 0 is of no use to branch, which takes it as
// unconditional and never asks the context about it.
void Interpreter::setUserBranchCondition(Context &context, Word condition, Word value) {
  // The value is reduced to a flag: 0 clears the condition, while 1 and 2 both set it.
  context.setUserBranchCondition(condition, value != 0);
}

// Passes silently where its twin EnableQueueProcessing reports; only the administration
// interpreter carries either out.
void Interpreter::disableQueueProcessing(Context &, Word) {}

// Every other instruction does not apply to an interpreter that does not override it.

void Interpreter::addGlobalProcedure(Context &context, String, Word) { setInstructionNotApplicableError(context); }
// Operands are unnamed and unread here and in the refusals that follow, so an empty array gives
// the same error as a full one. Checking operands is left to the override.
void Interpreter::removeGlobalProcedure(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
// An override replaces this body as a whole and should not call it on the way. Calling
// Interpreter::evaluate would put the unsupported-instruction error into the context even when the
// derived work had succeeded. The same holds for the other refusing operations.
void Interpreter::evaluate(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::clearResourceSelection(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::addByName(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::removeByName(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
// Adding and removing are separate virtual functions with no link between them. An interpreter
// that overrides this one and not removeByRelationship still refuses the removal.
void Interpreter::addByRelationship(Context &context, Word, Word, ArrayOfRelSpecs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeByRelationship(Context &context, Word, Word, ArrayOfRelSpecs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addByRole(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::removeByRole(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::clearAgentSelection(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::selectAgentByName(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::selectAsAgent(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::filterByResourceName(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
// The numeric, text and general variable filters do not forward to one another. Supporting
// filterByVariable alone leaves this one and filterByTxtVariable refusing, so an interpreter has
// to override each form it accepts.
void Interpreter::filterByNumVariable(Context &context, ArrayOfNumVars) { setInstructionNotApplicableError(context); }
void Interpreter::filterByTxtVariable(Context &context, ArrayOfTxtVars) { setInstructionNotApplicableError(context); }
void Interpreter::filterByVariable(Context &context, ArrayOfVars) { setInstructionNotApplicableError(context); }
void Interpreter::filterByResourceNature(Context &context, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::setVariable(Context &context, ArrayOfVars) { setInstructionNotApplicableError(context); }
void Interpreter::setNumVariable(Context &context, ArrayOfNumVars) { setInstructionNotApplicableError(context); }
void Interpreter::setTxtVariable(Context &context, ArrayOfTxtVars) { setInstructionNotApplicableError(context); }
// The unnamed operands must match the declaration in number, type and order. Changing the list in
// one place alone makes this a definition of a member that the class does not declare, which does
// not compile.
void Interpreter::addRequest(Context &context, String, String, Word, Word, Word, Word, Word, Word, Word, String,
                             ArrayOfVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::generateRequest(Context &context, String, String, String, String, String, String, String, String,
                                  String, String, ArrayOfTxtVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeRequest(Context &context, String, String) { setInstructionNotApplicableError(context); }
void Interpreter::copyVariable(Context &context, ArrayOfCopyVarSpecs) { setInstructionNotApplicableError(context); }
void Interpreter::removeWinningRequest(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::satisfyWinningRequest(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::lockWinningRequest(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::unlockWinningRequest(Context &context, String) { setInstructionNotApplicableError(context); }
// This does not fall back on setVariable. An interpreter that can set ordinary variables still
// refuses transient ones until it overrides this operation too.
void Interpreter::setTransientVariable(Context &context, Word, ArrayOfVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::filterRequestsByNumVariable(Context &context, String, ArrayOfNumVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::filterRequestsByTxtVariable(Context &context, String, ArrayOfTxtVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::filterRequestsByVariable(Context &context, String, ArrayOfVars) {
  setInstructionNotApplicableError(context);
}
void Interpreter::queryData(Context &context, TableDescriptor) { setInstructionNotApplicableError(context); }
// This refuses on its own account and does not look at whether an earlier queryData succeeded. An
// interpreter that returns data in portions needs both overrides.
void Interpreter::queryMoreData(Context &context, Word) { setInstructionNotApplicableError(context); }
void Interpreter::defineQuery(Context &context, TableDescriptor) { setInstructionNotApplicableError(context); }
void Interpreter::queryRelationshipPartners(Context &context, Word, Word, ArrayOfRelSpecs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::queryHistory(Context &context, Word, Word, Word, Word, Word, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::queryTriggerUsage(Context &context, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::queryTriggerCorrelations(Context &context, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::sendOrder(Context &context, String, Word) { setInstructionNotApplicableError(context); }
void Interpreter::sendMessage(Context &context, String, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::sendResourceMessage(Context &context, String, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::setGroupPolicy(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::setGroupMemberPolicy(Context &context, String, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
// The four recording operations are refused independently, and none of them writes a history entry
// before reporting the error.
void Interpreter::recordHistory(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::recordResourceHistory(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::recordVariableHistory(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::recordWinningVoteHistory(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::queryHistoryLogData(Context &context, String, Word) { setInstructionNotApplicableError(context); }
// A refused start creates nothing, so there is no timer to stop after this error. Calling
// stopTimer to tidy up would itself be refused unless that operation is overridden.
void Interpreter::startTimer(Context &context, String, Word, Word, String) {
  setInstructionNotApplicableError(context);
}
void Interpreter::stopTimer(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::bind(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::unbind(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::activateEventStream(Context &context, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::deactivateEventStream(Context &context, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::generateEvent(Context &context, Word, Word) { setInstructionNotApplicableError(context); }
void Interpreter::generateRequestEvent(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::createAgent(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::disconnectAgent(Context &context, Word, String) { setInstructionNotApplicableError(context); }
void Interpreter::linkToAgent(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::unlinkFromAgent(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::updateConfiguration(Context &context, Word, String) { setInstructionNotApplicableError(context); }
// The updating, completing and deleting of a configuration are refused one by one. Nothing here
// remembers that an update was refused, so the order of these calls makes no difference to the
// base class.
void Interpreter::completeConfiguration(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::deleteConfiguration(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::setClusterName(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::addRequestPropagation(Context &context, String, Word, String, Word, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeRequestPropagation(Context &context, String, Word, String, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addRelationshipDependency(Context &context, String, Word, Word, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeRelationshipDependency(Context &context, String, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addRelationshipCondition(Context &context, String, String, Word, Word, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeRelationshipCondition(Context &context, String, String, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addRelationshipConditionOperator(Context &context, String, String, Word, ArrayOfOperators) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addAgentRole(Context &context, String, Word, Word, String) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeAgentRole(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::addAgentOrder(Context &context, String, Word, Word, String, String, ArrayOfStrings, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeAgentOrder(Context &context, String, Word) { setInstructionNotApplicableError(context); }
void Interpreter::createResource(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::destroyResource(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::addRelationship(Context &context, String, String) { setInstructionNotApplicableError(context); }
// The last operand is std::int32_t, not Word as in the other operations that take such a flag, and
// it has to stay the same as in the declaration.
void Interpreter::removeRelationship(Context &context, String, String, std::int32_t) {
  setInstructionNotApplicableError(context);
}
void Interpreter::linkToTrigger(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::unlinkFromTrigger(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::createTrigger(Context &context, String, String) { setInstructionNotApplicableError(context); }
void Interpreter::destroyTrigger(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::createCorrelation(Context &context, String, String, Word, Word, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::destroyCorrelation(Context &context, String, String) { setInstructionNotApplicableError(context); }
void Interpreter::addCorrelationOperator(Context &context, String, String, ArrayOfOperators) {
  setInstructionNotApplicableError(context);
}
void Interpreter::assignCorrelationAction(Context &context, String, String, String, String) {
  setInstructionNotApplicableError(context);
}
void Interpreter::assignCorrelationHistory(Context &context, String, String, String, String, String) {
  setInstructionNotApplicableError(context);
}
void Interpreter::assignTriggerAction(Context &context, String, String, String) {
  setInstructionNotApplicableError(context);
}
void Interpreter::createGroup(Context &context, String, String) { setInstructionNotApplicableError(context); }
void Interpreter::addGroupMember(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::removeGroupMember(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::addVariableHistory(Context &context, String, ArrayOfVarHistoryMsgs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeVariableHistory(Context &context, String, ArrayOfUInts) {
  setInstructionNotApplicableError(context);
}
void Interpreter::addMessage(Context &context, String, String, ArrayOfStrings) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeMessage(Context &context, ArrayOfStrings) { setInstructionNotApplicableError(context); }
void Interpreter::loadMessage(Context &context, ArrayOfUInts) { setInstructionNotApplicableError(context); }
// Eight String operands come before the Word. With the names left out, the count is the thing to
// check when this list changes.
void Interpreter::createTimer(Context &context, String, String, String, String, String, String, String, String, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::destroyTimer(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::addRelationshipClass(Context &context, String, ArrayOfRelSpecs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::removeRelationshipClass(Context &context, String, ArrayOfRelSpecs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::setTimeRef(Context &context, String, String, Word) { setInstructionNotApplicableError(context); }
void Interpreter::removeTimeRef(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::defineEvent(Context &context, Word, Word, ArrayOfEventDataDescrs) {
  setInstructionNotApplicableError(context);
}
void Interpreter::undefineEvent(Context &context, Word, Word) { setInstructionNotApplicableError(context); }
void Interpreter::setSchedule(Context &context, Word, String, ArrayOfIntervals) {
  setInstructionNotApplicableError(context);
}
void Interpreter::destroySchedule(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::querySchedule(Context &context, Word, String) { setInstructionNotApplicableError(context); }
void Interpreter::destroyOverride(Context &context, Word, String, ArrayOfDates) {
  setInstructionNotApplicableError(context);
}
void Interpreter::queryOverride(Context &context, Word, Word, String, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::dstSwitched(Context &context, std::int32_t) { setInstructionNotApplicableError(context); }
void Interpreter::readConfiguration(Context &context, String, String, Word, Word) {
  setInstructionNotApplicableError(context);
}
void Interpreter::applyConfiguration(Context &context, Word) { setInstructionNotApplicableError(context); }
// A refused reset clears nothing. An interpreter that holds state of its own must override this
// operation if that state is to be dropped.
void Interpreter::reset(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::startProcessing(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::stopProcessing(Context &context) { setInstructionNotApplicableError(context); }
void Interpreter::recordDiagInfoSnapshot(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::startDiagInfoRecording(Context &context, String) { setInstructionNotApplicableError(context); }
void Interpreter::stopDiagInfoRecording(Context &context) { setInstructionNotApplicableError(context); }
// Enabling reports an error where disabling returns without touching the context. A caller that
// sends both to an interpreter overriding neither sees a failure for the first and nothing at all
// for the second, so silence after disabling does not show that a queue was stopped.
void Interpreter::enableQueueProcessing(Context &context, Word) { setInstructionNotApplicableError(context); }

}  // namespace ZelPCode
