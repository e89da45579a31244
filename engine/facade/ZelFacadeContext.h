#pragma once
// The facade's updater context: the model's view of it also gives the work item's input
// vector (which takes the reply), whether a global procedure runs, and the holder of the
// event and message vectors that agent proxies harvest.
#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/model/ZelAgentProxyOutMsgs.h"

class ZelFacadeContext : public ZelUpdaterInterpreter::Context {
 public:
  using ZelUpdaterInterpreter::Context::Context;

  ZelDataVector::InpMsg *getWorkItemInpMsg() const override { return getInpMsg(); }
  bool isRunningGlobal() const override { return isRunningGlobalProcedure(); }
  ZelAgentProxyOutMsgs *getAgentProxyOutMsgs() override { return &iv_proxyOutMsgs; }

  // Events of both kinds of out-message go to the publisher; all are deleted.
  void sendOutMsgs() {
    sendAgentProxyOutMsgs();
    iv_proxyOutMsgs.sendAgentProxyOutMsgs();
  }
  // The updater's reset, and the harvested vectors left are deleted.
  void resetWorkItem() {
    reset();
    iv_proxyOutMsgs.cleanupAgentProxyOutMsgs();
    setRunningLocalProcedure();
  }

 private:
  ZelAgentProxyOutMsgs iv_proxyOutMsgs;
};
