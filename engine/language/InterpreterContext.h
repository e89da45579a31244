#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/foundation/IString.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelTime.h"
#include "engine/language/InpMsg.h"
#include "engine/language/Interpreter.h"
#include "engine/language/OutMsg.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/ReportContext.h"
#include "engine/language/RunBounds.h"
#include "engine/language/SuppressedWarnings.h"

namespace ZelPCode {

// The run-time context of p-code: which procedure runs and which instruction is current,
// the input vector the procedure came with, and the outcome of the run (the worst return
// code with its reason, a reply row per reported problem, the number of problems). It also
// holds the user branch conditions, the warnings a procedure asked to suppress, the
// footprint, and the line the procedure dumper builds. The interpreters' own contexts
// derive from it and add branch conditions of their own.
class Interpreter::Context : public ZelDataVector::ReportContext {
 public:
  using RetCode = ZelDataVector::RetCode;
  using RetCodeReason = ZelDataVector::RetCodeReason;

  static constexpr unsigned cv_uTraceBufferLimit = 10000;
  static constexpr Word cv_uFirstUserCondition = 0x10000001;
  static constexpr unsigned cv_uNumberOfUserConditions = 4;

  explicit Context(Interpreter *interpreter);
  // Writes a non-empty trace buffer as one trace line.
  ~Context() override;
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;

  // Where the engine's trace lines go; none drops them.
  using TraceWriter = void (*)(const char *line);
  static void setTraceWriter(TraceWriter writer);

  // Back to the state after construction, keeping the interpreter; suppressed warnings are
  // forgotten and a non-empty trace buffer is written.
  void reset();

  // Combines a code and an external reason code: a higher code replaces both, an equal code
  // keeps the higher reason, a lower code changes nothing.
  void setRetCode(Word code, Word reasonCode) override;
  // A report from inside the current instruction. When it is recorded while a procedure runs
  // and there is an input vector, the reply carries a dump of the procedure.
  void setRetCode(RetCode code, RetCodeReason reason, const char *text = nullptr);
  // A report about an object outside any instruction; `number` goes to the row's instruction
  // number. Never suppressed.
  void setRetCode(RetCode code, RetCodeReason reason, const char *text, const char *id, unsigned number) override;
  // Every report ends here. `id` is the procedure or object id, `instruction` the record the
  // report is about (or none); false when the report was suppressed.
  bool setRetCode(RetCode code, RetCodeReason reason, const char *text, const char *id, Word step,
                  Word instructionNumber, const unsigned char *instruction);

  // False when a report of the current instruction with that code and reason would be
  // suppressed, so that a caller need not build its text.
  bool isReported(RetCode code, RetCodeReason reason) const {
    return !isSuppressed(code, reasonInfo(reason).uReasonCode, iv_uExecutionStep, iv_pIP);
  }

  Word getRetCode() const { return iv_uRetCode; }
  Word getRetCodeReason() const { return iv_uRetCodeReason; }
  // Clears code and reason; returns the old code.
  Word resetRetCode();
  unsigned getNumberOfReportedProblems() const override { return iv_uNumOfReportedProblems; }

  Interpreter *getInterpreter() const { return iv_pInterpreter; }
  const unsigned char *getIP() const { return iv_pIP; }
  // Sets the instruction pointer to `offset` bytes from the start of the running code.
  void setIP(Word offset);
  Word getInstruction() const { return iv_uInstruction; }
  void setInstruction(Word instruction) { iv_uInstruction = instruction; }
  Word getExecutionStep() const { return iv_uExecutionStep; }
  Procedure *getProcedure() const { return iv_pProcedure; }
  ZelDataVector::InpMsg *getInpMsg() const override { return iv_pInpMsg; }
  void setInpMsg(ZelDataVector::InpMsg *inpMsg) override { iv_pInpMsg = inpMsg; }
  void setProcedureId(const char *id) { iv_szProcedureId = id; }
  const char *getProcedureId() const { return iv_szProcedureId; }
  void setRunningLocalProcedure() { iv_fRunningGlobalProcedure = false; }
  bool isRunningGlobalProcedure() const { return iv_fRunningGlobalProcedure; }
  void setFootprint(const char *footprint) { iv_szFootprint = footprint; }
  const char *getFootprint() const { return iv_szFootprint; }
  void recordStartTime() override { iv_tmStart.setToCurrentGMT(); }
  const ZelTime::Stamp &getStartTime() const { return iv_tmStart; }
  IString *getTraceHandler() { return &iv_traceHandler; }
  IString dumpTrace() const { return iv_traceHandler; }
  void trace(const std::string &line) override;

  // Instructions one procedure run may execute (cv_uDefaultStepLimit unless changed).
  void setStepLimit(Word limit) { iv_uStepLimit = limit; }
  Word getStepLimit() const { return iv_uStepLimit; }

