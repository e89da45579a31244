/*
 * Binds each opcode to a routine that takes the operands out of an instruction record and calls
 * the matching interpreter operation. A table row names the operation and one decoder per
 * argument, and a template makes functions of one common signature from them. At construction the
 * rows are joined with the descriptors of the instruction table and handed to an index by opcode.
 * A caller gets from an opcode through locate and getFunc to the routine, which reads the record
 * at the context's instruction pointer. The index is not changed after construction.
 */
#include "engine/language/Executive.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>

#include "engine/language/InstructionTable.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/Translate.h"

namespace ZelPCode {
namespace {

using ZelDataVector::loadWord;

// Operand decoders: each reads one argument of an operation from the record at `ip`.
template <std::size_t Offset>
struct W {
  // Offset counts bytes from the start of the record. The length word is at 0 and the opcode at 4,
  // so the first operand of a row is at 8, and further one-word operands follow at 12, 16 and so
  // on. The decoders are given no record length, so each offset must be known to lie inside the
  // record before a routine runs.
  static Word decode(const unsigned char *ip) { return loadWord(ip + Offset); }
};
template <std::size_t Offset>
struct I {
  // The same word read as a signed number: FFFFFFFF arrives as -1, where W would pass 4294967295.
  // The third operand of removeRelationship is read this way.
  static std::int32_t decode(const unsigned char *ip) { return static_cast<std::int32_t>(loadWord(ip + Offset)); }
};
template <std::size_t Offset>
struct S {
  // The braces fill uEntryIndex. The result is just an index, so the operation still needs the
  // procedure's dictionary to get at the text.
  static String decode(const unsigned char *ip) { return {loadWord(ip + Offset)}; }
};
template <class Array, std::size_t Offset>
struct A {
  // Builds the array view on the address inside the record where the array begins. An array's size
  // varies from record to record, so in each row it comes after the operands with a fixed offset;
  // what follows it has no constant offset and needs After.
  static Array decode(const unsigned char *ip) { return Array(ip + Offset); }
};
// An array that starts where the array at `Offset` ends.
template <class Array, std::size_t Offset>
struct After {
  // The first array is built just to ask for its end, which is known only at run time. In the row
  // of addAgentOrder both arrays name offset 28: if the first takes 12 bytes, the second starts at
  // 40. One Array parameter serves for both, so they must be of the same type.
  static Array decode(const unsigned char *ip) { return Array(Array(ip + Offset).end()); }
};
template <std::size_t Offset>
struct D {
  // Like the arrays, the descriptor is given nothing but its address in the record; Dumper builds
  // the same view for operands of kind okTableDescriptor.
  static TableDescriptor decode(const unsigned char *ip) { return TableDescriptor(ip + Offset); }
};
// The inline text behind its length word.
template <std::size_t Offset>
struct Text {
  // For footprint the offset is 8, so the length word is at 8 and the operation gets ip + 12. The
  // pointer leads into the record, and the length itself is not passed on.
  static const char *decode(const unsigned char *ip) { return reinterpret_cast<const char *>(ip + Offset + 4); }
};

// Each combination of operation and decoder list gives a function of its own, so operations with
// different parameters all fit the one pointer type RunRoutine. The list expands in order: S<8>,
// S<12>, I<16> of removeRelationship become the string at 8, the string at 12 and the signed word
// at 16. A wrong number of decoders does not compile, but two of the same type in the wrong order
// do, so compare a row with the operation's parameters by hand.
template <auto Operation, class... Operands>
void run(Interpreter::Context &context) {
  // An operation without operands, such as reset, expands no decoder and would leave ip unused,
  // hence the attribute. The language does not fix the order in which the decoders of one call
  // run, which does not matter as they only read from the same record.
  [[maybe_unused]] const unsigned char *ip = context.getIP();
  (context.getInterpreter()->*Operation)(context, Operands::decode(ip)...);
}

// The opcode takes no part in the call. It is there so that makeElements can tell whether the row
// stands at the same place as its descriptor.
struct Routine {
  Word uOpcode;
  Executive::RunRoutine func;
};

// In the order of the instruction table.
constexpr Routine cv_routines[] = {
    {instFootprint, &run<&Interpreter::footprint, Text<8>>},
    {instSetWarningSuppression, &run<&Interpreter::setWarningSuppression, W<8>, W<12>, A<ArrayOfUInts, 16>>},
    {instAddGlobalProcedure, &run<&Interpreter::addGlobalProcedure, S<8>, W<12>>},
    {instRemoveGlobalProcedure, &run<&Interpreter::removeGlobalProcedure, A<ArrayOfStrings, 8>>},
    {instEvaluate, &run<&Interpreter::evaluate>},
    {instBranch, &run<&Interpreter::branch, W<8>, S<12>, W<16>, W<20>>},
    {instBranchLabel, &run<&Interpreter::branchLabel, S<8>>},
    {instSetUserBranchCondition, &run<&Interpreter::setUserBranchCondition, W<8>, W<12>>},
    {instClearResourceSelection, &run<&Interpreter::clearResourceSelection>},
    {instAddByName, &run<&Interpreter::addByName, A<ArrayOfStrings, 8>>},
    {instRemoveByName, &run<&Interpreter::removeByName, A<ArrayOfStrings, 8>>},
    {instAddByRelationship, &run<&Interpreter::addByRelationship, W<8>, W<12>, A<ArrayOfRelSpecs, 16>>},
    {instRemoveByRelationship, &run<&Interpreter::removeByRelationship, W<8>, W<12>, A<ArrayOfRelSpecs, 16>>},
    {instAddByRole, &run<&Interpreter::addByRole, A<ArrayOfStrings, 8>>},
    {instRemoveByRole, &run<&Interpreter::removeByRole, A<ArrayOfStrings, 8>>},
    {instClearAgentSelection, &run<&Interpreter::clearAgentSelection>},
    {instSelectAgentByName, &run<&Interpreter::selectAgentByName, S<8>>},
    {instSelectAsAgent, &run<&Interpreter::selectAsAgent>},
    {instFilterByResourceName, &run<&Interpreter::filterByResourceName, A<ArrayOfStrings, 8>>},
    {instFilterByNumVariable, &run<&Interpreter::filterByNumVariable, A<ArrayOfNumVars, 8>>},
    {instFilterByTxtVariable, &run<&Interpreter::filterByTxtVariable, A<ArrayOfTxtVars, 8>>},
    {instFilterByVariable, &run<&Interpreter::filterByVariable, A<ArrayOfVars, 8>>},
    {instFilterByResourceNature, &run<&Interpreter::filterByResourceNature, A<ArrayOfStrings, 8>>},
    {instSetVariable, &run<&Interpreter::setVariable, A<ArrayOfVars, 8>>},
    {instSetNumVariable, &run<&Interpreter::setNumVariable, A<ArrayOfNumVars, 8>>},
    {instSetTxtVariable, &run<&Interpreter::setTxtVariable, A<ArrayOfTxtVars, 8>>},
    {instAddRequest, &run<&Interpreter::addRequest, S<8>, S<12>, W<16>, W<20>, W<24>, W<28>, W<32>, W<36>, W<40>, S<44>,
                          A<ArrayOfVars, 48>>},
    {instGenerateRequest, &run<&Interpreter::generateRequest, S<8>, S<12>, S<16>, S<20>, S<24>, S<28>, S<32>, S<36>,
                               S<40>, S<44>, A<ArrayOfTxtVars, 48>>},
    {instRemoveRequest, &run<&Interpreter::removeRequest, S<8>, S<12>>},
    {instCopyVariable, &run<&Interpreter::copyVariable, A<ArrayOfCopyVarSpecs, 8>>},
    {instRemoveWinningRequest, &run<&Interpreter::removeWinningRequest, S<8>>},
    {instSetTransientVariable, &run<&Interpreter::setTransientVariable, W<8>, A<ArrayOfVars, 12>>},
    {instFilterRequestsByNumVariable, &run<&Interpreter::filterRequestsByNumVariable, S<8>, A<ArrayOfNumVars, 12>>},
    {instFilterRequestsByTxtVariable, &run<&Interpreter::filterRequestsByTxtVariable, S<8>, A<ArrayOfTxtVars, 12>>},
    {instFilterRequestsByVariable, &run<&Interpreter::filterRequestsByVariable, S<8>, A<ArrayOfVars, 12>>},
    {instSatisfyWinningRequest, &run<&Interpreter::satisfyWinningRequest, S<8>>},
    {instLockWinningRequest, &run<&Interpreter::lockWinningRequest, S<8>>},
    {instUnlockWinningRequest, &run<&Interpreter::unlockWinningRequest, S<8>>},
    {instQueryData, &run<&Interpreter::queryData, D<8>>},
    {instQueryMoreData, &run<&Interpreter::queryMoreData, W<8>>},
    {instDefineQuery, &run<&Interpreter::defineQuery, D<8>>},
    {instQueryRelationshipPartners, &run<&Interpreter::queryRelationshipPartners, W<8>, W<12>, A<ArrayOfRelSpecs, 16>>},
    {instQueryHistory, &run<&Interpreter::queryHistory, W<8>, W<12>, W<16>, W<20>, W<24>, W<28>, W<32>>},
    {instQueryTriggerUsage, &run<&Interpreter::queryTriggerUsage, W<8>, A<ArrayOfStrings, 12>>},
    {instQueryTriggerCorrelations, &run<&Interpreter::queryTriggerCorrelations, W<8>, A<ArrayOfStrings, 12>>},
    {instSendOrder, &run<&Interpreter::sendOrder, S<8>, W<12>>},
    {instSendMessage, &run<&Interpreter::sendMessage, S<8>, A<ArrayOfStrings, 12>>},
    {instSendResourceMessage, &run<&Interpreter::sendResourceMessage, S<8>, A<ArrayOfStrings, 12>>},
    {instSetGroupPolicy, &run<&Interpreter::setGroupPolicy, A<ArrayOfStrings, 8>>},
    {instSetGroupMemberPolicy, &run<&Interpreter::setGroupMemberPolicy, S<8>, A<ArrayOfStrings, 12>>},
    {instRecordHistory, &run<&Interpreter::recordHistory, S<8>>},
    {instRecordResourceHistory, &run<&Interpreter::recordResourceHistory, S<8>>},
    {instRecordVariableHistory, &run<&Interpreter::recordVariableHistory, S<8>>},
    {instRecordWinningVoteHistory, &run<&Interpreter::recordWinningVoteHistory, S<8>>},
    {instQueryHistoryLogData, &run<&Interpreter::queryHistoryLogData, S<8>, W<12>>},
    {instStartTimer, &run<&Interpreter::startTimer, S<8>, W<12>, W<16>, S<20>>},
    {instStopTimer, &run<&Interpreter::stopTimer, S<8>>},
    {instBind, &run<&Interpreter::bind>},
    {instUnbind, &run<&Interpreter::unbind>},
    {instActivateEventStream, &run<&Interpreter::activateEventStream, W<8>, A<ArrayOfStrings, 12>>},
    {instDeactivateEventStream, &run<&Interpreter::deactivateEventStream, W<8>, A<ArrayOfStrings, 12>>},
    {instGenerateEvent, &run<&Interpreter::generateEvent, W<8>, W<12>>},
    {instGenerateRequestEvent, &run<&Interpreter::generateRequestEvent, S<8>>},
    {instCreateAgent, &run<&Interpreter::createAgent, S<8>>},
    {instDisconnectAgent, &run<&Interpreter::disconnectAgent, W<8>, S<12>>},
    {instLinkToAgent, &run<&Interpreter::linkToAgent, A<ArrayOfStrings, 8>>},
    {instUnlinkFromAgent, &run<&Interpreter::unlinkFromAgent, A<ArrayOfStrings, 8>>},
    {instUpdateConfiguration, &run<&Interpreter::updateConfiguration, W<8>, S<12>>},
    {instCompleteConfiguration, &run<&Interpreter::completeConfiguration>},
    {instDeleteConfiguration, &run<&Interpreter::deleteConfiguration, S<8>>},
    {instSetClusterName, &run<&Interpreter::setClusterName, S<8>>},
    {instAddRequestPropagation, &run<&Interpreter::addRequestPropagation, S<8>, W<12>, S<16>, W<20>, W<24>, W<28>>},
    {instRemoveRequestPropagation, &run<&Interpreter::removeRequestPropagation, S<8>, W<12>, S<16>, W<20>, W<24>>},
    {instAddRelationshipDependency, &run<&Interpreter::addRelationshipDependency, S<8>, W<12>, W<16>, W<20>, W<24>>},
    {instRemoveRelationshipDependency, &run<&Interpreter::removeRelationshipDependency, S<8>, W<12>>},
    {instAddRelationshipCondition,
     &run<&Interpreter::addRelationshipCondition, S<8>, S<12>, W<16>, W<20>, W<24>, A<ArrayOfStrings, 28>>},
    {instRemoveRelationshipCondition, &run<&Interpreter::removeRelationshipCondition, S<8>, S<12>, W<16>>},
    {instAddRelationshipConditionOperator,
     &run<&Interpreter::addRelationshipConditionOperator, S<8>, S<12>, W<16>, A<ArrayOfOperators, 20>>},
    {instAddAgentRole, &run<&Interpreter::addAgentRole, S<8>, W<12>, W<16>, S<20>>},
    {instRemoveAgentRole, &run<&Interpreter::removeAgentRole, S<8>>},
    {instAddAgentOrder, &run<&Interpreter::addAgentOrder, S<8>, W<12>, W<16>, S<20>, S<24>, A<ArrayOfStrings, 28>,
                             After<ArrayOfStrings, 28>>},
    {instRemoveAgentOrder, &run<&Interpreter::removeAgentOrder, S<8>, W<12>>},
    {instCreateResource, &run<&Interpreter::createResource, S<8>>},
    {instDestroyResource, &run<&Interpreter::destroyResource>},
    {instAddRelationship, &run<&Interpreter::addRelationship, S<8>, S<12>>},
    {instRemoveRelationship, &run<&Interpreter::removeRelationship, S<8>, S<12>, I<16>>},
    {instLinkToTrigger, &run<&Interpreter::linkToTrigger, A<ArrayOfStrings, 8>>},
    {instUnlinkFromTrigger, &run<&Interpreter::unlinkFromTrigger, A<ArrayOfStrings, 8>>},
    {instCreateTrigger, &run<&Interpreter::createTrigger, S<8>, S<12>>},
    {instDestroyTrigger, &run<&Interpreter::destroyTrigger, S<8>>},
    {instCreateCorrelation, &run<&Interpreter::createCorrelation, S<8>, S<12>, W<16>, W<20>, A<ArrayOfStrings, 24>>},
    {instDestroyCorrelation, &run<&Interpreter::destroyCorrelation, S<8>, S<12>>},
    {instAddCorrelationOperator, &run<&Interpreter::addCorrelationOperator, S<8>, S<12>, A<ArrayOfOperators, 16>>},
    {instAssignCorrelationAction, &run<&Interpreter::assignCorrelationAction, S<8>, S<12>, S<16>, S<20>>},
    {instAssignCorrelationHistory, &run<&Interpreter::assignCorrelationHistory, S<8>, S<12>, S<16>, S<20>, S<24>>},
    {instAssignTriggerAction, &run<&Interpreter::assignTriggerAction, S<8>, S<12>, S<16>>},
    {instCreateGroup, &run<&Interpreter::createGroup, S<8>, S<12>>},
    {instAddGroupMember, &run<&Interpreter::addGroupMember, A<ArrayOfStrings, 8>>},
    {instRemoveGroupMember, &run<&Interpreter::removeGroupMember, A<ArrayOfStrings, 8>>},
    {instAddVariableHistory, &run<&Interpreter::addVariableHistory, S<8>, A<ArrayOfVarHistoryMsgs, 12>>},
    {instRemoveVariableHistory, &run<&Interpreter::removeVariableHistory, S<8>, A<ArrayOfUInts, 12>>},
    {instAddMessage, &run<&Interpreter::addMessage, S<8>, S<12>, A<ArrayOfStrings, 16>>},
    {instRemoveMessage, &run<&Interpreter::removeMessage, A<ArrayOfStrings, 8>>},
    {instLoadMessage, &run<&Interpreter::loadMessage, A<ArrayOfUInts, 8>>},
    {instCreateTimer, &run<&Interpreter::createTimer, S<8>, S<12>, S<16>, S<20>, S<24>, S<28>, S<32>, S<36>, W<40>>},
    {instDestroyTimer, &run<&Interpreter::destroyTimer, S<8>>},
    {instAddRelationshipClass, &run<&Interpreter::addRelationshipClass, S<8>, A<ArrayOfRelSpecs, 12>>},
    {instRemoveRelationshipClass, &run<&Interpreter::removeRelationshipClass, S<8>, A<ArrayOfRelSpecs, 12>>},
    {instSetTimeRef, &run<&Interpreter::setTimeRef, S<8>, S<12>, W<16>>},
    {instRemoveTimeRef, &run<&Interpreter::removeTimeRef, S<8>>},
    {instDefineEvent, &run<&Interpreter::defineEvent, W<8>, W<12>, A<ArrayOfEventDataDescrs, 16>>},
    {instUndefineEvent, &run<&Interpreter::undefineEvent, W<8>, W<12>>},
    {instSetSchedule, &run<&Interpreter::setSchedule, W<8>, S<12>, A<ArrayOfIntervals, 16>>},
    {instDestroySchedule, &run<&Interpreter::destroySchedule, S<8>>},
    {instQuerySchedule, &run<&Interpreter::querySchedule, W<8>, S<12>>},
    {instDestroyOverride, &run<&Interpreter::destroyOverride, W<8>, S<12>, A<ArrayOfDates, 16>>},
    {instQueryOverride, &run<&Interpreter::queryOverride, W<8>, W<12>, S<16>, W<20>, W<24>>},
    {instDstSwitched, &run<&Interpreter::dstSwitched, I<8>>},
    {instReadConfiguration, &run<&Interpreter::readConfiguration, S<8>, S<12>, W<16>, W<20>>},
    {instApplyConfiguration, &run<&Interpreter::applyConfiguration, W<8>>},
    {instReset, &run<&Interpreter::reset>},
    {instStartProcessing, &run<&Interpreter::startProcessing>},
    {instStopProcessing, &run<&Interpreter::stopProcessing>},
    {instRecordDiagInfoSnapshot, &run<&Interpreter::recordDiagInfoSnapshot, S<8>>},
    {instStartDiagInfoRecording, &run<&Interpreter::startDiagInfoRecording, S<8>>},
    {instStopDiagInfoRecording, &run<&Interpreter::stopDiagInfoRecording>},
    {instEnableQueueProcessing, &run<&Interpreter::enableQueueProcessing, W<8>>},
    {instDisableQueueProcessing, &run<&Interpreter::disableQueueProcessing, W<8>>},
};
// The array takes its size from its rows, so a row added or dropped without its counterpart in the
// instruction table stops the build. This also keeps the index used in makeElements inside the
// array. The order of the rows is not covered here.
static_assert(std::size(cv_routines) == cv_uNumberOfInstructions);

// Pairs row i of cv_routines with entry i of cv_instructionTable, so both tables have to be
// extended at the same position.
std::vector<Executive::MapElem> makeElements() {
  std::vector<Executive::MapElem> elements;
  elements.reserve(cv_uNumberOfInstructions);
  for (std::size_t i = 0; i < cv_uNumberOfInstructions; ++i) {
    // This must be a reference to the table entry itself. MapElem keeps the address of what it is
    // given, so a local copy would leave it with a dangling pointer after the loop step.
    const InstructionDescriptor &descriptor = cv_instructionTable[i];
    // Equal counts do not prove equal order. With two rows exchanged, an opcode would run the
    // other operation on a record laid out for its own operands. The error is a logic_error and
    // not a Fault because the mistake lies in the program's tables, not in a data vector.
    if (cv_routines[i].uOpcode != descriptor.uOpcode) throw std::logic_error("run routines out of table order");
    elements.emplace_back(cv_routines[i].func, descriptor);
  }
  return elements;
}

}  // namespace

// A mismatch between the tables surfaces here as an exception, so no Executive with wrong pairs
// comes into being.
Executive::Executive() : iv_map(makeElements()) {}

const char *Executive::getInstructionId(Word opcode) const {
  // The pointer is null for an opcode that is not in the map. The fallback text lets a caller that
  // prints the name do without a test of its own.
  const MapElem *element = locate(opcode);
  return element ? element->getInstructionId() : "????";
}

}  // namespace ZelPCode
