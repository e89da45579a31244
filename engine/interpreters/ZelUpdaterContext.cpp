#include "engine/interpreters/ZelUpdaterContext.h"

#include "engine/language/PCodeProcedure.h"
#include "engine/model/ZelStructure.h"

ZelUpdaterInterpreter::Context::Context(ZelUpdaterInterpreter *interpreter) : ZelQueryInterpreter::Context(interpreter) {}

ZelUpdaterInterpreter::Context::~Context() { cleanupAgentProxyOutMsgs(); }

void ZelUpdaterInterpreter::Context::reset() {
  ZelQueryInterpreter::Context::reset();
  cleanupAgentProxyOutMsgs();
}

void ZelUpdaterInterpreter::Context::runMainProcedure(ZelPCode::Procedure &procedure) {
  // A structure part applied while a work item runs nests inside that work item's run.
  ZelModelContext *previous = ZelStructure::current->getCurrentContext();
  ZelStructure::current->setCurrentContext(this);
  runProcedure(procedure);
  ZelStructure::current->setCurrentContext(previous);
}

bool ZelUpdaterInterpreter::Context::runMain(ZelDataVector::InpMsg &reader) {
  auto *procedure = dynamic_cast<ZelPCode::Procedure *>(reader.locateProcedure(cv_szMainProcedureId));
  if (procedure == nullptr) return false;
  setInpMsg(&reader);
  runMainProcedure(*procedure);
  return true;
}

void ZelUpdaterInterpreter::Context::setFootprintCopy(const char *text) {
  iv_strFootprint = text != nullptr ? text : "";
  setFootprint(text != nullptr ? iv_strFootprint.c_str() : nullptr);
}
