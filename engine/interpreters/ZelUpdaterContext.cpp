/*
 * Runs the procedures of a work item under one step bound. runMainProcedure marks the step at
 * which a run of its own begins; runGlobalProcedure then gives an action outside any procedure
 * just the steps left since that mark and reports a spent bound once. reset clears the mark and
 * the report, so it belongs between work items.
 */
#include "engine/interpreters/ZelUpdaterContext.h"

#include "engine/language/PCodeProcedure.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"

ZelUpdaterInterpreter::Context::Context(ZelUpdaterInterpreter *interpreter) : ZelQueryInterpreter::Context(interpreter) {}

ZelUpdaterInterpreter::Context::~Context() { cleanupAgentProxyOutMsgs(); }

void ZelUpdaterInterpreter::Context::reset() {
  ZelQueryInterpreter::Context::reset();
  cleanupAgentProxyOutMsgs();
  iv_fStepLimitReported = false;
  iv_uRunStartStep = 0;
}

void ZelUpdaterInterpreter::Context::runMainProcedure(ZelPCode::Procedure &procedure) {
  // A structure part applied while a work item runs nests inside that work item's run.
  ZelModelContext *previous = ZelStructure::current->getCurrentContext();
  ZelStructure::current->setCurrentContext(this);
  if (getProcedure() == nullptr) {
    // A run of its own: the actions evaluated after it share its bound.
    iv_uRunStartStep = getExecutionStep();
    iv_fStepLimitReported = false;
  }
  runProcedure(procedure);
  ZelStructure::current->setCurrentContext(previous);
}

void ZelUpdaterInterpreter::Context::runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) {
  if (getProcedure() != nullptr) {
    // Nested in a run, whose bounds hold.
    ZelQueryInterpreter::Context::runGlobalProcedure(procedure, resource);
    return;
  }
  const Word limit = getStepLimit();
  // With a limit of 1000, a run begun at step 200 and the counter now at 900, 700 steps are used
  // and the action gets 300.
  const Word used = getExecutionStep() - iv_uRunStartStep;
  if (used >= limit) {
    if (!iv_fStepLimitReported)
      setRetCode(ZelDataVector::rcWorkItemError, ZelPCode::rsnStepLimitExceeded, procedure.getId().c_str(),
                 procedure.getId().c_str(), 0);
    iv_fStepLimitReported = true;
    return;
  }
  // The full limit must come back after the run, or the next call would subtract the used steps
  // from an already lowered limit.
  setStepLimit(limit - used);
  ZelQueryInterpreter::Context::runGlobalProcedure(procedure, resource);
  setStepLimit(limit);
  // A run that reached the bound has reported it.
  if (getRetCodeReason() == ZelPCode::reasonInfo(ZelPCode::rsnStepLimitExceeded).uReasonCode)
    iv_fStepLimitReported = true;
}

bool ZelUpdaterInterpreter::Context::runMain(ZelDataVector::InpMsg &reader) {
  // The cast also gives null for a procedure of another type; the input vector is then left as it
  // was.
  auto *procedure = dynamic_cast<ZelPCode::Procedure *>(reader.locateProcedure(cv_szMainProcedureId));
  if (procedure == nullptr) return false;
  setInpMsg(&reader);
  runMainProcedure(*procedure);
  return true;
}

void ZelUpdaterInterpreter::Context::setFootprintCopy(const char *text) {
  // The copy comes first because setFootprint gets a pointer into it; null stays null and does not
  // become an empty text.
  iv_strFootprint = text != nullptr ? text : "";
  setFootprint(text != nullptr ? iv_strFootprint.c_str() : nullptr);
}
