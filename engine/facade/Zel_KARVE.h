#pragma once
// The engine facade: the one object through which the daemon's engine bridge drives the
// automation engine. It owns the order queue, the per-request memory part, one updater
// interpreter with its context, and the engine lock. The bridge calls, on one thread that
// holds the lock: ObtainLock, Zel_Ins_Start_Workitem, any entry points and queries,
// Zel_Ins_End_Workitem, then drains agentQueue() and calls ReleaseLock; or ObtainLock,
// executeWorkitem, drain, ReleaseLock.
//
// Each Zel_Ins_* entry point (and defineSoftwareAgent) runs its instruction on the context
// and returns the worst return code it produced (0, 2, 4, 8, 12), clearing code and reason,
// so one failing call does not colour the next. Texts are the caller's and used only during
// the call.
#include <cstdint>

#include "engine/facade/ZelEngineLock.h"
#include "engine/facade/ZelFacadeContext.h"
#include "engine/facade/ZelKeptTexts.h"
#include "engine/facade/ZelKarveTypes.h"
#include "engine/facade/ZelStructureApplier.h"
#include "engine/foundation/ZelPart.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/language/InpMsg.h"
#include "engine/model/AgentOrder.h"
#include "engine/model/ZelStructure.h"

class ZelFacadeCall;

// Sets up the process-wide engine before any member of the facade exists and tears it down
// after the last one is gone: the p-code machine, the administration structure, the engine
// structure with the group types (its dictionary tracking usage) and the binder of the
// evaluation loop.
class Zel_KARVE_Base {
 public:
  Zel_KARVE_Base();
  ~Zel_KARVE_Base();
  Zel_KARVE_Base(const Zel_KARVE_Base &) = delete;
  Zel_KARVE_Base &operator=(const Zel_KARVE_Base &) = delete;
};

class Zel_KARVE : public Zel_KARVE_Base {
 public:
  using ResourceCallback = int (*)(ZelResource *resource, void *data);
  using HistoryMsgCallback = ZelStructure::HistoryMsgCallback;

  // Throws the text "PThreads error" when the lock cannot be made.
  Zel_KARVE();
  ~Zel_KARVE();
  Zel_KARVE(const Zel_KARVE &) = delete;
  Zel_KARVE &operator=(const Zel_KARVE &) = delete;

  int Zel_Ins_Footprint(const char *footprint);
  int Zel_Ins_Update_Configuration(const char *cfg_name, long mode);
  int Zel_Ins_Complete_Configuration();
  int Zel_Ins_Delete_Configuration(const char *cfg_name);
  int Zel_Ins_Set_Cluster_Name(const char *cluster_name);
  int Zel_Ins_Create_Group(const char *grp_type, const char *grp_name);
  int Zel_Ins_Create_Resource(const char *res_name);
  int Zel_Ins_Delete_Resource();
  int Zel_Ins_Add_Relationship(const char *rel_name, const char *supp_res_name);
  int Zel_Ins_Remove_Relationship(const char *rel_name, const char *supp_res_name, int subrels);
  int Zel_Ins_Add_Group_Member(const char *member_name);
  int Zel_Ins_Link_To_Agent(const Zel_String_Array *roles);
  int Zel_Ins_Link_To_Trigger(const Zel_String_Array *triggers);
  int Zel_Ins_Clear_Resource_Selection();
  int Zel_Ins_Add_By_Name(const Zel_String_Array *res_names);
  int Zel_Ins_Add_By_Relationship(long fIncludingSubRels, long nDepth, const Zel_RelSpec_Array *rels);
  int Zel_Ins_Filter_By_Variable_Values(const Zel_Num_Variable_Array *filter);
  int Zel_Ins_Add_Request(const char *type, const char *origin, const char *description, long action, long priority,
                          long modifiers, long timeout_date, long timeout_time, const Zel_Variable_Array *request_parms);
  int Zel_Ins_Remove_Request(const char *request_id, const char *request_source);
  int Zel_Ins_Evaluate();
  int defineSoftwareAgent(const char *agent_name);
  int Zel_Ins_Clear_Agent_Selection();
  int Zel_Ins_Select_Agent(const char *agent_name);
  int Zel_Ins_Start_Workitem();
  // Ends a work item: the final evaluation, the event vectors to the publisher, and, when
  // `response` is given and the work item has an output message, the reply in a buffer of
  // new[] that the caller frees (its size in `rsp_length`); otherwise both are untouched.
  int Zel_Ins_End_Workitem(char **response, unsigned *rsp_length, ZelDataVector::InpMsg *inpMsg = nullptr);
  // Runs the procedure "MAIN" of the vector (changed in place) and ends the work item.
  int executeWorkitem(char *buf, unsigned length, char **response, unsigned *rsp_length);

  ZelResource *findResource(const char *res_name) const;
  // A variable of the resource written as ZelResource::setVar writes it, for the caller's
  // fixed names: the name is kept interned by the facade; with setFixedVariable the text is
  // too, for a value of a fixed set.
  void setVariable(ZelResource &resource, const char *name, long number, const char *text);
  void setFixedVariable(ZelResource &resource, const char *name, long number, const char *text);
  int forEachSelectedResource(ResourceCallback callback, void *data) const;
  int forEachGlobalHistoryMsg(HistoryMsgCallback callback, void *data) const;
  int Zel_Debug_Dump_Selection();

  // 0: held by the caller; 4: NOWAIT and another thread holds it.
  int ObtainLock(int wait) { return iv_lock.obtain(wait); }
  int ReleaseLock() { return iv_lock.release(); }

  AgentQueue &agentQueue() { return iv_agentQueue; }
  ZelPart::Request &requestPart() { return iv_requestPart; }

 private:
  // The context's worst code since the last clear, cleared with its reason.
  int result();
  // Runs one instruction made of the caller's texts.
  template <class Fill>
  void runInstruction(ZelDataVector::Word opcode, Fill fill);

  AgentQueue iv_agentQueue;
  ZelPart::Request iv_requestPart;
  ZelUpdaterInterpreter iv_interpreter;
  ZelFacadeContext iv_context;
  ZelStructureApplier iv_applier{iv_interpreter};  // the configuration manager's structure parts
  ZelEngineLock iv_lock;
  ZelKeptTexts iv_keptTexts{ZelStructure::current->dictionary()};  // given back before the structure goes
};