  // The text and the interned handle of a string operand of the running procedure; inline,
  // as nearly every instruction reads its operands so.
  const char *getText(String string) const {
    return iv_pProcedure && !string.isNull() ? iv_pProcedure->getDictionary().getText(string.getEntryIndex())
                                             : nullptr;
  }
  ZelImmStr::Handle *getHandle(String string) const {
    return iv_pProcedure && !string.isNull() ? iv_pProcedure->getDictionary().getHandle(string.getEntryIndex())
                                             : nullptr;
  }

  // Runs the procedure's instructions one by one; procedures nest.
  void runProcedure(Procedure &procedure);
  // Lists the procedure into the current row of `table`, one block per instruction.
  void dumpProcedure(ZelDataVector::OutMsg::Table &table, Procedure &procedure);
  // Hands the dump line of each instruction to `line`.
  void dumpProcedure(Procedure &procedure, const std::function<void(const std::string &)> &line);

  // SetWarningSuppression: enables or suppresses warnings with the listed external reason
  // codes for the instruction `opcode`; an empty list enables all of them. Inline, as every
  // procedure of a policy may start with a run of these.
  void enableWarning(Word opcode, bool enable, ArrayOfUInts reasonCodes) {
    if (reasonCodes.isEmpty()) {
      iv_suppressedWarnings.enableAll(opcode);
      return;
    }
    for (Word i = 0; i < reasonCodes.getCount(); ++i) {
      if (enable)
        iv_suppressedWarnings.enable(opcode, reasonCodes[i]);
      else
        iv_suppressedWarnings.suppress(opcode, reasonCodes[i]);
    }
  }

  void setUserBranchCondition(Word condition, bool flag);
  virtual bool isBranchConditionSupported(Word condition) const;
  virtual bool checkBranchCondition(Word condition) const;

  // The dump line: each call appends one operand, after ", " unless the line ends with a
  // blank.
  void dumpInstructionParam(const char *plainText);
  void dumpInstructionParam(String string);
  void dumpInstructionParam(Word value);
  void dumpInstructionParam(std::int32_t value);
  void dumpQuotedText(const char *text);
  void dumpTimeout(Word date, Word time);
  // Arrays: the label, the count, " ]={ ", the elements, " }"; an empty one ends in " ]".
  void dumpInstructionParam(ArrayOfStrings strings);
  void dumpInstructionParam(ArrayOfUInts values);
  void dumpDates(ArrayOfDates dates);
  // With `subRelFlag` each spec shows its including-sub-relationships bit.
  void dumpInstructionParam(ArrayOfRelSpecs specs, bool subRelFlag);
  void dumpInstructionParam(ArrayOfVars vars);
  void dumpInstructionParam(ArrayOfNumVars vars);
  void dumpInstructionParam(ArrayOfTxtVars vars);
  void dumpInstructionParam(ArrayOfCopyVarSpecs specs);
  void dumpInstructionParam(ArrayOfOperators operators);
  void dumpInstructionParam(ArrayOfVarHistoryMsgs messages);
  void dumpInstructionParam(ArrayOfEventDataDescrs descriptors);
  void dumpInstructionParam(ArrayOfIntervals intervals);
  void dumpInstructionParam(TableDescriptor descriptor, bool withFilters);
  const std::string &getInstructionDump() const { return iv_strInstructionDump; }

 private:
  // Whether SetWarningSuppression suppresses the report: only warnings of an instruction
  // while a procedure runs are.
  bool isSuppressed(RetCode code, Word reasonCode, Word step, const unsigned char *instruction) const;
  void writeReplyRow(RetCode code, Word reasonCode, const char *reasonText, const char *text, const std::string &id,
                     Word step, Word instructionNumber, const unsigned char *instruction, const char *name);
  void separate();
  void openArray(const char *label, Word count);
  void closeArray(Word count);
  void openElement();
  void closeElement();
  template <class Element, class Render>
  void dumpArray(const char *label, ZelDataVector::ArrayOf<Element> array, Render render);

  const unsigned char *iv_pIP = nullptr;
  ZelTime::Stamp iv_tmStart;
  Word iv_uRetCode = 0;
  Word iv_uRetCodeReason = 0;
  Word iv_uInstruction = 0;
  Procedure *iv_pProcedure = nullptr;
  ZelDataVector::InpMsg *iv_pInpMsg = nullptr;
  const char *iv_szFootprint = nullptr;
  Interpreter *iv_pInterpreter;
  const char *iv_szProcedureId = nullptr;
  Word iv_uExecutionStep = 0;
  std::string iv_strInstructionDump;
  unsigned iv_uNumOfReportedProblems = 0;
  bool iv_fRunningGlobalProcedure = true;
  SuppressedWarnings iv_suppressedWarnings;
  bool iv_fUserBranchCondition[cv_uNumberOfUserConditions] = {};
  IString iv_traceHandler;
  // The code of the running procedure, its end, and the bounds of the run.
  const unsigned char *iv_pCode = nullptr;
  Word iv_uStepLimit = cv_uDefaultStepLimit;
  Word iv_uRunSteps = 0;
  unsigned iv_uNesting = 0;
  bool iv_fRunStopped = false;
};

}  // namespace ZelPCode
