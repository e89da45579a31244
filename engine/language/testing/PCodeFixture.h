/*
 * Puts the p-code machine under test control and turns what it does into text that a test can
 * compare. The fixture sets up the machine's services, reads vectors into procedures and collects
 * trace lines, while the interpreter formats each overridden operation into an entry of its own
 * list. The two outputs stay apart: operation records belong to one interpreter object, but trace
 * lines go to a single list shared by the whole process. SetUp empties that list, and refusal()
 * later searches it.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/InpMsg.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/VectorBuilder.h"

// The p-code machine set up for tests: an interpreter that records every operation it is
// asked to carry out with its decoded operands, captured trace lines, and readers of vectors
// built with the vector builder.
namespace ZelPCode::testing {

// A function-local static is created at the first call, so the list exists whenever a trace line
// arrives. Because the function is inline, all source files that include this header share one
// list. It has no lock, so lines must come from one thread at a time.
inline std::vector<std::string> &traceLines() {
  static std::vector<std::string> lines;
  return lines;
}
// A plain function has no room for a pointer to the fixture, which is why the lines go to the
// shared list. Each line is copied into a std::string, so the text need not outlive the call.
inline void captureTrace(const char *line) { traceLines().push_back(line); }

// Gives uppercase digits without prefix or leading zeros: 28 becomes 1C and 0 becomes 0. The
// largest 32-bit value, FFFFFFFF, needs eight digits and the terminator, which fits the twelve
// bytes.
inline std::string hex(Word value) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Records "operation(operand,operand,...)" for every operation; the operations that act on
// the context alone are carried out too.
class RecordingInterpreter : public Interpreter {
 public:
  // Entries stand in the order of the calls, and nothing in this class removes them, so a test
  // that uses one interpreter for several runs has to clear the list itself or allow for the
  // earlier entries.
  std::vector<std::string> calls;

  // Records first and then runs the base version, as the other forwarded operations do, so the
  // entry is there even if the base call throws. The text arrives as a plain C string, not as a
  // dictionary String, and is therefore written without quotes: footprint(start).
  void footprint(Context &context, const char *text) override {
    record(context, "footprint", text);
    Interpreter::footprint(context, text);
  }
  void setWarningSuppression(Context &context, Word instructionCode, Word suppressState,
                             ArrayOfUInts reasonCodes) override {
    record(context, "setWarningSuppression", instructionCode, suppressState, reasonCodes);
    Interpreter::setWarningSuppression(context, instructionCode, suppressState, reasonCodes);
  }
  // Stops at the record, unlike the forwarded operations: the base version is not called, so the
  // operation has no effect on the machine. The same holds for each override below whose body is a
  // single record call.
  void addGlobalProcedure(Context &context, String procedureId, Word evaluationrank) override {
    record(context, "addGlobalProcedure", procedureId, evaluationrank);
  }
  void removeGlobalProcedure(Context &context, ArrayOfStrings procedureId) override {
    record(context, "removeGlobalProcedure", procedureId);
  }
  void evaluate(Context &context) override { record(context, "evaluate"); }
  // Must reach the base version, or the branch would be recorded but not carried out. Numbers are
  // hexadecimal, so condition 1, label END, offset 28 and instruction 7 are recorded as
  // branch(1,"END",1C,7); a null label keeps its place as NULL.
  void branch(Context &context, Word condition, String labelId, Word targetOffset, Word targetInstruction) override {
    record(context, "branch", condition, labelId, targetOffset, targetInstruction);
    Interpreter::branch(context, condition, labelId, targetOffset, targetInstruction);
  }
  void branchLabel(Context &context, String labelId) override {
    record(context, "branchLabel", labelId);
    Interpreter::branchLabel(context, labelId);
  }
  void setUserBranchCondition(Context &context, Word condition, Word value) override {
    record(context, "setUserBranchCondition", condition, value);
    Interpreter::setUserBranchCondition(context, condition, value);
  }
  void clearResourceSelection(Context &context) override { record(context, "clearResourceSelection"); }
  void addByName(Context &context, ArrayOfStrings resourceId) override { record(context, "addByName", resourceId); }
  void removeByName(Context &context, ArrayOfStrings resourceId) override {
    record(context, "removeByName", resourceId);
  }
  // Relationship specifications are reduced to their count, and the other operands are
  // hexadecimal. With includingsubrels 1, depth 16 and two specifications the entry is
  // addByRelationship(1,10,[2]), where 10 means sixteen.
  void addByRelationship(Context &context, Word includingsubrels, Word depth, ArrayOfRelSpecs relationships) override {
    record(context, "addByRelationship", includingsubrels, depth, relationships);
  }
  void removeByRelationship(Context &context, Word includingsubrels, Word depth,
                            ArrayOfRelSpecs relationships) override {
    record(context, "removeByRelationship", includingsubrels, depth, relationships);
  }
  void addByRole(Context &context, ArrayOfStrings roleId) override { record(context, "addByRole", roleId); }
  void removeByRole(Context &context, ArrayOfStrings roleId) override { record(context, "removeByRole", roleId); }
  void clearAgentSelection(Context &context) override { record(context, "clearAgentSelection"); }
  void selectAgentByName(Context &context, String agentId) override { record(context, "selectAgentByName", agentId); }
  void selectAsAgent(Context &context) override { record(context, "selectAsAgent"); }
  void filterByResourceName(Context &context, ArrayOfStrings resourceIdFilter) override {
    record(context, "filterByResourceName", resourceIdFilter);
  }
  void filterByNumVariable(Context &context, ArrayOfNumVars variables) override {
    record(context, "filterByNumVariable", variables);
  }
  void filterByTxtVariable(Context &context, ArrayOfTxtVars variables) override {
    record(context, "filterByTxtVariable", variables);
  }
  void filterByVariable(Context &context, ArrayOfVars variables) override {
    record(context, "filterByVariable", variables);
  }
  void filterByResourceNature(Context &context, ArrayOfStrings resourceNatureIdFilter) override {
    record(context, "filterByResourceNature", resourceNatureIdFilter);
  }
  void setVariable(Context &context, ArrayOfVars variables) override { record(context, "setVariable", variables); }
  void setNumVariable(Context &context, ArrayOfNumVars variables) override {
    record(context, "setNumVariable", variables);
  }
  void setTxtVariable(Context &context, ArrayOfTxtVars variables) override {
    record(context, "setTxtVariable", variables);
  }
  // The eleven operands keep the order of the parameter list, null ones included, so a field can
  // be found by its position. Words are hexadecimal: a priority of 100 stands in fourth place as
  // 64.
  void addRequest(Context &context, String requestId, String requestSourceId, Word orderId, Word priority,
                  Word modifiers, Word timeoutDate, Word timeoutTime, Word expirationDate, Word expirationTime,
                  String expirationTimeRef, ArrayOfVars variables) override {
    record(context, "addRequest", requestId, requestSourceId, orderId, priority, modifiers, timeoutDate, timeoutTime,
           expirationDate, expirationTime, expirationTimeRef, variables);
  }
  // Unlike in addRequest, the first ten operands are Strings, so even the priority and the
  // timeouts appear as quoted text or NULL and not as hexadecimal numbers. Nothing is looked up
  // through them here; the entry shows what the instruction carried.
  void generateRequest(Context &context, String varidForRequestId, String varidRequestSourceId,
                       String varidForRequestAction, String varidForRequestPriority, String varidForRequestModifiers,
                       String varidForRequestTimeoutDate, String varidForRequestTimeoutTime,
                       String varidForRequestExpirationTimeoutDate, String varidForRequestExpirationTimeoutTime,
                       String varidForRequestExpirationTimeRef, ArrayOfTxtVars variables) override {
    record(context, "generateRequest", varidForRequestId, varidRequestSourceId, varidForRequestAction,
           varidForRequestPriority, varidForRequestModifiers, varidForRequestTimeoutDate, varidForRequestTimeoutTime,
           varidForRequestExpirationTimeoutDate, varidForRequestExpirationTimeoutTime, varidForRequestExpirationTimeRef,
           variables);
  }
  void removeRequest(Context &context, String requestId, String requestSourceId) override {
    record(context, "removeRequest", requestId, requestSourceId);
  }
  void copyVariable(Context &context, ArrayOfCopyVarSpecs copySpecs) override {
    record(context, "copyVariable", copySpecs);
  }
  void removeWinningRequest(Context &context, String requestId) override {
    record(context, "removeWinningRequest", requestId);
  }
  void satisfyWinningRequest(Context &context, String requestId) override {
    record(context, "satisfyWinningRequest", requestId);
  }
  void lockWinningRequest(Context &context, String requestId) override {
    record(context, "lockWinningRequest", requestId);
  }
  void unlockWinningRequest(Context &context, String requestId) override {
    record(context, "unlockWinningRequest", requestId);
  }
  void setTransientVariable(Context &context, Word change, ArrayOfVars variables) override {
    record(context, "setTransientVariable", change, variables);
  }
  void filterRequestsByNumVariable(Context &context, String requestId, ArrayOfNumVars variables) override {
    record(context, "filterRequestsByNumVariable", requestId, variables);
  }
  void filterRequestsByTxtVariable(Context &context, String requestId, ArrayOfTxtVars variables) override {
    record(context, "filterRequestsByTxtVariable", requestId, variables);
  }
  void filterRequestsByVariable(Context &context, String requestId, ArrayOfVars variables) override {
    record(context, "filterRequestsByVariable", requestId, variables);
  }
  // A table descriptor is written as T and the hexadecimal table id, whereas queryMoreData gets
  // the bare id. Table 10 is thus TA here and in defineQuery, but A in queryMoreData.
  void queryData(Context &context, TableDescriptor table) override { record(context, "queryData", table); }
  void queryMoreData(Context &context, Word tableId) override { record(context, "queryMoreData", tableId); }
  void defineQuery(Context &context, TableDescriptor table) override { record(context, "defineQuery", table); }
  void queryRelationshipPartners(Context &context, Word tableId, Word includingsubrels,
                                 ArrayOfRelSpecs relationships) override {
    record(context, "queryRelationshipPartners", tableId, includingsubrels, relationships);
  }
  void queryHistory(Context &context, Word tableId, Word historyNumber, Word historyBeginDate, Word historyBeginTime,
                    Word historyEndDate, Word historyEndTime, Word forselectedresources) override {
    record(context, "queryHistory", tableId, historyNumber, historyBeginDate, historyBeginTime, historyEndDate,
           historyEndTime, forselectedresources);
  }
  void queryTriggerUsage(Context &context, Word tableId, ArrayOfStrings triggerId) override {
    record(context, "queryTriggerUsage", tableId, triggerId);
  }
  void queryTriggerCorrelations(Context &context, Word tableId, ArrayOfStrings triggerId) override {
    record(context, "queryTriggerCorrelations", tableId, triggerId);
  }
  void sendOrder(Context &context, String roleId, Word orderId) override {
    record(context, "sendOrder", roleId, orderId);
  }
  // Message parameters are written out in full and in order, with spaces between them:
  // sendMessage("M1",["A" "B"]). An empty list gives [].
  void sendMessage(Context &context, String messageId, ArrayOfStrings messageParam) override {
    record(context, "sendMessage", messageId, messageParam);
  }
  void sendResourceMessage(Context &context, String messageId, ArrayOfStrings messageParam) override {
    record(context, "sendResourceMessage", messageId, messageParam);
  }
  void setGroupPolicy(Context &context, ArrayOfStrings groupPolicy) override {
    record(context, "setGroupPolicy", groupPolicy);
  }
  void setGroupMemberPolicy(Context &context, String groupMemberId, ArrayOfStrings groupMemberPolicy) override {
    record(context, "setGroupMemberPolicy", groupMemberId, groupMemberPolicy);
  }
  void recordHistory(Context &context, String historyMessage) override {
    record(context, "recordHistory", historyMessage);
  }
  void recordResourceHistory(Context &context, String resourceHistoryMessage) override {
    record(context, "recordResourceHistory", resourceHistoryMessage);
  }
  void recordVariableHistory(Context &context, String variableId) override {
    record(context, "recordVariableHistory", variableId);
  }
  void recordWinningVoteHistory(Context &context, String requestId) override {
    record(context, "recordWinningVoteHistory", requestId);
  }
  void queryHistoryLogData(Context &context, String requestId, Word forselectedresources) override {
    record(context, "queryHistoryLogData", requestId, forselectedresources);
  }
  void startTimer(Context &context, String timerId, Word timerDate, Word timerTime, String timeRef) override {
    record(context, "startTimer", timerId, timerDate, timerTime, timeRef);
  }
  void stopTimer(Context &context, String timerId) override { record(context, "stopTimer", timerId); }
  void bind(Context &context) override { record(context, "bind"); }
  void unbind(Context &context) override { record(context, "unbind"); }
  void activateEventStream(Context &context, Word stream, ArrayOfStrings subscriptionPatterns) override {
    record(context, "activateEventStream", stream, subscriptionPatterns);
  }
  void deactivateEventStream(Context &context, Word stream, ArrayOfStrings subscriptionPatterns) override {
    record(context, "deactivateEventStream", stream, subscriptionPatterns);
  }
  void generateEvent(Context &context, Word eventFamily, Word eventType) override {
    record(context, "generateEvent", eventFamily, eventType);
  }
  void generateRequestEvent(Context &context, String requestId) override {
    record(context, "generateRequestEvent", requestId);
  }
  void createAgent(Context &context, String agentId) override { record(context, "createAgent", agentId); }
  void disconnectAgent(Context &context, Word disconnectReasonCode, String reason) override {
    record(context, "disconnectAgent", disconnectReasonCode, reason);
  }
  void linkToAgent(Context &context, ArrayOfStrings roleId) override { record(context, "linkToAgent", roleId); }
  void unlinkFromAgent(Context &context, ArrayOfStrings roleId) override { record(context, "unlinkFromAgent", roleId); }
  void updateConfiguration(Context &context, Word updateMode, String configSourceId) override {
    record(context, "updateConfiguration", updateMode, configSourceId);
  }
  void completeConfiguration(Context &context) override { record(context, "completeConfiguration"); }
  void deleteConfiguration(Context &context, String configurationId) override {
    record(context, "deleteConfiguration", configurationId);
  }
  void setClusterName(Context &context, String clusterName) override { record(context, "setClusterName", clusterName); }
  void addRequestPropagation(Context &context, String requestId, Word sourceOrderId, String relationshipId,
                             Word direction, Word includingsubrels, Word targetOrderId) override {
    record(context, "addRequestPropagation", requestId, sourceOrderId, relationshipId, direction, includingsubrels,
           targetOrderId);
  }
  void removeRequestPropagation(Context &context, String requestId, Word sourceOrderId, String relationshipId,
                                Word direction, Word includingsubrels) override {
    record(context, "removeRequestPropagation", requestId, sourceOrderId, relationshipId, direction, includingsubrels);
  }
  void addRelationshipDependency(Context &context, String conditionId, Word direction, Word relation, Word statemodel,
                                 Word evaluationrank) override {
    record(context, "addRelationshipDependency", conditionId, direction, relation, statemodel, evaluationrank);
  }
  void removeRelationshipDependency(Context &context, String conditionId, Word direction) override {
    record(context, "removeRelationshipDependency", conditionId, direction);
  }
  void addRelationshipCondition(Context &context, String conditionId, String relationshipId, Word direction,
                                Word statemodel, Word evaluationrank, ArrayOfStrings requiredTriggerId) override {
    record(context, "addRelationshipCondition", conditionId, relationshipId, direction, statemodel, evaluationrank,
           requiredTriggerId);
  }
  void removeRelationshipCondition(Context &context, String conditionId, String relationshipId,
                                   Word direction) override {
    record(context, "removeRelationshipCondition", conditionId, relationshipId, direction);
  }
  void addRelationshipConditionOperator(Context &context, String conditionId, String relationshipId, Word direction,
                                        ArrayOfOperators operators) override {
    record(context, "addRelationshipConditionOperator", conditionId, relationshipId, direction, operators);
  }
  void addAgentRole(Context &context, String roleId, Word shared, Word disconnectOrderId,
                    String requiredTriggerId) override {
    record(context, "addAgentRole", roleId, shared, disconnectOrderId, requiredTriggerId);
  }
  void removeAgentRole(Context &context, String roleId) override { record(context, "removeAgentRole", roleId); }
  // Each of the two string lists has its own brackets, so an empty one still holds its place:
  // order variable V and no reset variables end the entry with ["V"],[].
  void addAgentOrder(Context &context, String roleId, Word orderId, Word counterMask, String lockRequestId,
                     String description, ArrayOfStrings orderVariableId, ArrayOfStrings resetVariableId) override {
    record(context, "addAgentOrder", roleId, orderId, counterMask, lockRequestId, description, orderVariableId,
           resetVariableId);
  }
  void removeAgentOrder(Context &context, String roleId, Word orderId) override {
    record(context, "removeAgentOrder", roleId, orderId);
  }
  void createResource(Context &context, String resourceId) override { record(context, "createResource", resourceId); }
  void destroyResource(Context &context) override { record(context, "destroyResource"); }
  void addRelationship(Context &context, String relationshipId, String supportingResourceId) override {
    record(context, "addRelationship", relationshipId, supportingResourceId);
  }
  // includingsubrels is a signed integer here but a Word in removeByRelationship, so it is written
  // in decimal: 12 reads 12 here and C there, and -1 keeps its sign.
  void removeRelationship(Context &context, String relationshipId, String supportingResourceId,
                          std::int32_t includingsubrels) override {
    record(context, "removeRelationship", relationshipId, supportingResourceId, includingsubrels);
  }
  void linkToTrigger(Context &context, ArrayOfStrings triggerId) override {
    record(context, "linkToTrigger", triggerId);
  }
  void unlinkFromTrigger(Context &context, ArrayOfStrings triggerId) override {
    record(context, "unlinkFromTrigger", triggerId);
  }
  void createTrigger(Context &context, String triggerId, String triggerDescription) override {
    record(context, "createTrigger", triggerId, triggerDescription);
  }
  void destroyTrigger(Context &context, String triggerId) override { record(context, "destroyTrigger", triggerId); }
  void createCorrelation(Context &context, String triggerId, String correlationId, Word statemodel, Word evaluationrank,
                         ArrayOfStrings requiredTriggerId) override {
    record(context, "createCorrelation", triggerId, correlationId, statemodel, evaluationrank, requiredTriggerId);
  }
  void destroyCorrelation(Context &context, String triggerId, String correlationId) override {
    record(context, "destroyCorrelation", triggerId, correlationId);
  }
  void addCorrelationOperator(Context &context, String triggerId, String correlationId,
                              ArrayOfOperators operators) override {
    record(context, "addCorrelationOperator", triggerId, correlationId, operators);
  }
  void assignCorrelationAction(Context &context, String triggerId, String correlationId, String satisfiedActionId,
                               String noneSatisfiedActionId) override {
    record(context, "assignCorrelationAction", triggerId, correlationId, satisfiedActionId, noneSatisfiedActionId);
  }
  // A null message is written as NULL rather than left out, so the three messages keep their
  // places and a test can tell which of them has no text.
  void assignCorrelationHistory(Context &context, String triggerId, String correlationId, String satisfiedHistoryMsg,
                                String noneSatisfiedHistoryMsg, String unevaluatedHistoryMsg) override {
    record(context, "assignCorrelationHistory", triggerId, correlationId, satisfiedHistoryMsg, noneSatisfiedHistoryMsg,
           unevaluatedHistoryMsg);
  }
  void assignTriggerAction(Context &context, String triggerId, String setupActionId, String cleanupActionId) override {
    record(context, "assignTriggerAction", triggerId, setupActionId, cleanupActionId);
  }
  void createGroup(Context &context, String groupTypeId, String groupResourceId) override {
    record(context, "createGroup", groupTypeId, groupResourceId);
  }
  void addGroupMember(Context &context, ArrayOfStrings groupMemberId) override {
    record(context, "addGroupMember", groupMemberId);
  }
  void removeGroupMember(Context &context, ArrayOfStrings groupMemberId) override {
    record(context, "removeGroupMember", groupMemberId);
  }
  void addVariableHistory(Context &context, String variableId, ArrayOfVarHistoryMsgs historyMessages) override {
    record(context, "addVariableHistory", variableId, historyMessages);
  }
  // The history numbers are counted, not listed, and the count is decimal: twelve numbers for
  // variable V give removeVariableHistory("V",[12]).
  void removeVariableHistory(Context &context, String variableId, ArrayOfUInts historyNumbers) override {
    record(context, "removeVariableHistory", variableId, historyNumbers);
  }
  void addMessage(Context &context, String messageId, String messageText, ArrayOfStrings messageClass) override {
    record(context, "addMessage", messageId, messageText, messageClass);
  }
  void removeMessage(Context &context, ArrayOfStrings messageId) override {
    record(context, "removeMessage", messageId);
  }
  void loadMessage(Context &context, ArrayOfUInts messages) override { record(context, "loadMessage", messages); }
  void createTimer(Context &context, String timerId, String description, String actionId, String delayVariableId,
                   String stopDateVariableId, String stopTimeVariableId, String timeRefVariableId,
                   String variableResourceId, Word modifiers) override {
    record(context, "createTimer", timerId, description, actionId, delayVariableId, stopDateVariableId,
           stopTimeVariableId, timeRefVariableId, variableResourceId, modifiers);
  }
  void destroyTimer(Context &context, String timerId) override { record(context, "destroyTimer", timerId); }
  void addRelationshipClass(Context &context, String classId, ArrayOfRelSpecs relationships) override {
    record(context, "addRelationshipClass", classId, relationships);
  }
  void removeRelationshipClass(Context &context, String classId, ArrayOfRelSpecs relationships) override {
    record(context, "removeRelationshipClass", classId, relationships);
  }
  // gmtOffset is a Word, so a negative offset shows up as its two's complement: -3600 is recorded
  // as FFFFF1F0.
  void setTimeRef(Context &context, String timeRefId, String timeRefDescription, Word gmtOffset) override {
    record(context, "setTimeRef", timeRefId, timeRefDescription, gmtOffset);
  }
  void removeTimeRef(Context &context, String timeRefId) override { record(context, "removeTimeRef", timeRefId); }
  void defineEvent(Context &context, Word eventFamilyId, Word eventType, ArrayOfEventDataDescrs eventData) override {
    record(context, "defineEvent", eventFamilyId, eventType, eventData);
  }
  void undefineEvent(Context &context, Word eventFamilyId, Word eventType) override {
    record(context, "undefineEvent", eventFamilyId, eventType);
  }
  void setSchedule(Context &context, Word type, String scheduleId, ArrayOfIntervals intervals) override {
    record(context, "setSchedule", type, scheduleId, intervals);
  }
  void destroySchedule(Context &context, String scheduleId) override { record(context, "destroySchedule", scheduleId); }
  void querySchedule(Context &context, Word tableId, String scheduleId) override {
    record(context, "querySchedule", tableId, scheduleId);
  }
  void destroyOverride(Context &context, Word type, String scheduleId, ArrayOfDates dates) override {
    record(context, "destroyOverride", type, scheduleId, dates);
  }
  void queryOverride(Context &context, Word tableId, Word type, String scheduleId, Word date, Word numofdays) override {
    record(context, "queryOverride", tableId, type, scheduleId, date, numofdays);
  }
  // The offset is signed here and written in decimal, so -3600 is recorded as -3600, unlike the
  // offset of setTimeRef.
  void dstSwitched(Context &context, std::int32_t offset) override { record(context, "dstSwitched", offset); }
  void readConfiguration(Context &context, String configLocation, String configId, Word readAction,
                         Word readActionArgs) override {
    record(context, "readConfiguration", configLocation, configId, readAction, readActionArgs);
  }
  void applyConfiguration(Context &context, Word applyAction) override {
    record(context, "applyConfiguration", applyAction);
  }
  // Adds reset() to `calls` like any other operation; it neither empties that list nor resets the
  // context.
  void reset(Context &context) override { record(context, "reset"); }
  void startProcessing(Context &context) override { record(context, "startProcessing"); }
  void stopProcessing(Context &context) override { record(context, "stopProcessing"); }
  void recordDiagInfoSnapshot(Context &context, String destination) override {
    record(context, "recordDiagInfoSnapshot", destination);
  }
  void startDiagInfoRecording(Context &context, String destination) override {
    record(context, "startDiagInfoRecording", destination);
  }
  void stopDiagInfoRecording(Context &context) override { record(context, "stopDiagInfoRecording"); }
  void enableQueueProcessing(Context &context, Word queueId) override {
    record(context, "enableQueueProcessing", queueId);
  }
  // Forwarded to the base version, whereas enableQueueProcessing is recorded only. After a disable
  // and an enable, just the first has gone through to the machine.
  void disableQueueProcessing(Context &context, Word queueId) override {
    record(context, "disableQueueProcessing", queueId);
    Interpreter::disableQueueProcessing(context, queueId);
  }

 private:
  // The overload of format is picked by the static type of the operand, so changing a parameter
  // type in an override also changes the recorded text. Each overload takes the context because
  // record passes it to whichever one fits, though only those for Strings and string lists use it.
  static std::string format(Context &, Word value) { return hex(value); }
  static std::string format(Context &, std::int32_t value) { return std::to_string(value); }
  static std::string format(Context &, const char *text) { return text ? text : "NULL"; }
  // The context turns the String into text, and a null result becomes NULL without quotes. A
  // String whose text is the word NULL is written with quotes, so the two stay distinct, and an
  // empty text gives just the pair of quotes.
  static std::string format(Context &context, String string) {
    const char *text = context.getText(string);
    return text ? std::string("\"") + text + "\"" : "NULL";
  }
  // As a non-template this overload is preferred to the template below when both match, so string
  // lists are spelled out while other arrays are only counted.
  static std::string format(Context &context, ArrayOfStrings strings) {
    std::string text = "[";
    // The separator goes before each element but the first: A followed by a null string gives ["A"
    // NULL]. Blanks instead of commas set the elements apart from the operands of the call.
    for (Word i = 0; i < strings.getCount(); ++i) text += (i ? " " : "") + format(context, strings[i]);
    return text + "]";
  }
  // Serves the arrays that have no overload of their own. The elements are not looked at, so two
  // arrays of equal length give equal text whatever they hold. The count is decimal although Words
  // are hexadecimal: twelve elements give [12].
  template <class Element>
  static std::string format(Context &, ZelDataVector::ArrayOf<Element> array) {
    return "[" + std::to_string(array.getCount()) + "]";
  }
  static std::string format(Context &, TableDescriptor descriptor) { return "T" + hex(descriptor.getTableId()); }

  // Builds one entry; the fold over the comma operator formats the operands from left to right, in
  // parameter order. For the label END the text grows from branchLabel( to branchLabel("END", and,
  // once the last comma is dropped, closes as branchLabel("END").
  template <class... Operands>
  void record(Context &context, const char *operation, const Operands &...operands) {
    std::string call = std::string(operation) + "(";
    ((call += format(context, operands) + ","), ...);
    // Each operand leaves a comma behind it. Without operands the last character is the opening
    // parenthesis, which must stay, so that evaluate is recorded as evaluate().
    if (call.back() == ',') call.pop_back();
    calls.push_back(call + ")");
  }
};

// GoogleTest makes a new fixture object for each test, so the readers and lastReadAccepted start
// afresh every time. The trace list and the trace writer live outside the object and have to be
// handled in SetUp and TearDown.
class PCodeTest : public ::testing::Test {
 protected:
  using Content = ZelDataVector::VectorBuilder::Content;
  using Instruction = ZelDataVector::VectorBuilder::Instruction;

  void SetUp() override {
    // The cleanups in TearDown run in the opposite order of these setups; keep the two sequences
    // mirrored when one is added.
    setupExecutive();
    setupPreprocessor();
    setupDumper();
    // Installed after the setups, so what they trace does not go through this writer.
    Interpreter::Context::setTraceWriter(captureTrace);
    // The list outlives the fixture, so lines left by an earlier test must go, or refusal() could
    // return that test's text.
    traceLines().clear();
  }
  void TearDown() override {
    // Taken out before the cleanups so that their trace lines do not enter the list. The lines of
    // the test itself stay there until the next SetUp.
    Interpreter::Context::setTraceWriter(nullptr);
    cleanupDumper();
    cleanupPreprocessor();
    cleanupExecutive();
  }

  // Reads `vector` for `context`; the reader is kept until the test ends.
  ZelDataVector::InpMsg &read(std::vector<unsigned char> &vector, Interpreter::Context &context,
                              const char *workItem = "") {
    // The factory given here is what procedure() relies on for its cast. Holding the reader
    // through a unique_ptr keeps its address when `readers` grows, so references returned by
    // earlier calls stay valid.
    readers.push_back(std::make_unique<ZelDataVector::InpMsg>(structureDictionary, &Procedure::cv_factory));
    ZelDataVector::InpMsg &reader = *readers.back();
    reader.setListing(nullptr);
    // Gives the reader the caller's own bytes, not a copy. The outcome goes into a member because
    // the reader is returned in either case; a test has to look at lastReadAccepted before the
    // next read overwrites it.
    lastReadAccepted = reader.preprocess(&context, vector.data(), vector.size(), workItem);
    return reader;
  }
  // The downcast is unchecked and relies on read() having given the reader the Procedure factory,
  // so a reader made with another factory must not be passed. If the lookup gives null, the cast
  // keeps it null.
  static Procedure *procedure(ZelDataVector::InpMsg &reader, const char *id) {
    return static_cast<Procedure *>(reader.locateProcedure(id));
  }
  static std::vector<std::string> dump(Interpreter::Context &context, Procedure &procedure) {
    std::vector<std::string> lines;
    // The dumper hands over its output line by line. The lambda refers to the local list, so it
    // may be called only while dumpProcedure runs.
    context.dumpProcedure(procedure, [&lines](const std::string &line) { lines.push_back(line); });
    return lines;
  }
  // The detail of the reader's last refusal, from its trace line.
  static std::string refusal() {
    // Walks from the newest line back, so after several refused reads the last one counts. rfind
    // with position 0 tests only the start of a line. If the line ends in " -- bad length", the
    // result is "bad length": the 4 skips the two blanks and the two dashes.
    for (auto line = traceLines().rbegin(); line != traceLines().rend(); ++line)
      if (line->rfind("KARVE-DVECT-SETRETCODE", 0) == 0) return line->substr(line->find(" -- ") + 4);
    // An empty text means that no such line has been captured since SetUp.
    return "";
  }

  // Members are built in the order of declaration and destroyed in reverse. The part therefore
  // exists when `current` is read for the next member, and it goes away only after the readers
  // that were given the dictionary.
  ZelPart::Structure structurePart;
  // Read once, when the fixture object is constructed and so before SetUp; a later change of
  // `current` does not reach it.
  ZelImmStr::Dictionary *structureDictionary = ZelGlobDictionary<ZelPart::Structure>::current;
  std::vector<std::unique_ptr<ZelDataVector::InpMsg>> readers;
  bool lastReadAccepted = false;
};

}  // namespace ZelPCode::testing
