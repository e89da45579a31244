/*
 * Keeps the outcome of a p-code run and turns each report into a reply row, trace lines and a
 * combined return code. The shorter setRetCode overloads for reports fill in what they know and
 * pass on to the longest one, which drops suppressed warnings before it leaves any mark. The
 * procedure, instruction number and instruction pointer a report carries are fields that the run
 * and dump loops set, so they must be right before a report is made.
 */
#include "engine/language/InterpreterContext.h"

#include <string>

#include "engine/language/Executive.h"
#include "engine/language/OutMsg.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/Translate.h"

namespace ZelPCode {
namespace {

// Shared by all contexts: a writer set once serves each of them.
Interpreter::Context::TraceWriter gTraceWriter = nullptr;

}  // namespace

using ZelDataVector::loadWord;
using ZelDataVector::rcInformation;
using ZelDataVector::rcWarning;

Interpreter::Context::Context(Interpreter *interpreter) : iv_pInterpreter(interpreter) {
  iv_traceHandler.limit(cv_uTraceBufferLimit);
}

// Virtual calls in a destructor stay in this class, so the last trace line goes through this
// trace() even if a derived context overrides it.
Interpreter::Context::~Context() {
  if (iv_traceHandler.length() != 0) trace(iv_traceHandler.c_str());
}

void Interpreter::Context::setTraceWriter(TraceWriter writer) { gTraceWriter = writer; }

// The writer gets a pointer into the caller's string and must copy the text if it keeps it beyond
// the call.
void Interpreter::Context::trace(const std::string &line) {
  if (gTraceWriter) gTraceWriter(line.c_str());
}

// A limit set with setStepLimit stays in force.
void Interpreter::Context::reset() {
  iv_uRetCode = iv_uRetCodeReason = 0;
  iv_pIP = nullptr;
  iv_pCode = nullptr;
  iv_uInstruction = 0;
  iv_pProcedure = nullptr;
  iv_pInpMsg = nullptr;
  iv_szFootprint = nullptr;
  iv_szProcedureId = nullptr;
  iv_uExecutionStep = 0;
  iv_uNumOfReportedProblems = 0;
  iv_fRunningGlobalProcedure = true;
  iv_tmStart.setToNull();
  iv_suppressedWarnings.clear();
  for (bool &condition : iv_fUserBranchCondition) condition = false;
  if (iv_traceHandler.length() != 0) {
    trace(iv_traceHandler.c_str());
    iv_traceHandler.erase();
    iv_traceHandler.limit(cv_uTraceBufferLimit);
  }
}

// For example, 4/10 followed by 4/7 stays 4/10, while a following 8/1 replaces it although its
// reason is lower.
void Interpreter::Context::setRetCode(Word code, Word reasonCode) {
  if (code > iv_uRetCode) {
    iv_uRetCode = code;
    iv_uRetCodeReason = reasonCode;
  } else if (code == iv_uRetCode && reasonCode > iv_uRetCodeReason) {
    iv_uRetCodeReason = reasonCode;
  }
}

// The number of reported problems is kept, so it can be above zero while the code is 0.
Word Interpreter::Context::resetRetCode() {
  const Word old = iv_uRetCode;
  iv_uRetCode = iv_uRetCodeReason = 0;
  return old;
}

void Interpreter::Context::setRetCode(RetCode code, RetCodeReason reason, const char *text) {
  const char *id = iv_pProcedure ? iv_pProcedure->getId().c_str() : nullptr;
  const bool recorded = setRetCode(code, reason, text, id, iv_uExecutionStep, iv_uInstruction, iv_pIP);
  if (recorded && iv_pProcedure && iv_pInpMsg) iv_pInpMsg->getOutMsg()->addProcedureForDump(iv_pProcedure);
}

// Step 0 and no instruction are what keep isSuppressed from matching here.
void Interpreter::Context::setRetCode(RetCode code, RetCodeReason reason, const char *text, const char *id,
                                      unsigned number) {
  setRetCode(code, reason, text, id, 0, number, nullptr);
}

bool Interpreter::Context::setRetCode(RetCode code, RetCodeReason reason, const char *text, const char *id, Word step,
                                      Word instructionNumber, const unsigned char *instruction) {
  const ZelDataVector::RetCodeReasonInfo info = reasonInfo(reason);
  // A record starts with its length word; the opcode is the second word, at byte 4.
  const Word opcode = instruction ? loadWord(instruction + 4) : 0;
  // Must come first: a suppressed warning leaves no row, no trace, no code and no count.
  if (isSuppressed(code, info.uReasonCode, step, instruction)) return false;

  std::string idText = id ? id : "";
  // With work item W and procedure P the id becomes "W.P"; reports without an instruction keep the
  // bare id.
  if (instruction && iv_pInpMsg && !iv_pInpMsg->getWorkItemId().empty())
    idText = iv_pInpMsg->getWorkItemId() + "." + idText;
  const char *name = nullptr;
  if (instruction) name = cv_pExecutive ? cv_pExecutive->getInstructionId(opcode) : "????";
  if (iv_pInpMsg)
    writeReplyRow(code, info.uReasonCode, info.szText, text, idText, step, instructionNumber, instruction, name);
  if (instruction) trace("KARVE-PCODE " + idText + "." + std::to_string(instructionNumber) + ":" + name);
  std::string line =
      "KARVE-SETRETCODE " + std::to_string(code) + ":" + std::to_string(info.uReasonCode) + ":" + info.szText;
  if (text) line += std::string(" (") + text + ")";
  trace(line);

  setRetCode(code, info.uReasonCode);
  // Information still gets its row and trace lines, but is not counted as a problem.
  if (code != rcInformation) ++iv_uNumOfReportedProblems;
  return true;
}

void Interpreter::Context::writeReplyRow(RetCode code, Word reasonCode, const char *reasonText, const char *text,
                                         const std::string &id, Word step, Word instructionNumber,
                                         const unsigned char *instruction, const char *name) {
  ZelDataVector::OutMsg::Table *table = iv_pInpMsg->getOutMsg()->locateOrAddRetCodeTable();
  table->addRow();
  table->setData(ZelDataVector::colRetCode, Word{code});
  table->setData(ZelDataVector::colRetCodeReason, reasonCode);
  if (!id.empty()) table->setData(ZelDataVector::colRetCodeId, id.c_str());
  table->setData(ZelDataVector::colInstructionNumber, instructionNumber);
  if (instruction) {
    table->setData(ZelDataVector::colOpcode, loadWord(instruction + 4));
    table->setData(ZelDataVector::colInstructionName, name);
  }
  table->setData(ZelDataVector::colExecutionStep, step);
  std::string detail = reasonText;
  // Only codes above rcInformation get the "PROBLEM WITH: " prefix; for information the text
  // follows the reason after a plain comma.
  if (text) detail += std::string(", ") + (code > rcInformation ? "PROBLEM WITH: " : "") + text;
  table->setData(ZelDataVector::colReasonText, detail.c_str());
}

bool Interpreter::Context::isSuppressed(RetCode code, Word reasonCode, Word step,
                                        const unsigned char *instruction) const {
  // Suppressions are kept per opcode and external reason code, so the same reason from another
  // instruction is still reported.
  return code == rcWarning && step != 0 && instruction &&
         iv_suppressedWarnings.contains(loadWord(instruction + 4), reasonCode);
}

void Interpreter::Context::setUserBranchCondition(Word condition, bool flag) {
  // The subtraction is unsigned, so one comparison checks both ends: 0x10000003 gives slot 2,
  // while 0x10000000 wraps to 0xFFFFFFFF and is ignored.
  const Word slot = condition - cv_uFirstUserCondition;
  if (slot < cv_uNumberOfUserConditions) iv_fUserBranchCondition[slot] = flag;
}

bool Interpreter::Context::isBranchConditionSupported(Word condition) const {
  return condition - cv_uFirstUserCondition < cv_uNumberOfUserConditions;
}

bool Interpreter::Context::checkBranchCondition(Word condition) const {
  const Word slot = condition - cv_uFirstUserCondition;
  return slot < cv_uNumberOfUserConditions && iv_fUserBranchCondition[slot];
}

// The run loop adds the length of the record at iv_pIP once the handler returns, so execution goes
// on with the record after the one at `offset`. The offset must therefore be the start of a
// record. Without running code the call does nothing.
void Interpreter::Context::setIP(Word offset) {
  if (iv_pCode) iv_pIP = iv_pCode + offset;
}

}  // namespace ZelPCode
