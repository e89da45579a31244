/*
 * Declares the handlers through which running procedures change the object model, and the checks
 * those handlers share. Every handler gets the base interpreter's context; the request, order and
 * message handlers narrow it with updaterContext and work on the state kept there, because this
 * class declares no data members. Their usual path is to check for a selection or an open update,
 * resolve the operand names, then walk the selected resources with forEachSelected. The selection
 * must therefore already stand in the same context when such a handler runs. Handlers return
 * nothing, so an outcome is visible only in the model and in the context's reports.
 */
#pragma once
// The interpreter that changes the engine's object model: every work item's "MAIN", every
// structure part of the configuration and every entry point of the engine facade runs on
// it, with a context of its own (ZelUpdaterContext.h). It carries out the selection, filter
// and query instructions of the query interpreter and the instruction families below, each
// in a file of its own; every other instruction reports "Unsupported instruction".
//
// Rules shared by its operations: operand names are interned handles while a global
// procedure runs and texts otherwise (every facade call counts as local); the operations
// that define structure need an open configuration update and report
// rsnConfigurationUpdateModeIsNotSet before anything else; a failed check leaves the model
// untouched; every problem is a report on the context, and the procedure goes on.
#include "engine/interpreters/ZelQueryInterpreter.h"
#include "engine/model/ZelAgent.h"

// The handlers marked override must match the base interpreter's signatures exactly, including the
// choice between Word and std::int32_t, so an operand can only be changed together with the base
// class. Data that has to outlive one instruction belongs in the context, not in a member here.
class ZelUpdaterInterpreter : public ZelQueryInterpreter {
 public:
  // Only declared here, so this header does not depend on the context's definition. A source file
  // that uses its members must include ZelUpdaterContext.h, as the request, order and message
  // files do.
  class Context;
  // The configuration source of the agents that CreateAgent makes.
  static constexpr const char *cv_szAgentsSource = "ExternalAgents";

  // Procedure control and configuration.
  void footprint(ZelPCode::Interpreter::Context &context, const char *text) override;
  // Adding takes one id with its rank, while removeGlobalProcedure takes an array and can name
  // several ids in one instruction.
  void addGlobalProcedure(ZelPCode::Interpreter::Context &context, String procedureId, Word evaluationrank) override;
  void removeGlobalProcedure(ZelPCode::Interpreter::Context &context, ArrayOfStrings procedureId) override;
  void evaluate(ZelPCode::Interpreter::Context &context) override;
  // Whether an update is open is what checkConfigUpdate tests; addMessage, for example, returns
  // without creating anything when none is.
  void updateConfiguration(ZelPCode::Interpreter::Context &context, Word updateMode, String configSourceId) override;
  void completeConfiguration(ZelPCode::Interpreter::Context &context) override;
  void deleteConfiguration(ZelPCode::Interpreter::Context &context, String configurationId) override;
  void setClusterName(ZelPCode::Interpreter::Context &context, String clusterName) override;
  // The offset is signed, unlike the operands of type Word, so a shift can be passed in either
  // direction.
  void dstSwitched(ZelPCode::Interpreter::Context &context, std::int32_t offset) override;

