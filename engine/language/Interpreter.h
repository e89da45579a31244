/*
 * Declares the common interface through which instructions are carried out, whichever interpreter
 * is in use. A caller can work through a reference to the base class, and virtual dispatch picks
 * the derived version or the default. The context is passed to each operation and not stored, so
 * run state travels with the call and the base object keeps none. Operand types come from the data
 * vector headers, and the using declarations make their short names visible in this namespace to
 * whoever includes the header.
 */
#pragma once

#include <cstdint>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/OperandArrays.h"

namespace ZelPCode {

using ZelDataVector::ArrayOfCopyVarSpecs;
using ZelDataVector::ArrayOfDates;
using ZelDataVector::ArrayOfEventDataDescrs;
using ZelDataVector::ArrayOfIntervals;
using ZelDataVector::ArrayOfNumVars;
using ZelDataVector::ArrayOfOperators;
using ZelDataVector::ArrayOfRelSpecs;
using ZelDataVector::ArrayOfStrings;
using ZelDataVector::ArrayOfTxtVars;
using ZelDataVector::ArrayOfUInts;
using ZelDataVector::ArrayOfVarHistoryMsgs;
using ZelDataVector::ArrayOfVars;
using ZelDataVector::String;
using ZelDataVector::TableDescriptor;
using ZelDataVector::Word;

// What carries instructions out: one operation per instruction, named after it, taking the
// run-time context and the instruction's operands in record order (a time-out as its date
// and time words). Every interpreter of the engine derives from this class and overrides
// the operations it supports. By default an operation reports the instruction as not
// applicable ("Unsupported instruction"); the five that act on the context alone
// (Footprint, SetWarningSuppression, Branch, BranchLabel, SetUserBranchCondition) are
// carried out here, and DisableQueueProcessing passes silently.
class Interpreter {
 public:
  // A forward declaration is enough here because the operations take the context by reference.
  // Code that calls its members needs engine/language/InterpreterContext.h as well, as
  // Interpreter.cpp does.
  class Context;

  // Has to be spelled out: declaring the copy constructor below, even as deleted, stops the
  // compiler from providing a default constructor, and derived classes need one.
  Interpreter() = default;
  // Virtual so that deleting a derived interpreter through a pointer to this class runs the
  // derived destructor.
  virtual ~Interpreter() = default;
  // Deleting the copy operations also means that no move operations are generated. A derived
  // interpreter therefore cannot be copied or moved by default, and it cannot be sliced into a
  // plain Interpreter by passing it by value.
  Interpreter(const Interpreter &) = delete;
  Interpreter &operator=(const Interpreter &) = delete;

