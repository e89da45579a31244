/*
 * Applies a structure part in the steps of a work item: run the procedure, evaluate the structure,
 * send the events, reset the context. Each call has a context of its own, so no selection or
 * return code passes from one part to the next.
 */
#include "engine/facade/ZelStructureApplier.h"

#include "engine/facade/ZelFacadeContext.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"

ZelDataVector::Procedure::Factory *ZelStructureApplier::getGlobalProcedureFactory() {
  return ZelGlobalProcedure::Factory::cv_pProcedureFactory;
}

std::unique_ptr<ZelPCode::Interpreter::Context> ZelStructureApplier::newUpdaterContext() {
  return std::make_unique<ZelFacadeContext>(&iv_interpreter);
}

ZelDataVector::Word ZelStructureApplier::applyStructurePart(ZelDataVector::InpMsg &reader, ZelPCode::Procedure *main) {
  ZelFacadeContext context(&iv_interpreter);
  context.setInpMsg(&reader);
  if (main != nullptr) {
    context.runMainProcedure(*main);
  } else {
    iv_interpreter.footprint(context, "ZELL6289I Takeover processing");
  }
  ZelStructure::current->evaluate(&context, 1);
  context.sendOutMsgs();
  // Read after the evaluation, so that its reports count too, and before the reset of the context.
  const ZelDataVector::Word rc = context.getRetCode();
  context.resetWorkItem();
  return rc;
}

void ZelStructureApplier::evaluateStructure() {
  ZelFacadeContext context(&iv_interpreter);
  ZelStructure::current->evaluate(&context, 0);
  context.sendOutMsgs();
  context.resetWorkItem();
}
