/*
 * Steps through the length-prefixed records of a procedure, either calling the handler of each
 * instruction or writing its dump line. Both walks point the context at the procedure and put the
 * caller's position back afterwards, so they can be started from within a running instruction.
 */
#include <string>

#include "engine/language/Dumper.h"
#include "engine/language/Executive.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/Translate.h"

// Walking a procedure's code: running it, or dumping it line by line.
namespace ZelPCode {

using ZelDataVector::cv_codeFirstInstructionOffset;
using ZelDataVector::loadWord;

void Interpreter::Context::runProcedure(Procedure &procedure) {
  // Checked before any state changes, so the report belongs to the calling instruction and names
  // the procedure that was refused.
  if (iv_uNesting >= cv_uMaxProcedureNesting) {
    setRetCode(ZelDataVector::rcInstructionError, rsnProcedureNestingTooDeep, procedure.getId().c_str());
    return;
  }
  Procedure *const savedProcedure = iv_pProcedure;
  const Word savedInstruction = iv_uInstruction;
  const unsigned char *const savedIP = iv_pIP, *const savedCode = iv_pCode;
  // Only the outermost run resets the counter, so nested procedures share one budget: with a limit
  // of 100 and 60 steps used, 40 remain.
  if (iv_uNesting++ == 0) iv_uRunSteps = 0;

  iv_pProcedure = &procedure;
  iv_uInstruction = 0;
  iv_fRunningGlobalProcedure = procedure.isGlobal();
  iv_pCode = procedure.getCode();
  // The first word of the code is its length, counted from the start of the code.
  const unsigned char *const end = iv_pCode + loadWord(iv_pCode);
  iv_pIP = iv_pCode + cv_codeFirstInstructionOffset;
  const Executive *executive = cv_pExecutive;
  while (iv_pIP < end && !iv_fRunStopped) {
    if (++iv_uRunSteps > iv_uStepLimit) {
      setRetCode(ZelDataVector::rcWorkItemError, rsnStepLimitExceeded, procedure.getId().c_str());
      // Stays set while the nested calls return, so each enclosing loop ends too; the outermost
      // run clears it.
      iv_fRunStopped = true;
      break;
    }
    // Goes on counting through nested procedures, while iv_uInstruction starts again in each and
    // is restored afterwards.
    ++iv_uExecutionStep;
    ++iv_uInstruction;
    if (const Executive::MapElem *element = executive ? executive->locate(loadWord(iv_pIP + 4)) : nullptr)
      element->getFunc()(*this);
    else
      setRetCode(ZelDataVector::rcInstructionError, ZelDataVector::rsnUnknownInstruction);
    // Read after the handler, which may have moved iv_pIP with setIP. An unknown instruction is
    // skipped by its length.
    iv_pIP += loadWord(iv_pIP);
  }

  if (--iv_uNesting == 0) iv_fRunStopped = false;
  iv_pProcedure = savedProcedure;
  iv_uInstruction = savedInstruction;
  iv_pIP = savedIP;
  iv_pCode = savedCode;
  // Worked out from the caller; with none it returns to the initial true.
  iv_fRunningGlobalProcedure = !savedProcedure || savedProcedure->isGlobal();
}

void Interpreter::Context::dumpProcedure(ZelDataVector::OutMsg::Table &table, Procedure &procedure) {
  dumpProcedure(procedure,
                [&table](const std::string &line) { table.addBlock(ZelDataVector::colDumpLine, line.c_str()); });
}

void Interpreter::Context::dumpProcedure(Procedure &procedure, const std::function<void(const std::string &)> &line) {
  Procedure *const savedProcedure = iv_pProcedure;
  const Word savedInstruction = iv_uInstruction;
  const unsigned char *const savedIP = iv_pIP, *const savedCode = iv_pCode;

  // getText needs this procedure's dictionary to resolve the operands.
  iv_pProcedure = &procedure;
  iv_uInstruction = 0;
  iv_pCode = procedure.getCode();
  const unsigned char *const end = iv_pCode + loadWord(iv_pCode);
  for (iv_pIP = iv_pCode + cv_codeFirstInstructionOffset; iv_pIP < end; iv_pIP += loadWord(iv_pIP)) {
    ++iv_uInstruction;
    const Executive::MapElem *element = cv_pExecutive ? cv_pExecutive->locate(loadWord(iv_pIP + 4)) : nullptr;
    iv_strInstructionDump = element ? element->getInstructionId() : "????";
    if (element && element->hasInstructionParam()) {
      // The blank keeps separate() from putting a comma before the first operand.
      iv_strInstructionDump += ' ';
      if (cv_pDumper) cv_pDumper->dumpOperands(*this, element->getDescriptor());
    }
    // The callback sees the shared buffer, which the next instruction overwrites.
    line(iv_strInstructionDump);
  }

  iv_strInstructionDump.clear();
  iv_pProcedure = savedProcedure;
  iv_uInstruction = savedInstruction;
  iv_pIP = savedIP;
  iv_pCode = savedCode;
}

}  // namespace ZelPCode
