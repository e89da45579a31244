#pragma once
// A work item's context for the harvesting tests: its input vector takes the reply, its
// holder the event and message vectors that agent proxies harvest.
#include "engine/language/InpMsg.h"
#include "engine/model/ZelAgentProxyOutMsgs.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/testing/TestBridge.h"

class WorkItemContext : public TestContext {
 public:
  explicit WorkItemContext(ZelStructure &structure) : inpMsg(nullptr, &structure.dictionary(), nullptr) {}
  ZelDataVector::InpMsg *getWorkItemInpMsg() const override { return const_cast<ZelDataVector::InpMsg *>(&inpMsg); }
  ZelAgentProxyOutMsgs *getAgentProxyOutMsgs() override { return &outMsgs; }

  ZelDataVector::InpMsg inpMsg;
  ZelAgentProxyOutMsgs outMsgs;
};
