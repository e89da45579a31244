#pragma once

// The schedule interpreter: carries out the configuration-update instructions against the
// schedule part's configuration owner and accepts the schedule instructions. Every other
// instruction is not applicable to it.
#include "engine/config/ZelSchStructure.h"
#include "engine/language/Interpreter.h"
#include "engine/language/InterpreterContext.h"

class ZelSchStructure::ScheduleInterpreter : public ZelPCode::Interpreter {
 public:
  using Word = ZelPCode::Word;
  using String = ZelPCode::String;

  // A plain run-time context: the base user branch conditions and nothing more.
  class Context : public ZelPCode::Interpreter::Context {
   public:
    using ZelPCode::Interpreter::Context::Context;
  };

  // The scope that schedule and override query tables must have.
  static constexpr Word cv_uScheduleTableScope = 0x80000701;

  // Works on the configuration owner of `structure`, which owns the interpreter.
  explicit ScheduleInterpreter(ZelSchStructure &structure) : iv_owner(structure) {}

  void updateConfiguration(Interpreter::Context &context, Word updateMode, String configSourceId) override;
  void completeConfiguration(Interpreter::Context &context) override;
  void deleteConfiguration(Interpreter::Context &context, String configurationId) override;
  void setSchedule(Interpreter::Context &context, Word type, String scheduleId,
                   ZelPCode::ArrayOfIntervals intervals) override;
  void destroySchedule(Interpreter::Context &context, String scheduleId) override;
  void querySchedule(Interpreter::Context &context, Word tableId, String scheduleId) override;
  void destroyOverride(Interpreter::Context &context, Word type, String scheduleId,
                       ZelPCode::ArrayOfDates dates) override;
  void queryOverride(Interpreter::Context &context, Word tableId, Word type, String scheduleId, Word date,
                     Word numofdays) override;

 private:
  // The source an operand names: by handle while a global procedure runs, else by text.
  ZelConfig::Source *locateSource(Interpreter::Context &context, String id, bool add);
  static void checkQueryTable(Interpreter::Context &context, Word tableId);

  ZelConfigFor<ZelPart::Schedule>::Owner &iv_owner;
};
