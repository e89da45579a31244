#pragma once
// The run-time context of the updater interpreter: the query context (selections, reports)
// with the outgoing messages that agent proxies produce during the current work item.
//
// Entry for the engine facade and the configuration manager: make one interpreter and one
// context, set the context's input vector (setInpMsg) and run the vector's procedure with
// runMainProcedure; at the end of the work item call sendAgentProxyOutMsgs and reset.
// runMain does the first two for the procedure "MAIN" of a reader.
#include <string>
#include <vector>

#include "engine/interpreters/ZelQueryContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelAgentProxyOutMsgs.h"

class ZelUpdaterInterpreter::Context : public ZelQueryInterpreter::Context {
 public:
  static constexpr const char *cv_szMainProcedureId = "MAIN";

  explicit Context(ZelUpdaterInterpreter *interpreter);
  // Deletes the messages still in the list.
  ~Context() override;

  // The query context's reset, then the messages left are deleted.
  void reset();

  // Runs the procedure with this context as the structure's current context; procedures it
  // runs in turn, the evaluation's included, share the bounds of the run (nesting and
  // steps).
  void runMainProcedure(ZelPCode::Procedure &procedure);
  // Runs the procedure "MAIN" of the reader on this context, the reader becoming the
  // context's input vector; false when the reader has no such procedure.
  bool runMain(ZelDataVector::InpMsg &reader);
  // The evaluation at the end of a work item runs the actions of timers, triggers and
  // correlations outside any procedure: those runs share the step limit with the last
  // procedure run on its own (by runMainProcedure) or, before any, with every run since the
  // reset, so that actions that keep queuing each other cannot hold the engine.
  void runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) override;

  // The vectors that agent proxies harvest during the work item; they enter and leave the
  // list themselves.
  ZelAgentProxyOutMsgs *getAgentProxyOutMsgs() override { return &iv_collForAgentProxyOutMsgs; }
  void cleanupAgentProxyOutMsgs() { iv_collForAgentProxyOutMsgs.cleanupAgentProxyOutMsgs(); }
  // Hands every event vector with data to the bridge's publisher, then deletes every vector.
  void sendAgentProxyOutMsgs() { iv_collForAgentProxyOutMsgs.sendAgentProxyOutMsgs(); }

  // Workers of the structure definition instructions over the selections.
  // Makes the new resource the only selected resource and, when it is one, the agent it is
  // the only selected agent.
  void selectOnly(ZelResource *resource, bool asAgent);
  // Deletes the selected resources, taking agents out of the agent selection too.
  void destroySelectedResources();
  // Builds a correlation's operator expression from the array; 0xFFFFFFFF closes the
  // current compound operator.
  void addOperator(ZelTrigger::Correlation &correlation, ArrayOfOperators operators) const;
  // Visits each selected resource; false from the visit ends the walk. The walk goes over a
  // copy of the selection, which the visits may change; a global procedure runs with its one
  // resource selected, which is visited without a copy.
  template <class Visit>
  void forEachSelected(Visit visit) {
    if (getNumberOfSelectedResources() == 1) {
      ResourceSet::Cursor cursor(getResourceSelection());
      cursor.setToFirst();
      visit(*static_cast<ZelResource *>(cursor.element()));
      return;
    }
    for (ZelResource *resource : getSelectedResources())
      if (!visit(*resource)) return;
  }

  // The footprint is kept as a copy, so that it outlives the text it came from.
  void setFootprintCopy(const char *text);

 private:
  ZelAgentProxyOutMsgs iv_collForAgentProxyOutMsgs;
  std::string iv_strFootprint;
  bool iv_fStepLimitReported = false;
  // The execution step at which the last procedure run on its own began.
  Word iv_uRunStartStep = 0;
};

inline ZelUpdaterInterpreter::Context &ZelUpdaterInterpreter::updaterContext(ZelPCode::Interpreter::Context &context) {
  return static_cast<Context &>(context);
}

inline bool ZelUpdaterInterpreter::checkResourcesSelected(ZelPCode::Interpreter::Context &context,
                                                          ZelDataVector::RetCode code) {
  if (!updaterContext(context).isResourceSelectionEmpty()) return true;
  context.setRetCode(code, ZelDataVector::rsnNoResourcesSelected);
  return false;
}
