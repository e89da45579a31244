#pragma once

// What the configuration manager needs of the engine structure to read and apply structure
// parts. The engine's updater carries structure parts out; the engine facade hands the
// manager an applier that reaches it, so that the manager itself knows nothing of the
// updater or the object model.
#include <memory>

#include "engine/language/DataVectorFormat.h"
#include "engine/language/InpMsg.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/PCodeProcedure.h"

class ZelConfigApplier {
 public:
  virtual ~ZelConfigApplier() = default;

  // The factory of the global procedures that structure parts define: the engine
  // structure's.
  virtual ZelDataVector::Procedure::Factory *getGlobalProcedureFactory() = 0;
  // A fresh updater context, on which a structure part's vector is preprocessed.
  virtual std::unique_ptr<ZelPCode::Interpreter::Context> newUpdaterContext() = 0;
  // Applies a structure part that was read: on a fresh updater context (start time
  // recorded) whose input is `reader`, runs `main` as the main procedure or, when there is
  // none, the takeover processing (the footprint "ZELL6289I Takeover processing", local time
  // references adjusted, time-outs processed); then evaluates the structure as at the end of
  // a work item and sends the agent proxies' output vectors. Returns the return code that
  // the part's context ended with. `reader` reports into the work item's reply meanwhile and
  // stays the manager's.
  virtual ZelDataVector::Word applyStructurePart(ZelDataVector::InpMsg &reader, ZelPCode::Procedure *main) = 0;
  // Evaluates the engine structure on a fresh updater context; called after each source of
  // a structure part that the manager deleted.
  virtual void evaluateStructure() = 0;
};