  // The text is a plain C string where other operations take String, and an override must keep
  // that type. A different parameter type would declare a new function beside this one and leave
  // the default in force; marking overrides with the override keyword turns such a slip into a
  // compile error.
  virtual void footprint(Context &context, const char *text);
  // A nonzero suppressState silences the warnings and 0 brings them back, which is the opposite
  // sense to the flag that the context takes.
  virtual void setWarningSuppression(Context &context, Word instructionCode, Word suppressState,
                                     ArrayOfUInts reasonCodes);
  virtual void addGlobalProcedure(Context &context, String procedureId, Word evaluationrank);
  virtual void removeGlobalProcedure(Context &context, ArrayOfStrings procedureId);
  virtual void evaluate(Context &context);
  // The label comes between the condition and the target, but the default takes its destination
  // from targetOffset and targetInstruction. Both must be filled in before the call, since a label
  // alone moves nothing.
  virtual void branch(Context &context, Word condition, String labelId, Word targetOffset, Word targetInstruction);
  virtual void branchLabel(Context &context, String labelId);
  virtual void setUserBranchCondition(Context &context, Word condition, Word value);
  virtual void clearResourceSelection(Context &context);
  virtual void addByName(Context &context, ArrayOfStrings resourceId);
  virtual void removeByName(Context &context, ArrayOfStrings resourceId);
  // Both numbers come before the array, the flag first and the depth second. They share the type
  // Word, so swapping them compiles without complaint.
  virtual void addByRelationship(Context &context, Word includingsubrels, Word depth, ArrayOfRelSpecs relationships);
  virtual void removeByRelationship(Context &context, Word includingsubrels, Word depth, ArrayOfRelSpecs relationships);
  virtual void addByRole(Context &context, ArrayOfStrings roleId);
  virtual void removeByRole(Context &context, ArrayOfStrings roleId);
  virtual void clearAgentSelection(Context &context);
  virtual void selectAgentByName(Context &context, String agentId);
  virtual void selectAsAgent(Context &context);
  virtual void filterByResourceName(Context &context, ArrayOfStrings resourceIdFilter);
  virtual void filterByNumVariable(Context &context, ArrayOfNumVars variables);
  virtual void filterByTxtVariable(Context &context, ArrayOfTxtVars variables);
  virtual void filterByVariable(Context &context, ArrayOfVars variables);
  virtual void filterByResourceNature(Context &context, ArrayOfStrings resourceNatureIdFilter);
  virtual void setVariable(Context &context, ArrayOfVars variables);
  virtual void setNumVariable(Context &context, ArrayOfNumVars variables);
  virtual void setTxtVariable(Context &context, ArrayOfTxtVars variables);
  // Seven Word operands stand in a row, from orderId to expirationTime, and the compiler cannot
  // tell them apart. The time-out pair comes before the expiration pair, and in each the date
  // precedes the time. A call that exchanges two of them still compiles, so check the order at
  // each call.
  virtual void addRequest(Context &context, String requestId, String requestSourceId, Word orderId, Word priority,
                          Word modifiers, Word timeoutDate, Word timeoutTime, Word expirationDate, Word expirationTime,
                          String expirationTimeRef, ArrayOfVars variables);
  // Takes ten String operands, named as ids of variables, where addRequest takes the numbers
  // themselves as Words. The order follows addRequest: id, source, action, priority, modifiers,
  // the two date and time pairs, then the time reference. The trailing array is ArrayOfTxtVars
  // here and ArrayOfVars there.
  virtual void generateRequest(Context &context, String varidForRequestId, String varidRequestSourceId,
                               String varidForRequestAction, String varidForRequestPriority,
                               String varidForRequestModifiers, String varidForRequestTimeoutDate,
                               String varidForRequestTimeoutTime, String varidForRequestExpirationTimeoutDate,
                               String varidForRequestExpirationTimeoutTime, String varidForRequestExpirationTimeRef,
                               ArrayOfTxtVars variables);
  virtual void removeRequest(Context &context, String requestId, String requestSourceId);
  virtual void copyVariable(Context &context, ArrayOfCopyVarSpecs copySpecs);
  virtual void removeWinningRequest(Context &context, String requestId);
  virtual void satisfyWinningRequest(Context &context, String requestId);
  virtual void lockWinningRequest(Context &context, String requestId);
  virtual void unlockWinningRequest(Context &context, String requestId);
  // The change operand comes before the variables and has no counterpart in setVariable, so one
  // override cannot simply forward to the other without deciding what to do with it.
  virtual void setTransientVariable(Context &context, Word change, ArrayOfVars variables);
  virtual void filterRequestsByNumVariable(Context &context, String requestId, ArrayOfNumVars variables);
  virtual void filterRequestsByTxtVariable(Context &context, String requestId, ArrayOfTxtVars variables);
  virtual void filterRequestsByVariable(Context &context, String requestId, ArrayOfVars variables);
  // Takes a whole table descriptor, as defineQuery does, while queryMoreData names its table by a
  // Word id alone. An override of the latter must therefore find the rest of the description in
  // the context or in state it kept itself.
  virtual void queryData(Context &context, TableDescriptor table);
  virtual void queryMoreData(Context &context, Word tableId);
  virtual void defineQuery(Context &context, TableDescriptor table);
  virtual void queryRelationshipPartners(Context &context, Word tableId, Word includingsubrels,
                                         ArrayOfRelSpecs relationships);
  // Seven Words in a row again: the table, the history number, the begin pair, the end pair and
  // the flag. A call that swaps the begin and end pairs compiles, so an override cannot rely on
  // the types to catch it.
  virtual void queryHistory(Context &context, Word tableId, Word historyNumber, Word historyBeginDate,
                            Word historyBeginTime, Word historyEndDate, Word historyEndTime, Word forselectedresources);
  virtual void queryTriggerUsage(Context &context, Word tableId, ArrayOfStrings triggerId);
  virtual void queryTriggerCorrelations(Context &context, Word tableId, ArrayOfStrings triggerId);
  virtual void sendOrder(Context &context, String roleId, Word orderId);
  virtual void sendMessage(Context &context, String messageId, ArrayOfStrings messageParam);
  virtual void sendResourceMessage(Context &context, String messageId, ArrayOfStrings messageParam);
  virtual void setGroupPolicy(Context &context, ArrayOfStrings groupPolicy);
  virtual void setGroupMemberPolicy(Context &context, String groupMemberId, ArrayOfStrings groupMemberPolicy);
  virtual void recordHistory(Context &context, String historyMessage);
  virtual void recordResourceHistory(Context &context, String resourceHistoryMessage);
  virtual void recordVariableHistory(Context &context, String variableId);
  virtual void recordWinningVoteHistory(Context &context, String requestId);
  // Unlike queryHistory, this takes no table id, so an override has no operand that tells it where
  // the result belongs.
  virtual void queryHistoryLogData(Context &context, String requestId, Word forselectedresources);
  virtual void startTimer(Context &context, String timerId, Word timerDate, Word timerTime, String timeRef);
  virtual void stopTimer(Context &context, String timerId);
  virtual void bind(Context &context);
  virtual void unbind(Context &context);
  virtual void activateEventStream(Context &context, Word stream, ArrayOfStrings subscriptionPatterns);
  virtual void deactivateEventStream(Context &context, Word stream, ArrayOfStrings subscriptionPatterns);
  virtual void generateEvent(Context &context, Word eventFamily, Word eventType);
  virtual void generateRequestEvent(Context &context, String requestId);
  virtual void createAgent(Context &context, String agentId);
  virtual void disconnectAgent(Context &context, Word disconnectReasonCode, String reason);
  virtual void linkToAgent(Context &context, ArrayOfStrings roleId);
  virtual void unlinkFromAgent(Context &context, ArrayOfStrings roleId);
  virtual void updateConfiguration(Context &context, Word updateMode, String configSourceId);
  virtual void completeConfiguration(Context &context);
  virtual void deleteConfiguration(Context &context, String configurationId);
  virtual void setClusterName(Context &context, String clusterName);
  virtual void addRequestPropagation(Context &context, String requestId, Word sourceOrderId, String relationshipId,
                                     Word direction, Word includingsubrels, Word targetOrderId);
  // Takes the operands of addRequestPropagation without targetOrderId. Two propagations that
  // differ in their target alone cannot be told apart by this call.
  virtual void removeRequestPropagation(Context &context, String requestId, Word sourceOrderId, String relationshipId,
                                        Word direction, Word includingsubrels);
  virtual void addRelationshipDependency(Context &context, String conditionId, Word direction, Word relation,
                                         Word statemodel, Word evaluationrank);
  // A dependency is named for removal by its condition id and direction; the relation, state model
  // and rank given when adding it are not repeated.
  virtual void removeRelationshipDependency(Context &context, String conditionId, Word direction);
  virtual void addRelationshipCondition(Context &context, String conditionId, String relationshipId, Word direction,
                                        Word statemodel, Word evaluationrank, ArrayOfStrings requiredTriggerId);
  virtual void removeRelationshipCondition(Context &context, String conditionId, String relationshipId, Word direction);
  // The condition id, relationship id and direction lead the operands here, as they do for adding
  // and removing the condition. All three are needed to name one condition, so keep them the same
  // across the three calls.
  virtual void addRelationshipConditionOperator(Context &context, String conditionId, String relationshipId,
                                                Word direction, ArrayOfOperators operators);
  virtual void addAgentRole(Context &context, String roleId, Word shared, Word disconnectOrderId,
                            String requiredTriggerId);
  virtual void removeAgentRole(Context &context, String roleId);
  // Two string arrays of the same type end the list, first the order variables and then the reset
  // variables. Exchanging them is not caught by the compiler.
  virtual void addAgentOrder(Context &context, String roleId, Word orderId, Word counterMask, String lockRequestId,
                             String description, ArrayOfStrings orderVariableId, ArrayOfStrings resetVariableId);
  virtual void removeAgentOrder(Context &context, String roleId, Word orderId);
  virtual void createResource(Context &context, String resourceId);
  // Has no operand, so what it destroys must come from the context or from the interpreter's own
  // state. The same is true of the other operations that take the context alone.
  virtual void destroyResource(Context &context);
  virtual void addRelationship(Context &context, String relationshipId, String supportingResourceId);
  virtual void removeRelationship(Context &context, String relationshipId, String supportingResourceId,
                                  std::int32_t includingsubrels);
  virtual void linkToTrigger(Context &context, ArrayOfStrings triggerId);
  virtual void unlinkFromTrigger(Context &context, ArrayOfStrings triggerId);
  virtual void createTrigger(Context &context, String triggerId, String triggerDescription);
  virtual void destroyTrigger(Context &context, String triggerId);
  virtual void createCorrelation(Context &context, String triggerId, String correlationId, Word statemodel,
                                 Word evaluationrank, ArrayOfStrings requiredTriggerId);
  virtual void destroyCorrelation(Context &context, String triggerId, String correlationId);
  virtual void addCorrelationOperator(Context &context, String triggerId, String correlationId,
                                      ArrayOfOperators operators);
  virtual void assignCorrelationAction(Context &context, String triggerId, String correlationId,
                                       String satisfiedActionId, String noneSatisfiedActionId);
  // Carries one more text than assignCorrelationAction: a message for the unevaluated case follows
  // those for the satisfied and the none-satisfied case.
  virtual void assignCorrelationHistory(Context &context, String triggerId, String correlationId,
                                        String satisfiedHistoryMsg, String noneSatisfiedHistoryMsg,
                                        String unevaluatedHistoryMsg);
  virtual void assignTriggerAction(Context &context, String triggerId, String setupActionId, String cleanupActionId);
  virtual void createGroup(Context &context, String groupTypeId, String groupResourceId);
  virtual void addGroupMember(Context &context, ArrayOfStrings groupMemberId);
  virtual void removeGroupMember(Context &context, ArrayOfStrings groupMemberId);
  virtual void addVariableHistory(Context &context, String variableId, ArrayOfVarHistoryMsgs historyMessages);
  virtual void removeVariableHistory(Context &context, String variableId, ArrayOfUInts historyNumbers);
  virtual void addMessage(Context &context, String messageId, String messageText, ArrayOfStrings messageClass);
  virtual void removeMessage(Context &context, ArrayOfStrings messageId);
  virtual void loadMessage(Context &context, ArrayOfUInts messages);
  // The delay, stop date, stop time and time reference are passed as variable ids in String form,
  // whereas startTimer takes its date and time directly as Words.
  virtual void createTimer(Context &context, String timerId, String description, String actionId,
                           String delayVariableId, String stopDateVariableId, String stopTimeVariableId,
                           String timeRefVariableId, String variableResourceId, Word modifiers);
  virtual void destroyTimer(Context &context, String timerId);
  virtual void addRelationshipClass(Context &context, String classId, ArrayOfRelSpecs relationships);
  virtual void removeRelationshipClass(Context &context, String classId, ArrayOfRelSpecs relationships);
  virtual void setTimeRef(Context &context, String timeRefId, String timeRefDescription, Word gmtOffset);
  virtual void removeTimeRef(Context &context, String timeRefId);
  virtual void defineEvent(Context &context, Word eventFamilyId, Word eventType, ArrayOfEventDataDescrs eventData);
  virtual void undefineEvent(Context &context, Word eventFamilyId, Word eventType);
  virtual void setSchedule(Context &context, Word type, String scheduleId, ArrayOfIntervals intervals);
  virtual void destroySchedule(Context &context, String scheduleId);
  virtual void querySchedule(Context &context, Word tableId, String scheduleId);
  virtual void destroyOverride(Context &context, Word type, String scheduleId, ArrayOfDates dates);
  virtual void queryOverride(Context &context, Word tableId, Word type, String scheduleId, Word date, Word numofdays);
  // The offset is std::int32_t, so it can be negative, and an override has to declare it with that
  // same type.
  virtual void dstSwitched(Context &context, std::int32_t offset);
  virtual void readConfiguration(Context &context, String configLocation, String configId, Word readAction,
                                 Word readActionArgs);
  virtual void applyConfiguration(Context &context, Word applyAction);
  virtual void reset(Context &context);
  virtual void startProcessing(Context &context);
  virtual void stopProcessing(Context &context);
  virtual void recordDiagInfoSnapshot(Context &context, String destination);
  virtual void startDiagInfoRecording(Context &context, String destination);
  virtual void stopDiagInfoRecording(Context &context);
  virtual void enableQueueProcessing(Context &context, Word queueId);
  // The default returns without reporting anything, so an interpreter that must reject this
  // instruction has to override it and call setInstructionNotApplicableError itself.
  virtual void disableQueueProcessing(Context &context, Word queueId);

 protected:
  // Reports the current instruction as one this interpreter does not carry out.
  static void setInstructionNotApplicableError(Context &context);
};

}  // namespace ZelPCode
