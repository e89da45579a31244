#pragma once
// What the object model needs of the run-time context of the procedure or evaluation that
// is running: the start of the work item, its footprint, problem reports and the run of a
// global procedure for one resource. The p-code run-time context implements it.
#include "engine/foundation/IString.h"
#include "engine/foundation/ZelTime.h"
#include "engine/language/DataVectorFormat.h"
#include "engine/language/RetCodeReason.h"

class ZelResource;
class ZelGlobalProcedure;
class ZelAgentProxyOutMsgs;
namespace ZelDataVector {
class InpMsg;
}

class ZelModelContext {
 public:
  virtual ~ZelModelContext() = default;

  // When the input vector of the work item was preprocessed; the null stamp when none was.
  virtual ZelTime::Stamp getStartTime() const = 0;
  // The work item's footprint text, or null.
  virtual const char *getFootprint() const = 0;
  // The trace buffer handed to the bridge's trace callback; may be null.
  virtual IString *getTraceHandler() = 0;
  // Combines a problem into the context (the higher code wins, then the higher reason).
  virtual void setRetCode(ZelDataVector::Word code, ZelDataVector::RetCodeReason reason, const char *operation,
                          const char *text) = 0;
  // Runs the global procedure with only the resource selected (none: nothing selected).
  virtual void runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) = 0;
  // The input vector of the running work item, whose writer takes the reply; none outside one.
  virtual ZelDataVector::InpMsg *getWorkItemInpMsg() const { return nullptr; }
  // Whether a global procedure runs, whose operands carry interned handles.
  virtual bool isRunningGlobal() const { return false; }
  // Where agent proxies leave the vectors they harvest; none discards them.
  virtual ZelAgentProxyOutMsgs *getAgentProxyOutMsgs() { return nullptr; }
};
