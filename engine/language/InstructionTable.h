/*
 * Describes, as compile-time constants, the layout and checks of p-code instruction records, and
 * looks the descriptions up. Small value lists and builder functions feed the rows of one table,
 * and cv_instructionTable exposes that table as a span. A reader starts with findInstruction, by
 * opcode or by name, then walks the operands of the row it gets. When an operand is an array,
 * elementFields tells it how to split each element into words. Everything is constexpr and nothing
 * changes at run time, so a lookup needs no set-up and the row pointers stay valid for the whole
 * run.
 */
#pragma once

#include <span>
#include <string_view>

#include "engine/language/Instruction.h"
#include "engine/language/InstructionDescriptor.h"

// The complete p-code instruction set, one row per instruction in the order of the program
// format: opcode, name, operands with their names, kinds, offsets and allowed values, the
// dump and byte-swap flags, and the interpreters that carry it out.
namespace ZelPCode {

// Keywords of word values. In dumps a value that is not listed shows the last keyword of its
// list (so "BACKWARD" for any non-zero direction), except branch conditions, which show
// "?????".
namespace values {
inline constexpr ValueName cv_suppressState[] = {{0, "ENABLE"}, {1, "SUPPRESS"}};
// The order matters: cv_userCondition takes its entries from this list by position, so a value
// added before USER1 must also move that slice.
inline constexpr ValueName cv_branchCondition[] = {
    {0, "UNCONDITIONAL"},          {1, "NO-RESOURCES-SELECTED"}, {2, "SOME-RESOURCES-SELECTED"},
    {3, "NO-AGENTS-SELECTED"},     {4, "SOME-AGENTS-SELECTED"},  {0x10000001, "USER1"},
    {0x10000002, "USER2"},         {0x10000003, "USER3"},        {0x10000004, "USER4"}};
// Entries 5 to 8 of the list above, USER1 to USER4. SetUserBranchCondition uses them only as
// keywords; the check itself is vrUserCondition.
inline constexpr std::span<const ValueName> cv_userCondition{cv_branchCondition + 5, 4};
// Used through word(), so it names values without restricting them: a VALUE of 5 is accepted and a
// dump shows it as TRUE, the last keyword.
inline constexpr ValueName cv_boolean[] = {{0, "FALSE"}, {1, "TRUE"}};
// Serves unsigned operands through listed() and the signed one of RemoveRelationship through
// signedWord(); both accept only 0 and 1.
inline constexpr ValueName cv_subRels[] = {{0, "WITHOUT-SUBRELS"}, {1, "WITH-SUBRELS"}};
inline constexpr ValueName cv_depth[] = {{0, "ALL"}, {1, "ONLY-CHILDREN"}};
// Keywords only: SetTransientVariable passes it to word(), so its CHANGE operand is not tested
// against this list.
inline constexpr ValueName cv_change[] = {{0, "PROCESS-CHANGE"}, {1, "IGNORE-CHANGE"}};
// ALL stands last although its value is 0, because the last entry is also the keyword shown for
// unlisted values. QueryHistory accepts all three values; the operand of the same name in
// QueryHistoryLogData is a plain range of 0 to 1 and does not use this list.
inline constexpr ValueName cv_forSelected[] = {{1, "FOR-SELECTED-RESOURCES"}, {2, "GLOBAL"}, {0, "ALL"}};
// Has no entry for 0, so a record whose mode word was left at zero is refused.
inline constexpr ValueName cv_updateMode[] = {{1, "PARTIAL"}, {2, "COMPLETE"}};
inline constexpr ValueName cv_direction[] = {{0, "FORWARD"}, {1, "BACKWARD"}};
// Shared by AddRelationshipDependency, AddRelationshipCondition and CreateCorrelation, so a value
// added here becomes valid in all three.
inline constexpr ValueName cv_stateModel[] = {{0, "TWO-STATE"}, {1, "THREE-STATE"}, {2, "NUMERIC"}};
inline constexpr ValueName cv_shared[] = {{0, "NON-SHARED:"}, {1, "SHARED"}};
// Without keywords the entries act purely as allowed values. They are compared with the low-order
// byte only: 0x00000101 passes because its low byte is 1, while 0x00000102 does not.
inline constexpr ValueName cv_relation[] = {{0, nullptr}, {1, nullptr}};
inline constexpr ValueName cv_readAction[] = {{0, "INITIAL"}, {1, "REFRESH"}, {2, "RECOVER"}};
// Matched against the low-order byte only, so 0x0000024D passes as 0x4D whatever the higher bytes
// hold.
inline constexpr ValueName cv_readActionArgs[] = {{0x4D, nullptr}, {0x46, nullptr}};  // ASCII M and F
// As with the update mode, 0 is not an allowed value, so an unset word is refused.
inline constexpr ValueName cv_applyAction[] = {{1, "UPDATE"}, {2, "CANCEL"}};
// The value 0 must stay first, since the list for disabling is cut from this one by position.
inline constexpr ValueName cv_enableQueueId[] = {{0, nullptr}, {1, nullptr}, {101, nullptr}};
// Skips the first entry, leaving 1 and 101: queue id 0 can be enabled but not disabled.
inline constexpr std::span<const ValueName> cv_disableQueueId{cv_enableQueueId + 1, 2};
}  // namespace values

namespace build {
using Names = std::span<const ValueName>;

// A word that is not tested; `names` gives keywords for some of its values.
constexpr OperandDescriptor word(std::uint16_t at, const char *name, Names names = {}) {
  // The label is null and the rule vrAny, so the names can only serve as keywords and never cause
  // a value to be refused.
  return {name, nullptr, okWord, at, ofNone, vrAny, 0, 0, names};
}
// The label does double duty: besides naming the operand in messages it turns the check on. A
// caller that gives a label must therefore also give the allowed values, or there is no value the
// operand could match.
constexpr OperandDescriptor signedWord(std::uint16_t at, const char *name, const char *label, Names names = {},
                                       std::uint16_t flags = ofNone) {
  // RemoveRelationship passes a label and gets vrListed with 0 and 1 allowed; DstSwitched passes
  // none and gets vrAny.
  return {name, label, okSignedWord, at, flags, label ? vrListed : vrAny, 0, 0, names};
}
// The list is both the check and the source of keywords, so adding an entry to it widens what a
// program may hold. One text serves as the operand's name and as its label in messages.
constexpr OperandDescriptor listed(std::uint16_t at, const char *label, Names allowed) {
  return {label, label, okWord, at, ofNone, vrListed, 0, 0, allowed};
}
// Like listed(), but the upper three bytes of the word take no part in the check, so a caller can
// not rely on them being zero.
constexpr OperandDescriptor lowByte(std::uint16_t at, const char *label, Names allowed) {
  return {label, label, okWord, at, ofNone, vrLowByteListed, 0, 0, allowed};
}
// For a contiguous set of numbers, where listing each value would be pointless. The bounds belong
// to the row: EVALUATIONRANK is 0 to 1 for AddGlobalProcedure but 0 to 15 for
// AddRelationshipCondition.
constexpr OperandDescriptor range(std::uint16_t at, const char *label, Word min, Word max) {
  // The value list stays empty because under vrRange it could only supply keywords, and these
  // numbers have none.
  return {label, label, okWord, at, ofNone, vrRange, min, max, {}};
}
// For operands whose rule is built into the reader, such as vrOpcode or vrBranchCondition, and for
// words that need a flag. The branch targets use it with ofFilledAtLoad, since the loader writes
// them and a program gives 0.
constexpr OperandDescriptor ruled(std::uint16_t at, const char *name, const char *label, ValueRule rule, Names names,
                                  std::uint16_t flags = ofNone) {
  // Both bounds are fixed at 0, so vrRange does not belong here; it needs range(), which passes
  // real bounds.
  return {name, label, okWord, at, flags, rule, 0, 0, names};
}
// By default the null string, index 0, is not accepted; a row must pass ofMayBeNull for an operand
// that may be left out.
constexpr OperandDescriptor str(std::uint16_t at, const char *label, std::uint16_t flags = ofNone) {
  // The rule is vrAny because whether index 0 is allowed is decided by the flags, not by a value
  // rule.
  return {label, label, okString, at, flags, vrAny, 0, 0, {}};
}
// For a string whose name in program texts differs from its label in messages. RemoveAgentOrder
// needs this: ORDER ID is already the name of its second operand, and names must be unique within
// an instruction.
constexpr OperandDescriptor strNamed(std::uint16_t at, const char *name, const char *label) {
  return {name, label, okString, at, ofNone, vrAny, 0, 0, {}};
}
// The word holds the date as hexadecimal digits, so 15 March 2024 is 0x20240315. This is not the
// packing that the date half of a time-out uses.
constexpr OperandDescriptor date(std::uint16_t at, const char *label) {
  return {label, label, okDate, at, ofNone, vrAny, 0, 0, {}};
}
// Takes two words, so the next operand starts 8 bytes later: in AddRequest TIMEOUT is at 28,
// EXPIRATION at 36 and the string after it at 44. For 15 March 2024, 14:30, the words are
// 0x07E8030F and 0x0E1E0000.
constexpr OperandDescriptor timeout(std::uint16_t at, const char *label, std::uint16_t flags = ofNone) {
  return {label, label, okTimeout, at, flags, vrAny, 0, 0, {}};
}
// A string array's name is its label; other arrays have none in the format.
constexpr OperandDescriptor strings(std::uint16_t at, const char *label, std::uint16_t flags = ofNone) {
  // Without ofMayBeEmpty an empty array draws a warning, and without ofElementsMayBeNull its
  // elements may not be the null string. The two flags are independent, and SendMessage sets both
  // for its parameters.
  return {label, label, okStringArray, at, flags, vrAny, 0, 0, {}};
}
// The offset is that of the count word. Since the length is known only from the record, an array
// has to be the last operand, unless the next one is placed with cv_uAfterPrevious.
constexpr OperandDescriptor array(OperandKind kind, std::uint16_t at, const char *name, std::uint16_t flags = ofNone) {
  // The null label tells the reader of the vector that it has no operand name to put in a message
  // about this array.
  return {name, nullptr, kind, at, flags, vrAny, 0, 0, {}};
}
// For the inline text, nested procedure and table descriptor kinds. Each runs to the end of the
// record, so it must come last in its row. Rows with inline text or a nested procedure leave
// fCanTranslateAllWords off, because swapping every word would scramble the bytes of a text. The
// flags have no default, so each row states them.
constexpr OperandDescriptor special(OperandKind kind, std::uint16_t at, const char *name, std::uint16_t flags) {
  return {name, nullptr, kind, at, flags, vrAny, 0, 0, {}};
}
}  // namespace build

namespace table {
using namespace build;
using namespace values;

// Short names that keep the rows readable. Q already covers the updater by inheritance, so rows
// marked Q do not add U, and rows marked B hold for every interpreter.
constexpr std::uint8_t U = rbUpdater, Q = rbQuery, A = rbAdmin, S = rbSchedule, B = rbBase;

// The columns are opcode, name, the dump flag, the swap-all flag, the interpreters and the
// operands. Offsets start at 8, after the length and opcode words, and grow by 4 per word. They
// are written by hand, so inserting an operand means moving all later ones. In CreateTimer the
// last word is at 40, which makes the fixed size 44. AddAgentOrder has two arrays: with 3 strings
// in the first, at 28, the second starts at 28 + 4 + 12 = 44. GenerateRequest fills all 11 operand
// slots, so a longer row needs a larger cv_uMaxOperands.
inline constexpr InstructionDescriptor cv_instructions[] = {
    // Group 0x01, procedure control.
    {instFootprint, "Footprint", 1, 0, B | U, {special(okInlineText, 8, "TEXT", ofNone)}},
    {instSetWarningSuppression, "SetWarningSuppression", 1, 1, B,
     {ruled(8, "INSTRUCTION CODE", "INSTRUCTION CODE", vrOpcode, {}), listed(12, "SUPPRESS-STATE", cv_suppressState),
      array(okUIntArray, 16, "REASON CODES")}},
    {instAddGlobalProcedure, "AddGlobalProcedure", 1, 0, U,
     {str(8, "PROCEDURE ID"), range(12, "EVALUATIONRANK", 0, 1), special(okNestedProcedure, 16, "PROCEDURE", ofNone)}},
    {instRemoveGlobalProcedure, "RemoveGlobalProcedure", 1, 1, U, {strings(8, "PROCEDURE ID")}},
    {instEvaluate, "Evaluate", 0, 0, U, {}},
    {instBranch, "Branch", 1, 1, B,
     {ruled(8, "CONDITION", nullptr, vrBranchCondition, cv_branchCondition), str(12, "LABEL ID", ofMayBeNull),
      ruled(16, "TARGET OFFSET", nullptr, vrAny, {}, ofFilledAtLoad),
      ruled(20, "TARGET INSTRUCTION", nullptr, vrAny, {}, ofFilledAtLoad)}},
    {instBranchLabel, "BranchLabel", 1, 1, B, {str(8, "LABEL ID")}},
    {instSetUserBranchCondition, "SetUserBranchCondition", 1, 1, B,
     {ruled(8, "CONDITION", nullptr, vrUserCondition, cv_userCondition), word(12, "VALUE", cv_boolean)}},

    // Group 0x02, selection and filters.
    {instClearResourceSelection, "ClearResourceSelection", 0, 0, Q, {}},
    {instAddByName, "AddByName", 1, 1, Q, {strings(8, "RESOURCE ID")}},
    {instRemoveByName, "RemoveByName", 1, 1, Q, {strings(8, "RESOURCE ID")}},
    {instAddByRelationship, "AddByRelationship", 1, 1, Q,
     {listed(8, "INCLUDINGSUBRELS", cv_subRels), listed(12, "DEPTH", cv_depth),
      array(okRelSpecArray, 16, "RELATIONSHIPS")}},
    {instRemoveByRelationship, "RemoveByRelationship", 1, 1, Q,
     {listed(8, "INCLUDINGSUBRELS", cv_subRels), listed(12, "DEPTH", cv_depth),
      array(okRelSpecArray, 16, "RELATIONSHIPS")}},
    {instAddByRole, "AddByRole", 1, 1, Q, {strings(8, "ROLE ID")}},
    {instRemoveByRole, "RemoveByRole", 1, 1, Q, {strings(8, "ROLE ID")}},
    {instClearAgentSelection, "ClearAgentSelection", 0, 0, Q, {}},
    {instSelectAgentByName, "SelectAgentByName", 1, 1, Q, {str(8, "AGENT ID")}},
    {instSelectAsAgent, "SelectAsAgent", 0, 0, Q, {}},
    {instFilterByResourceName, "FilterByResourceName", 1, 1, Q, {strings(8, "RESOURCE ID FILTER", ofPatterns)}},
    {instFilterByNumVariable, "FilterByNumVariable", 1, 1, Q, {array(okNumVarArray, 8, "VARIABLES")}},
    {instFilterByTxtVariable, "FilterByTxtVariable", 1, 1, Q, {array(okTxtVarArray, 8, "VARIABLES", ofPatterns)}},
    {instFilterByVariable, "FilterByVariable", 1, 1, Q, {array(okVarArray, 8, "VARIABLES", ofPatterns)}},
    {instFilterByResourceNature, "FilterByResourceNature", 1, 1, Q, {strings(8, "RESOURCE NATURE ID FILTER")}},

    // Group 0x03, variables, requests, queries, orders, messages, group policies, history,
    // timers, binding and events.
    {instSetVariable, "SetVariable", 1, 1, U, {array(okVarArray, 8, "VARIABLES")}},
    {instSetNumVariable, "SetNumVariable", 1, 1, U, {array(okNumVarArray, 8, "VARIABLES")}},
    {instSetTxtVariable, "SetTxtVariable", 1, 1, U, {array(okTxtVarArray, 8, "VARIABLES")}},
    {instAddRequest, "AddRequest", 1, 1, U,
     {str(8, "REQUEST ID"), str(12, "REQUEST SOURCE ID"), word(16, "ORDER ID"), word(20, "PRIORITY"),
      word(24, "MODIFIERS"), timeout(28, "TIMEOUT"), timeout(36, "EXPIRATION"),
      str(44, "EXPIRATION TIME-REF", ofMayBeNull), array(okVarArray, 48, "VARIABLES", ofMayBeEmpty)}},
    {instGenerateRequest, "GenerateRequest", 1, 1, U,
     {str(8, "VARID FOR REQUEST ID"), str(12, "VARID REQUEST SOURCE ID"),
      str(16, "VARID FOR REQUEST ACTION", ofMayBeNull), str(20, "VARID FOR REQUEST PRIORITY", ofMayBeNull),
      str(24, "VARID FOR REQUEST MODIFIERS", ofMayBeNull), str(28, "VARID FOR REQUEST TIMEOUT DATE", ofMayBeNull),
      str(32, "VARID FOR REQUEST TIMEOUT TIME", ofMayBeNull),
      str(36, "VARID FOR REQUEST EXPIRATION TIMEOUT DATE", ofMayBeNull),
      str(40, "VARID FOR REQUEST EXPIRATION TIMEOUT TIME", ofMayBeNull),
      str(44, "VARID FOR REQUEST EXPIRATION TIME-REF", ofMayBeNull),
      array(okTxtVarArray, 48, "VARIABLES", ofMayBeEmpty)}},
    {instRemoveRequest, "RemoveRequest", 1, 1, U, {str(8, "REQUEST ID"), str(12, "REQUEST SOURCE ID")}},
    {instCopyVariable, "CopyVariable", 1, 1, U, {array(okCopyVarSpecArray, 8, "COPY SPECS")}},
    {instRemoveWinningRequest, "RemoveWinningRequest", 1, 1, U, {str(8, "REQUEST ID")}},
    {instSetTransientVariable, "SetTransientVariable", 1, 1, U,
     {word(8, "CHANGE", cv_change), array(okVarArray, 12, "VARIABLES")}},
    {instFilterRequestsByNumVariable, "FilterRequestsByNumVariable", 1, 1, U,
     {str(8, "REQUEST ID"), array(okNumVarArray, 12, "VARIABLES")}},
    {instFilterRequestsByTxtVariable, "FilterRequestsByTxtVariable", 1, 1, U,
     {str(8, "REQUEST ID"), array(okTxtVarArray, 12, "VARIABLES", ofPatterns)}},
    {instFilterRequestsByVariable, "FilterRequestsByVariable", 1, 1, U,
     {str(8, "REQUEST ID"), array(okVarArray, 12, "VARIABLES", ofPatterns)}},
    {instSatisfyWinningRequest, "SatisfyWinningRequest", 1, 1, U, {str(8, "REQUEST ID")}},
    {instLockWinningRequest, "LockWinningRequest", 1, 1, U, {str(8, "REQUEST ID")}},
    {instUnlockWinningRequest, "UnlockWinningRequest", 1, 1, U, {str(8, "REQUEST ID")}},
    {instQueryData, "QueryData", 1, 1, Q, {special(okTableDescriptor, 8, "TABLE", ofWithFilter)}},
    {instQueryMoreData, "QueryMoreData", 1, 1, Q, {word(8, "TABLE ID")}},
    {instDefineQuery, "DefineQuery", 1, 1, Q, {special(okTableDescriptor, 8, "TABLE", ofWithFilter)}},
    {instQueryRelationshipPartners, "QueryRelationshipPartners", 1, 1, Q,
     {word(8, "TABLE ID"), listed(12, "INCLUDINGSUBRELS", cv_subRels), array(okRelSpecArray, 16, "RELATIONSHIPS")}},
    {instQueryHistory, "QueryHistory", 1, 1, Q,
     {word(8, "TABLE ID"), word(12, "HISTORY NUMBER"), timeout(16, "HISTORY-BEGIN"), timeout(24, "HISTORY-END"),
      listed(32, "FORSELECTEDRESOURCES", cv_forSelected)}},
    {instQueryTriggerUsage, "QueryTriggerUsage", 1, 1, Q, {word(8, "TABLE ID"), strings(12, "TRIGGER ID")}},
    {instQueryTriggerCorrelations, "QueryTriggerCorrelations", 1, 1, Q,
     {word(8, "TABLE ID"), strings(12, "TRIGGER ID")}},
    {instSendOrder, "SendOrder", 1, 1, U, {str(8, "ROLE ID"), word(12, "ORDER ID")}},
    {instSendMessage, "SendMessage", 1, 1, U,
     {str(8, "MESSAGE ID"), strings(12, "MESSAGE PARAM", ofMayBeEmpty | ofElementsMayBeNull)}},
    {instSendResourceMessage, "SendResourceMessage", 1, 1, U,
     {str(8, "MESSAGE ID"), strings(12, "MESSAGE PARAM", ofMayBeEmpty | ofElementsMayBeNull)}},
    {instSetGroupPolicy, "SetGroupPolicy", 1, 1, U, {strings(8, "GROUP POLICY")}},
    {instSetGroupMemberPolicy, "SetGroupMemberPolicy", 1, 1, U,
     {str(8, "GROUP MEMBER ID"), strings(12, "GROUP MEMBER POLICY")}},
    {instRecordHistory, "RecordHistory", 1, 1, U, {str(8, "HISTORY MESSAGE")}},
    {instRecordResourceHistory, "RecordResourceHistory", 1, 1, U, {str(8, "RESOURCE HISTORY MESSAGE")}},
    {instRecordVariableHistory, "RecordVariableHistory", 1, 1, U, {str(8, "VARIABLE ID")}},
    {instRecordWinningVoteHistory, "RecordWinningVoteHistory", 1, 1, U, {str(8, "REQUEST ID")}},
    {instQueryHistoryLogData, "QueryHistoryLogData", 1, 1, rbNone,
     {str(8, "REQUEST ID"), range(12, "FORSELECTEDRESOURCES", 0, 1)}},
    {instStartTimer, "StartTimer", 1, 1, U,
     {str(8, "TIMER ID"), timeout(12, "TIMER", ofTimerModes), str(20, "TIME-REF", ofMayBeNull)}},
    {instStopTimer, "StopTimer", 1, 1, U, {str(8, "TIMER ID")}},
    {instBind, "Bind", 0, 0, U, {}},
    {instUnbind, "Unbind", 0, 0, U, {}},
    {instActivateEventStream, "ActivateEventStream", 1, 1, rbNone,
     {word(8, "STREAM"), strings(12, "SUBSCRIPTION PATTERNS", ofPatterns)}},
    {instDeactivateEventStream, "DeactivateEventStream", 1, 1, rbNone,
     {word(8, "STREAM"), strings(12, "SUBSCRIPTION PATTERNS", ofPatterns)}},
    {instGenerateEvent, "GenerateEvent", 1, 1, U, {word(8, "EVENT FAMILY"), word(12, "EVENT TYPE")}},
    {instGenerateRequestEvent, "GenerateRequestEvent", 1, 1, U, {str(8, "REQUEST ID")}},

    // Group 0x04, agents, configuration update and cluster name.
    {instCreateAgent, "CreateAgent", 1, 1, U, {str(8, "AGENT ID")}},
    {instDisconnectAgent, "DisconnectAgent", 1, 1, U, {word(8, "DISCONNECT REASON CODE"), str(12, "REASON")}},
    {instLinkToAgent, "LinkToAgent", 1, 1, U, {strings(8, "ROLE ID")}},
    {instUnlinkFromAgent, "UnlinkFromAgent", 1, 1, U, {strings(8, "ROLE ID")}},
    {instUpdateConfiguration, "UpdateConfiguration", 1, 1, U | S,
     {listed(8, "UPDATE MODE", cv_updateMode), str(12, "CONFIG SOURCE ID")}},
    {instCompleteConfiguration, "CompleteConfiguration", 0, 0, U | S, {}},
    {instDeleteConfiguration, "DeleteConfiguration", 1, 1, U | S, {str(8, "CONFIGURATION ID")}},
    {instSetClusterName, "SetClusterName", 1, 1, U, {str(8, "CLUSTER NAME")}},

    // Group 0x05, structure definition.
    {instAddRequestPropagation, "AddRequestPropagation", 1, 1, U,
     {str(8, "REQUEST ID"), word(12, "SOURCE ORDER ID"), str(16, "RELATIONSHIP ID"),
      listed(20, "DIRECTION", cv_direction), listed(24, "INCLUDINGSUBRELS", cv_subRels), word(28, "TARGET ORDER ID")}},
    {instRemoveRequestPropagation, "RemoveRequestPropagation", 1, 1, U,
     {str(8, "REQUEST ID"), word(12, "SOURCE ORDER ID"), str(16, "RELATIONSHIP ID"),
      listed(20, "DIRECTION", cv_direction), listed(24, "INCLUDINGSUBRELS", cv_subRels)}},
    {instAddRelationshipDependency, "AddRelationshipDependency", 1, 1, U,
     {str(8, "CONDITION ID"), listed(12, "DIRECTION", cv_direction), lowByte(16, "RELATION", cv_relation),
      listed(20, "STATEMODEL", cv_stateModel), range(24, "EVALUATIONRANK", 0, 15)}},
    {instRemoveRelationshipDependency, "RemoveRelationshipDependency", 1, 1, U,
     {str(8, "CONDITION ID"), listed(12, "DIRECTION", cv_direction)}},
    {instAddRelationshipCondition, "AddRelationshipCondition", 1, 1, U,
     {str(8, "CONDITION ID"), str(12, "RELATIONSHIP ID"), listed(16, "DIRECTION", cv_direction),
      listed(20, "STATEMODEL", cv_stateModel), range(24, "EVALUATIONRANK", 0, 15),
      strings(28, "REQUIRED TRIGGER ID", ofMayBeEmpty)}},
    {instRemoveRelationshipCondition, "RemoveRelationshipCondition", 1, 1, U,
     {str(8, "CONDITION ID"), str(12, "RELATIONSHIP ID"), listed(16, "DIRECTION", cv_direction)}},
    {instAddRelationshipConditionOperator, "AddRelationshipConditionOperator", 1, 1, U,
     {str(8, "CONDITION ID"), str(12, "RELATIONSHIP ID"), listed(16, "DIRECTION", cv_direction),
      array(okOperatorArray, 20, "OPERATORS")}},
    {instAddAgentRole, "AddAgentRole", 1, 1, U,
     {str(8, "ROLE ID"), listed(12, "SHARED", cv_shared), word(16, "DISCONNECT ORDER ID"),
      str(20, "REQUIRED TRIGGER ID", ofMayBeNull)}},
    {instRemoveAgentRole, "RemoveAgentRole", 1, 1, U, {str(8, "ROLE ID")}},
    {instAddAgentOrder, "AddAgentOrder", 1, 1, U,
     {str(8, "ROLE ID"), word(12, "ORDER ID"), word(16, "COUNTER MASK"), str(20, "LOCK REQUEST ID", ofMayBeNull),
      str(24, "DESCRIPTION", ofMayBeNull), strings(28, "ORDER VARIABLE ID", ofMayBeEmpty),
      strings(cv_uAfterPrevious, "RESET VARIABLE ID", ofMayBeEmpty)}},
    {instRemoveAgentOrder, "RemoveAgentOrder", 1, 1, U, {strNamed(8, "ROLE ID", "ORDER ID"), word(12, "ORDER ID")}},
    {instCreateResource, "CreateResource", 1, 1, U, {str(8, "RESOURCE ID")}},
    {instDestroyResource, "DestroyResource", 1, 0, U, {}},
    {instAddRelationship, "AddRelationship", 1, 1, U, {str(8, "RELATIONSHIP ID"), str(12, "SUPPORTING RESOURCE ID")}},
    {instRemoveRelationship, "RemoveRelationship", 1, 1, U,
     {str(8, "RELATIONSHIP ID"), str(12, "SUPPORTING RESOURCE ID"),
      signedWord(16, "INCLUDINGSUBRELS", "INCLUDINGSUBRELS", cv_subRels)}},
    {instLinkToTrigger, "LinkToTrigger", 1, 1, U, {strings(8, "TRIGGER ID")}},
    {instUnlinkFromTrigger, "UnlinkFromTrigger", 1, 1, U, {strings(8, "TRIGGER ID")}},
    {instCreateTrigger, "CreateTrigger", 1, 1, U, {str(8, "TRIGGER ID"), str(12, "TRIGGER DESCRIPTION", ofMayBeNull)}},
    {instDestroyTrigger, "DestroyTrigger", 1, 1, U, {str(8, "TRIGGER ID")}},
    {instCreateCorrelation, "CreateCorrelation", 1, 1, U,
     {str(8, "TRIGGER ID"), str(12, "CORRELATION ID"), listed(16, "STATEMODEL", cv_stateModel),
      range(20, "EVALUATIONRANK", 0, 15), strings(24, "REQUIRED TRIGGER ID", ofMayBeEmpty)}},
    {instDestroyCorrelation, "DestroyCorrelation", 1, 1, U, {str(8, "TRIGGER ID"), str(12, "CORRELATION ID")}},
    {instAddCorrelationOperator, "AddCorrelationOperator", 1, 1, U,
     {str(8, "TRIGGER ID"), str(12, "CORRELATION ID"), array(okOperatorArray, 16, "OPERATORS")}},
    {instAssignCorrelationAction, "AssignCorrelationAction", 1, 1, U,
     {str(8, "TRIGGER ID"), str(12, "CORRELATION ID"), str(16, "SATISFIED ACTION ID", ofMayBeNull),
      str(20, "NONE-SATISFIED ACTION ID", ofMayBeNull)}},
    {instAssignCorrelationHistory, "AssignCorrelationHistory", 1, 1, U,
     {str(8, "TRIGGER ID"), str(12, "CORRELATION ID"), str(16, "SATISFIED HISTORY MSG", ofMayBeNull),
      str(20, "NONE-SATISFIED HISTORY MSG", ofMayBeNull), str(24, "UNEVALUATED HISTORY MSG", ofMayBeNull)}},
    {instAssignTriggerAction, "AssignTriggerAction", 1, 1, U,
     {str(8, "TRIGGER ID"), str(12, "SETUP ACTION ID", ofMayBeNull), str(16, "CLEANUP ACTION ID", ofMayBeNull)}},
    {instCreateGroup, "CreateGroup", 1, 1, U, {str(8, "GROUP TYPE ID"), str(12, "GROUP RESOURCE ID")}},
    {instAddGroupMember, "AddGroupMember", 1, 1, U, {strings(8, "GROUP MEMBER ID")}},
    {instRemoveGroupMember, "RemoveGroupMember", 1, 1, U, {strings(8, "GROUP MEMBER ID")}},
    {instAddVariableHistory, "AddVariableHistory", 1, 1, U,
     {str(8, "VARIABLE ID"), array(okVarHistoryMsgArray, 12, "HISTORY MESSAGES")}},
    {instRemoveVariableHistory, "RemoveVariableHistory", 1, 1, U,
     {str(8, "VARIABLE ID"), array(okUIntArray, 12, "HISTORY NUMBERS")}},
    {instAddMessage, "AddMessage", 1, 1, U,
     {str(8, "MESSAGE ID"), str(12, "MESSAGE TEXT"), strings(16, "MESSAGE CLASS")}},
    {instRemoveMessage, "RemoveMessage", 1, 1, U, {strings(8, "MESSAGE ID")}},
    {instLoadMessage, "LoadMessage", 1, 1, U, {array(okUIntArray, 8, "MESSAGES", ofUnchecked)}},
    {instCreateTimer, "CreateTimer", 1, 1, U,
     {str(8, "TIMER ID"), str(12, "DESCRIPTION", ofMayBeNull), str(16, "ACTION ID"),
      str(20, "DELAY VARIABLE ID", ofMayBeNull), str(24, "STOP DATE VARIABLE ID", ofMayBeNull),
      str(28, "STOP TIME VARIABLE ID", ofMayBeNull), str(32, "TIME-REF VARIABLE ID", ofMayBeNull),
      str(36, "VARIABLE RESOURCE ID", ofMayBeNull), word(40, "MODIFIERS")}},
    {instDestroyTimer, "DestroyTimer", 1, 1, U, {str(8, "TIMER ID")}},
    {instAddRelationshipClass, "AddRelationshipClass", 1, 1, U,
     {str(8, "CLASS ID"), array(okRelSpecArray, 12, "RELATIONSHIPS", ofDirectionBit1)}},
    {instRemoveRelationshipClass, "RemoveRelationshipClass", 1, 1, U,
     {str(8, "CLASS ID"), array(okRelSpecArray, 12, "RELATIONSHIPS", ofDirectionBit1 | ofMayBeEmpty)}},
    {instSetTimeRef, "SetTimeRef", 1, 1, U,
     {str(8, "TIME-REF ID"), str(12, "TIME-REF DESCRIPTION", ofMayBeNull), word(16, "GMT OFFSET")}},
    {instRemoveTimeRef, "RemoveTimeRef", 1, 1, U, {str(8, "TIME-REF ID")}},
    {instDefineEvent, "DefineEvent", 1, 1, U,
     {range(8, "EVENT FAMILY ID", 0, 2), word(12, "EVENT TYPE"), array(okEventDataArray, 16, "EVENT DATA")}},
    {instUndefineEvent, "UndefineEvent", 1, 1, U, {range(8, "EVENT FAMILY ID", 0, 2), word(12, "EVENT TYPE")}},

    // Group 0x06, schedules and overrides.
    {instSetSchedule, "SetSchedule", 1, 1, S,
     {range(8, "TYPE", 0, 2), str(12, "SCHEDULE ID"), array(okIntervalArray, 16, "INTERVALS", ofDateTypeFromFirst)}},
    {instDestroySchedule, "DestroySchedule", 1, 1, S, {str(8, "SCHEDULE ID")}},
    {instQuerySchedule, "QuerySchedule", 1, 1, S, {word(8, "TABLE ID"), str(12, "SCHEDULE ID")}},
    {instDestroyOverride, "DestroyOverride", 1, 1, S,
     {range(8, "TYPE", 0, 2), str(12, "SCHEDULE ID"), array(okDateArray, 16, "DATES")}},
    {instQueryOverride, "QueryOverride", 1, 1, S,
     {word(8, "TABLE ID"), range(12, "TYPE", 0, 2), str(16, "SCHEDULE ID"), date(20, "DATE"),
      range(24, "NUMOFDAYS", 1, 366)}},
    {instDstSwitched, "DstSwitched", 0, 1, U, {signedWord(8, "OFFSET", nullptr, {}, ofNeverRead)}},

    // Group 0x08, administration.
    {instReadConfiguration, "ReadConfiguration", 1, 1, A,
     {str(8, "CONFIG LOCATION"), str(12, "CONFIG ID"), listed(16, "READ ACTION", cv_readAction),
      lowByte(20, "READ ACTION ARGS", cv_readActionArgs)}},
    {instApplyConfiguration, "ApplyConfiguration", 1, 1, A, {listed(8, "APPLY ACTION", cv_applyAction)}},
    {instReset, "Reset", 0, 0, A, {}},
    {instStartProcessing, "StartProcessing", 0, 0, A, {}},
    {instStopProcessing, "StopProcessing", 0, 0, A, {}},
    {instRecordDiagInfoSnapshot, "RecordDiagInfoSnapshot", 1, 1, A, {str(8, "DESTINATION")}},
    {instStartDiagInfoRecording, "StartDiagInfoRecording", 1, 1, A, {str(8, "DESTINATION")}},
    {instStopDiagInfoRecording, "StopDiagInfoRecording", 0, 0, A, {}},
    {instEnableQueueProcessing, "EnableQueueProcessing", 1, 1, A, {listed(8, "QUEUE-ID", cv_enableQueueId)}},
    {instDisableQueueProcessing, "DisableQueueProcessing", 1, 1, A, {listed(8, "QUEUE-ID", cv_disableQueueId)}},
};
}  // namespace table

// A view of the rows without the array's length in its type, so code that walks the table does not
// change when a row is added.
inline constexpr std::span<const InstructionDescriptor> cv_instructionTable{table::cv_instructions};
// Written out rather than computed from the array, so that the check below has something
// independent to compare with. Adding or removing an instruction means changing this number too.
inline constexpr std::size_t cv_uNumberOfInstructions = 128;
// Stops the build when a row is lost or added without updating the count. It compares only the
// number of rows, so a repeated opcode or a wrong offset goes unnoticed here.
static_assert(std::size(table::cv_instructions) == cv_uNumberOfInstructions);

// The row of an opcode, or none.
constexpr const InstructionDescriptor *findInstruction(Word opcode) {
  // A plain scan from the first row, at most 128 comparisons, so the rows need not be sorted by
  // opcode. If two rows had the same opcode, the first would win and the second could never be
  // found this way.
  for (const InstructionDescriptor &row : cv_instructionTable)
    if (row.uOpcode == opcode) return &row;
  // An opcode read from a record may be unknown, so callers have to test for null before using the
  // row.
  return nullptr;
}

// The row of a name (as in the Name column), or none.
constexpr const InstructionDescriptor *findInstruction(std::string_view name) {
  // Compares the whole name, including case: "AddByName" is found, "addbyname" is not. The
  // comparison reads szName as a C string, so every row must have a name; a row left with the
  // default null pointer would break the search.
  for (const InstructionDescriptor &row : cv_instructionTable)
    if (name == row.szName) return &row;
  // Reached for a misspelt or empty name alike, so a caller parsing program text must handle null
  // as an unknown instruction.
  return nullptr;
}

namespace fields {
// The field name is general because reason codes, history numbers and the messages of LoadMessage
// all use this one-word element.
inline constexpr ElementField cv_uints[] = {{"VALUE", fkWord}};
// One word per element, so the DATES array of DestroyOverride with 3 dates takes 4 + 3 * 4 = 16
// bytes, count word included.
inline constexpr ElementField cv_dates[] = {{"DATE", fkDate}};
// Each element is a dictionary index, not the text itself, so the size of a string array does not
// depend on the length of its strings.
inline constexpr ElementField cv_strs[] = {{"STRING", fkString}};
// DIRECTION can carry more than a direction. Where the operand has ofDirectionBit1, as in
// AddRelationshipClass, bit 1 is the including-sub-relationships flag, so 2 sets the flag and
// leaves bit 0 clear. AddByRelationship has a separate operand for that choice instead.
inline constexpr ElementField cv_relSpecs[] = {{"RELATIONSHIP ID", fkString}, {"DIRECTION", fkSignedWord}};
// Three words per element: two variables take 4 + 2 * 12 = 28 bytes with the count. The text is a
// dictionary index whatever TYPE holds, and under ofPatterns, as in FilterByVariable, it is a
// regular expression.
inline constexpr ElementField cv_vars[] = {{"VARIABLE ID", fkString}, {"TYPE", fkWord}, {"VARIABLE TEXT", fkString}};
// Has no type word, unlike the general variable element, so it takes 8 bytes instead of 12. The
// value is stored directly in the record as an unsigned word.
inline constexpr ElementField cv_numVars[] = {{"VARIABLE ID", fkString}, {"VALUE", fkWord}};
// The same two-word size as a numeric element, but the second word is a dictionary index. Reading
// one kind with the fields of the other would not fail on length, so the operand kind has to be
// right.
inline constexpr ElementField cv_txtVars[] = {{"VARIABLE ID", fkString}, {"VARIABLE TEXT", fkString}};
// Both words are strings, so only their order tells source from destination.
inline constexpr ElementField cv_copySpecs[] = {{"SOURCE VARIABLE ID", fkString},
                                               {"DESTINATION VARIABLE ID", fkString}};
// Each element has the same 16 bytes, with room for a right-hand variable as well as a constant,
// so a reader can step through the array without looking at the contents.
inline constexpr ElementField cv_operators[] = {{"ATTRIBUTE", fkWord},
                                             {"OPERATOR LS-VARIABLE ID", fkString},
                                             {"OPERATOR RS-VARIABLE ID", fkString},
                                             {"RS-CONSTANT", fkWord}};
// The number comes first and the message second; RemoveVariableHistory takes just numbers, through
// the plain word array.
inline constexpr ElementField cv_historyMsgs[] = {{"NUMBER", fkWord}, {"HISTORY MESSAGE", fkString}};
inline constexpr ElementField cv_eventData[] = {{"EVENT PARAM TYPE ID", fkWord}, {"EVENT DATA QUALIFIER", fkString}};
// The widest element: a date, then a priority and five times for each of two groups, 13 words or
// 52 bytes. Under ofDateTypeFromFirst the DATE word depends on the TYPE operand of SetSchedule: a
// week day when TYPE is 0, a calendar date otherwise. The times are listed here as plain words, so
// the table itself puts no check on them.
inline constexpr ElementField cv_intervals[] = {
    {"DATE", fkDate},          {"AVAIL PRIORITY", fkWord},   {"AVAIL TIME 1", fkWord},   {"AVAIL TIME 2", fkWord},
    {"AVAIL TIME 3", fkWord},  {"AVAIL TIME 4", fkWord},     {"AVAIL TIME 5", fkWord},   {"UNAVAIL PRIORITY", fkWord},
    {"UNAVAIL TIME 1", fkWord}, {"UNAVAIL TIME 2", fkWord},  {"UNAVAIL TIME 3", fkWord}, {"UNAVAIL TIME 4", fkWord},
    {"UNAVAIL TIME 5", fkWord}};
}  // namespace fields

// The fields of one element of an array kind, in order.
constexpr std::span<const ElementField> elementFields(OperandKind kind) {
  // Has one case for each kind that isArray accepts, from okStringArray to okIntervalArray. A new
  // array kind needs a case here as well as its enumerator.
  switch (kind) {
    case okStringArray: return fields::cv_strs;
    case okUIntArray: return fields::cv_uints;
    case okDateArray: return fields::cv_dates;
    case okRelSpecArray: return fields::cv_relSpecs;
    case okVarArray: return fields::cv_vars;
    case okNumVarArray: return fields::cv_numVars;
    case okTxtVarArray: return fields::cv_txtVars;
    case okCopyVarSpecArray: return fields::cv_copySpecs;
    case okOperatorArray: return fields::cv_operators;
    case okVarHistoryMsgArray: return fields::cv_historyMsgs;
    case okEventDataArray: return fields::cv_eventData;
    case okIntervalArray: return fields::cv_intervals;
    // Kinds that are not arrays give an empty span. A forgotten array kind would end here too,
    // without a compiler warning because of the default, and its elements would seem to have no
    // fields and no size.
    default: return {};
  }
}

}  // namespace ZelPCode
