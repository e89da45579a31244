#pragma once

// The administration interpreter: reads and applies configurations through the
// configuration manager and switches the recording of diagnostic information. Every other
// instruction is not applicable to it. It carries instructions out on its own contexts while
// the administration structure exists.
#include "engine/config/ZelAdmStructure.h"
#include "engine/language/Interpreter.h"
#include "engine/language/InterpreterContext.h"

class ZelAdmStructure::AdminInterpreter : public ZelPCode::Interpreter {
 public:
  using Word = ZelPCode::Word;
  using String = ZelPCode::String;

  // A run-time context with the base user branch conditions and the administration's own
  // operations.
  class Context : public ZelPCode::Interpreter::Context {
   public:
    using ZelPCode::Interpreter::Context::Context;

    // Opens the diagnostics file `fileName`, created or truncated; a snapshot leaves it
    // empty and closes it, a recording hands it to the administration part.
    void recordDiagInfoSnapshot(const char *fileName, bool recording);
  };

  // The read actions INITIAL, REFRESH and RECOVER, the apply action UPDATE and the force
  // option of a recovery.
  enum : Word { raInitial = 0, raRefresh = 1, raRecover = 2, aaUpdate = 1, cv_uForceOption = 0x46 };

  void readConfiguration(Interpreter::Context &context, String configLocation, String configId, Word readAction,
                         Word readActionArgs) override;
  void applyConfiguration(Interpreter::Context &context, Word applyAction) override;
  void reset(Interpreter::Context &context) override;
  void startProcessing(Interpreter::Context &context) override;
  void stopProcessing(Interpreter::Context &context) override;
  void recordDiagInfoSnapshot(Interpreter::Context &context, String destination) override;
  void startDiagInfoRecording(Interpreter::Context &context, String destination) override;
  void stopDiagInfoRecording(Interpreter::Context &context) override;
  void enableQueueProcessing(Interpreter::Context &context, Word queueId) override;
  void disableQueueProcessing(Interpreter::Context &context, Word queueId) override;

 private:
  // The administration's instructions run on its own contexts.
  static Context &own(Interpreter::Context &context) { return static_cast<Context &>(context); }
};
