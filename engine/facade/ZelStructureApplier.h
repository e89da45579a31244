#pragma once
// The configuration manager's road to the engine structure: structure parts are applied on
// the engine's updater, each on a fresh updater context as a work item is, and the
// structure is evaluated as at the end of one. The facade installs it in the
// administration structure's manager.
#include "engine/config/ZelConfigApplier.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"

class ZelStructureApplier : public ZelConfigApplier {
 public:
  explicit ZelStructureApplier(ZelUpdaterInterpreter &interpreter) : iv_interpreter(interpreter) {}

  ZelDataVector::Procedure::Factory *getGlobalProcedureFactory() override;
  std::unique_ptr<ZelPCode::Interpreter::Context> newUpdaterContext() override;
  // A part without "MAIN" gets the takeover footprint only: this engine keeps no local time
  // references that a takeover would adjust, and due time-outs are processed by the
  // evaluation that follows.
  ZelDataVector::Word applyStructurePart(ZelDataVector::InpMsg &reader, ZelPCode::Procedure *main) override;
  void evaluateStructure() override;

 private:
  ZelUpdaterInterpreter &iv_interpreter;
};