  // Requests of the selected resources (ZelUpdaterRequests.cpp).
  void addRequest(ZelPCode::Interpreter::Context &context, String requestId, String requestSourceId, Word orderId,
                  Word priority, Word modifiers, Word timeoutDate, Word timeoutTime, Word expirationDate,
                  Word expirationTime, String expirationTimeRef, ArrayOfVars variables) override;
  // The engine facade's form: every request is handed to `addRequestVars` with
  // `pAddRequestVarsParm` before it is placed, so that the caller adds its variables.
  using AddRequestVars = void (*)(ZelAgent::Request *request, void *pAddRequestVarsParm);
  // Takes plain texts instead of operands and has no expiration: the requests are created with
  // expiration date and time 0 and no time reference. The callback runs once for each selected
  // resource, on a new request each time but with the same pAddRequestVarsParm, so three selected
  // resources mean three calls. A null callback is accepted and leaves the requests without
  // variables.
  void addRequest(ZelPCode::Interpreter::Context &context, const char *requestId, const char *requestSourceId,
                  Word orderId, Word priority, Word modifiers, Word timeoutDate, Word timeoutTime,
                  AddRequestVars addRequestVars, void *pAddRequestVarsParm);
  // The varid operands name variables of the selected resource, not values, so one instruction can
  // create a different request on each resource. In `variables`, strId is the variable's name in
  // the new request and strText names the resource variable that supplies its number and text. The
  // variables for the request id and source must hold text, or the instruction ends with an error.
  void generateRequest(ZelPCode::Interpreter::Context &context, String varidForRequestId,
                       String varidRequestSourceId, String varidForRequestAction, String varidForRequestPriority,
                       String varidForRequestModifiers, String varidForRequestTimeoutDate,
                       String varidForRequestTimeoutTime, String varidForRequestExpirationTimeoutDate,
                       String varidForRequestExpirationTimeoutTime, String varidForRequestExpirationTimeRef,
                       ArrayOfTxtVars variables) override;
  // The request is looked up by its id together with its source, whereas the winning request
  // instructions below take the id alone. A resource without such a request gets a warning and the
  // others are still handled.
  void removeRequest(ZelPCode::Interpreter::Context &context, String requestId, String requestSourceId) override;
  void removeWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) override;
  // Shares its walk with removeWinningRequest and unlockWinningRequest: the operation returns 0 on
  // failure, and that resource is then named in a warning.
  void satisfyWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) override;
  // Unlike its three neighbours it does not look at the outcome per resource, so no report tells
  // whether a request was locked.
  void lockWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) override;
  void unlockWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) override;
  // Each array element is a separate pass over the selection. A request is deleted as soon as one
  // element matches it, so several elements widen the filter instead of narrowing it, and an empty
  // array deletes nothing.
  void filterRequestsByNumVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                   ArrayOfNumVars variables) override;
  void filterRequestsByTxtVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                   ArrayOfTxtVars variables) override;
  // The number and the pattern of one element are tested together in a single pass, which is not
  // the same as running the numeric and the text filter one after the other.
  void filterRequestsByVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                ArrayOfVars variables) override;

  // Orders and agents (ZelUpdaterOrders.cpp).
  void sendOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId) override;
  // Does its own counting instead of requiring a selection first: selected resources that are not
  // agents are passed over, and a warning follows only when no agent was met.
  void disconnectAgent(ZelPCode::Interpreter::Context &context, Word disconnectReasonCode, String reason) override;

  // Message definitions and messages (ZelUpdaterMessages.cpp).
  void addMessage(ZelPCode::Interpreter::Context &context, String messageId, String messageText,
                  ArrayOfStrings messageClass) override;
  // Ids are handled one by one; an unknown id gives a warning and the remaining ids are still
  // processed.
  void removeMessage(ZelPCode::Interpreter::Context &context, ArrayOfStrings messageId) override;
  void loadMessage(ZelPCode::Interpreter::Context &context, ArrayOfUInts messages) override;
  // Needs no selection, because the globals resource sends the message. If that resource does not
  // exist, nothing is sent and nothing is reported.
  void sendMessage(ZelPCode::Interpreter::Context &context, String messageId, ArrayOfStrings messageParam) override;
  // Returns with a warning when nothing is selected. With two resources selected, neither of them
  // the globals resource, each sends the message once and the globals resource gets two copies,
  // each with its own sender.
  void sendResourceMessage(ZelPCode::Interpreter::Context &context, String messageId,
                           ArrayOfStrings messageParam) override;

  // Events and binding (ZelUpdaterEvents.cpp).
  void defineEvent(ZelPCode::Interpreter::Context &context, Word eventFamilyId, Word eventType,
                   ArrayOfEventDataDescrs eventData) override;
  // Family and type together identify an event, here as in defineEvent and generateEvent, so
  // neither is enough alone.
  void undefineEvent(ZelPCode::Interpreter::Context &context, Word eventFamilyId, Word eventType) override;
  void generateEvent(ZelPCode::Interpreter::Context &context, Word eventFamily, Word eventType) override;
  void generateRequestEvent(ZelPCode::Interpreter::Context &context, String requestId) override;
  void bind(ZelPCode::Interpreter::Context &context) override;
  void unbind(ZelPCode::Interpreter::Context &context) override;

  // Structure definition.
  void createResource(ZelPCode::Interpreter::Context &context, String resourceId) override;
  // Takes no id, so what it acts on must be settled before the instruction runs.
  void destroyResource(ZelPCode::Interpreter::Context &context) override;
  void createAgent(ZelPCode::Interpreter::Context &context, String agentId) override;
  void createGroup(ZelPCode::Interpreter::Context &context, String groupTypeId, String groupResourceId) override;
  void addGroupMember(ZelPCode::Interpreter::Context &context, ArrayOfStrings groupMemberId) override;
  void removeGroupMember(ZelPCode::Interpreter::Context &context, ArrayOfStrings groupMemberId) override;
  void setGroupPolicy(ZelPCode::Interpreter::Context &context, ArrayOfStrings groupPolicy) override;
  // Sets several policy texts for one member, so members with different policies need one
  // instruction each; setGroupPolicy has no member operand.
  void setGroupMemberPolicy(ZelPCode::Interpreter::Context &context, String groupMemberId,
                            ArrayOfStrings groupMemberPolicy) override;
  void linkToAgent(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) override;
  void unlinkFromAgent(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) override;
  void addRelationship(ZelPCode::Interpreter::Context &context, String relationshipId,
                       String supportingResourceId) override;
  // Here includingsubrels is a std::int32_t, but in the request propagation instructions it is a
  // Word. Keep both as they are, since the overrides have to match the base.
  void removeRelationship(ZelPCode::Interpreter::Context &context, String relationshipId, String supportingResourceId,
                          std::int32_t includingsubrels) override;
  void addRelationshipClass(ZelPCode::Interpreter::Context &context, String classId,
                            ArrayOfRelSpecs relationships) override;
  void removeRelationshipClass(ZelPCode::Interpreter::Context &context, String classId,
                               ArrayOfRelSpecs relationships) override;
  void addRelationshipDependency(ZelPCode::Interpreter::Context &context, String conditionId, Word direction,
                                 Word relation, Word statemodel, Word evaluationrank) override;
  // Condition id and direction are enough to name a dependency for removal; the relation, state
  // model and rank are given only when it is added.
  void removeRelationshipDependency(ZelPCode::Interpreter::Context &context, String conditionId,
                                    Word direction) override;
  void addRelationshipCondition(ZelPCode::Interpreter::Context &context, String conditionId, String relationshipId,
                                Word direction, Word statemodel, Word evaluationrank,
                                ArrayOfStrings requiredTriggerId) override;
  // Condition id, relationship id and direction together name the condition.
  // addRelationshipConditionOperator takes the same three, so its operands must repeat those used
  // when the condition was added.
  void removeRelationshipCondition(ZelPCode::Interpreter::Context &context, String conditionId,
                                   String relationshipId, Word direction) override;
  void addRelationshipConditionOperator(ZelPCode::Interpreter::Context &context, String conditionId,
                                        String relationshipId, Word direction, ArrayOfOperators operators) override;
  void addAgentRole(ZelPCode::Interpreter::Context &context, String roleId, Word shared, Word disconnectOrderId,
                    String requiredTriggerId) override;
  void removeAgentRole(ZelPCode::Interpreter::Context &context, String roleId) override;
  // An order is named by its role id and order id together, so the same order number can occur
  // under different roles. sendOrder follows the same path: first the role, then the order within
  // it.
  void addAgentOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId, Word counterMask,
                     String lockRequestId, String description, ArrayOfStrings orderVariableId,
                     ArrayOfStrings resetVariableId) override;
  void removeAgentOrder(ZelPCode::Interpreter::Context &context, String roleId, Word orderId) override;
  void addRequestPropagation(ZelPCode::Interpreter::Context &context, String requestId, Word sourceOrderId,
                             String relationshipId, Word direction, Word includingsubrels,
                             Word targetOrderId) override;
  // Takes the operands of addRequestPropagation except targetOrderId, so the target plays no part
  // in choosing what to remove.
  void removeRequestPropagation(ZelPCode::Interpreter::Context &context, String requestId, Word sourceOrderId,
                                String relationshipId, Word direction, Word includingsubrels) override;
  void linkToTrigger(ZelPCode::Interpreter::Context &context, ArrayOfStrings triggerId) override;
  void unlinkFromTrigger(ZelPCode::Interpreter::Context &context, ArrayOfStrings triggerId) override;

  // Variables of the selected resources (ZelUpdaterVariables.cpp).
  void setVariable(ZelPCode::Interpreter::Context &context, ArrayOfVars variables) override;
  // The three forms differ in what an element carries: a number here, a text in setTxtVariable,
  // and both in setVariable.
  void setNumVariable(ZelPCode::Interpreter::Context &context, ArrayOfNumVars variables) override;
  void setTxtVariable(ZelPCode::Interpreter::Context &context, ArrayOfTxtVars variables) override;
  void setTransientVariable(ZelPCode::Interpreter::Context &context, Word change, ArrayOfVars variables) override;
  void copyVariable(ZelPCode::Interpreter::Context &context, ArrayOfCopyVarSpecs copySpecs) override;

  // Triggers, correlations and their actions (ZelUpdaterTriggers.cpp).
  void createTrigger(ZelPCode::Interpreter::Context &context, String triggerId, String triggerDescription) override;
  void destroyTrigger(ZelPCode::Interpreter::Context &context, String triggerId) override;
  void assignTriggerAction(ZelPCode::Interpreter::Context &context, String triggerId, String setupActionId,
                           String cleanupActionId) override;
  void createCorrelation(ZelPCode::Interpreter::Context &context, String triggerId, String correlationId,
                         Word statemodel, Word evaluationrank, ArrayOfStrings requiredTriggerId) override;
  // A correlation is named by its trigger id and its own id, and the operator, action and history
  // instructions below take the same pair.
  void destroyCorrelation(ZelPCode::Interpreter::Context &context, String triggerId, String correlationId) override;
  void addCorrelationOperator(ZelPCode::Interpreter::Context &context, String triggerId, String correlationId,
                              ArrayOfOperators operators) override;
  void assignCorrelationAction(ZelPCode::Interpreter::Context &context, String triggerId, String correlationId,
                               String satisfiedActionId, String noneSatisfiedActionId) override;
  // Takes three messages, while assignCorrelationAction takes two actions: only the history has an
  // entry for the unevaluated case.
  void assignCorrelationHistory(ZelPCode::Interpreter::Context &context, String triggerId, String correlationId,
                                String satisfiedHistoryMsg, String noneSatisfiedHistoryMsg,
                                String unevaluatedHistoryMsg) override;

  // Timers and time references (ZelUpdaterTimers.cpp).
  void createTimer(ZelPCode::Interpreter::Context &context, String timerId, String description, String actionId,
                   String delayVariableId, String stopDateVariableId, String stopTimeVariableId,
                   String timeRefVariableId, String variableResourceId, Word modifiers) override;
  void destroyTimer(ZelPCode::Interpreter::Context &context, String timerId) override;
  // The start date, time and time reference are passed directly, whereas createTimer takes ids of
  // variables for its delay and stop values.
  void startTimer(ZelPCode::Interpreter::Context &context, String timerId, Word timerDate, Word timerTime,
                  String timeRef) override;
  void stopTimer(ZelPCode::Interpreter::Context &context, String timerId) override;
  void setTimeRef(ZelPCode::Interpreter::Context &context, String timeRefId, String timeRefDescription,
                  Word gmtOffset) override;
  void removeTimeRef(ZelPCode::Interpreter::Context &context, String timeRefId) override;

  // Variable history maps and history records (ZelUpdaterHistory.cpp).
  void addVariableHistory(ZelPCode::Interpreter::Context &context, String variableId,
                          ArrayOfVarHistoryMsgs historyMessages) override;
  // Entries are chosen by number within one variable's history, so numbers have to be read
  // together with the variable id.
  void removeVariableHistory(ZelPCode::Interpreter::Context &context, String variableId,
                             ArrayOfUInts historyNumbers) override;
  void recordHistory(ZelPCode::Interpreter::Context &context, String historyMessage) override;
  void recordResourceHistory(ZelPCode::Interpreter::Context &context, String resourceHistoryMessage) override;
  void recordVariableHistory(ZelPCode::Interpreter::Context &context, String variableId) override;
  void recordWinningVoteHistory(ZelPCode::Interpreter::Context &context, String requestId) override;

 protected:
  // These two are inline in ZelUpdaterContext.h: nearly every instruction begins with them.
  static inline Context &updaterContext(ZelPCode::Interpreter::Context &context);
  // Whether a configuration update is open; reports rsnConfigurationUpdateModeIsNotSet when
  // not.
  static bool checkConfigUpdate(ZelPCode::Interpreter::Context &context);
  // Whether resources (agents) are selected; reports rsnNoResourcesSelected
  // (rsnNoAgentsSelected) with `code` when not.
  static inline bool checkResourcesSelected(ZelPCode::Interpreter::Context &context, ZelDataVector::RetCode code);
  // disconnectAgent does not call this, because it finds out during its walk whether an agent is
  // selected.
  static bool checkAgentsSelected(ZelPCode::Interpreter::Context &context, ZelDataVector::RetCode code);
};
