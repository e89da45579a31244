/*
 * Carries out the C-style calls of the engine on one updater context that lives as long as the
 * facade. Calls with operands are mostly built and run as one-instruction procedures through
 * runInstruction(), while those without operands go straight to the interpreter. The resource
 * selection stays in the context, so later calls act on what earlier ones selected.
 * Zel_Ins_End_Workitem() closes a series of such calls, and executeWorkitem() runs a whole vector
 * and then ends through the same method.
 */
#include "engine/facade/Zel_KARVE.h"

#include <atomic>

#include "engine/config/ZelAdmStructure.h"
#include "engine/facade/ZelBinderEngine.h"
#include "engine/facade/ZelFacadeCall.h"
#include "engine/groups/ZelResourceGroup.h"
#include "engine/language/Instruction.h"
#include "engine/language/PCode.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/RetCodeReason.h"
#include "engine/model/ZelBridgeCallbacks.h"
#include "engine/model/ZelGlobalProcedure.h"

using ZelDataVector::Word;
using namespace ZelPCode;

namespace {

constexpr const char *cv_szBinaryWorkItemId = "BIN-WORKITEM";

Word word(long value) { return static_cast<Word>(value); }

// The p-code's trace lines go to the daemon's engine trace.
void traceToBridge(const char *line) { tolva_daemon_karve_trace(nullptr, line); }

// The engine's structures are process-wide: one facade at a time.
std::atomic<bool> gv_fFacadeAlive{false};

}  // namespace

// Must run before Zel_KARVE's constructor, which already uses ZelAdmStructure::current and
// ZelStructure::current.
Zel_KARVE_Base::Zel_KARVE_Base() {
  // exchange() sets the flag and returns its old value in one step, so of two threads that get
  // here together just one sees false and goes on.
  if (gv_fFacadeAlive.exchange(true)) throw "Zel_KARVE already exists";
  ZelPCode::Interpreter::Context::setTraceWriter(&traceToBridge);
  setupExecutive();
  setupPreprocessor();
  setupDumper();
  ZelAdmStructure::createInstance();
  ZelResourceGroup::Factory::installGroupTypes();
  ZelStructure::createInstance();
  ZelStructure::current->dictionary().enableUsageTracking(true);
  ZelStructureQueues::cv_pfnBinder = &ZelBinderEngine::bindResources;
}

Zel_KARVE_Base::~Zel_KARVE_Base() {
  ZelStructureQueues::cv_pfnBinder = nullptr;
  ZelStructure::cv_pfnRegisterGroupTypes = nullptr;
  cleanupDumper();
  cleanupPreprocessor();
  cleanupExecutive();
  ZelPCode::Interpreter::Context::setTraceWriter(nullptr);
  // Cleared last, so that no new facade can start its setup while this one is still cleaning up.
  gv_fFacadeAlive = false;
}

Zel_KARVE::Zel_KARVE() : iv_context(&iv_interpreter) {
  iv_context.setRunningLocalProcedure();
  // The configuration manager and the agent queue pointer now refer to members of this object, so
  // the destructor has to withdraw both.
  ZelAdmStructure::current->getConfigManager()->setStructureApplier(&iv_applier);
  gv_pAgentQueue = &iv_agentQueue;
  ZelStructure::current->setClusterName("TOLVA");
}

// First withdraws the pointers to its own members, then empties the context and the kept texts,
// and only then destroys the structures these still refer to.
Zel_KARVE::~Zel_KARVE() {
  ZelAdmStructure::current->getConfigManager()->setStructureApplier(nullptr);
  gv_pAgentQueue = nullptr;
  gv_pAgentOrder = nullptr;
  iv_context.resetWorkItem();
  // The member's own destructor would release the texts too, but it runs after this body, when the
  // structures are already gone.
  iv_keptTexts.release();
  ZelStructure::destroyInstance();
  ZelAdmStructure::destroyInstance();
}

// Takes the return code from the context and resets it, so each call reports on its own work and
// not on that of the call before.
int Zel_KARVE::result() { return static_cast<int>(iv_context.resetRetCode()); }

// `fill` adds the texts and operands, then the instruction runs. Each call has its own dictionary,
// so a word from text() is valid only within the same `fill`.
template <class Fill>
void Zel_KARVE::runInstruction(Word opcode, Fill fill) {
  ZelFacadeCall call(iv_context, iv_requestPart);
  fill(call);
  call.run(opcode);
}

int Zel_KARVE::Zel_Ins_Footprint(const char *footprint) {
  iv_interpreter.footprint(iv_context, footprint);
  return result();
}

int Zel_KARVE::Zel_Ins_Update_Configuration(const char *cfg_name, long mode) {
  // The operands go in the instruction's order, mode before source, which is the reverse of the
  // parameters.
  runInstruction(instUpdateConfiguration, [&](ZelFacadeCall &call) {
    const Word source = call.text(cfg_name);
    call.operands().word(word(mode)).word(source);
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Complete_Configuration() {
  iv_interpreter.completeConfiguration(iv_context);
  return result();
}

int Zel_KARVE::Zel_Ins_Delete_Configuration(const char *cfg_name) {
  runInstruction(instDeleteConfiguration, [&](ZelFacadeCall &call) { call.operands().word(call.text(cfg_name)); });
  return result();
}

int Zel_KARVE::Zel_Ins_Set_Cluster_Name(const char *cluster_name) {
  runInstruction(instSetClusterName, [&](ZelFacadeCall &call) { call.operands().word(call.text(cluster_name)); });
  return result();
}

int Zel_KARVE::Zel_Ins_Create_Group(const char *grp_type, const char *grp_name) {
  // The texts are added in statements of their own, so their order in the dictionary is plain and
  // does not hang on how a chained expression is evaluated.
  runInstruction(instCreateGroup, [&](ZelFacadeCall &call) {
    const Word type = call.text(grp_type);
    const Word name = call.text(grp_name);
    call.operands().word(type).word(name);
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Create_Resource(const char *res_name) {
  runInstruction(instCreateResource, [&](ZelFacadeCall &call) { call.operands().word(call.text(res_name)); });
  return result();
}

int Zel_KARVE::Zel_Ins_Delete_Resource() {
  iv_interpreter.destroyResource(iv_context);
  return result();
}

int Zel_KARVE::Zel_Ins_Add_Relationship(const char *rel_name, const char *supp_res_name) {
  runInstruction(instAddRelationship, [&](ZelFacadeCall &call) {
    const Word relationship = call.text(rel_name);
    const Word supporting = call.text(supp_res_name);
    call.operands().word(relationship).word(supporting);
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Remove_Relationship(const char *rel_name, const char *supp_res_name, int subrels) {
  runInstruction(instRemoveRelationship, [&](ZelFacadeCall &call) {
    const Word relationship = call.text(rel_name);
    const Word supporting = call.text(supp_res_name);
    // Any nonzero `subrels` becomes 1, so 5 and 1 give the same operand.
    call.operands().word(relationship).word(supporting).word(subrels != 0 ? 1 : 0);
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Add_Group_Member(const char *member_name) {
  // The leading 1 is the number of names that follow; the instruction takes a list and gets one
  // name here.
  runInstruction(instAddGroupMember, [&](ZelFacadeCall &call) { call.operands().word(1).word(call.text(member_name)); });
  return result();
}

// One instruction per name of the array, each with that one name; the codes accumulate.
int Zel_KARVE::Zel_Ins_Link_To_Agent(const Zel_String_Array *roles) {
  // A null array or a count of 0 runs nothing. The loop does not look at the codes, so a role that
  // fails does not keep the later ones from being linked.
  for (Zel_Int i = 0; roles != nullptr && i < roles->number; ++i)
    runInstruction(instLinkToAgent, [&](ZelFacadeCall &call) { call.operands().word(1).word(call.text(roles->values[i])); });
  return result();
}

int Zel_KARVE::Zel_Ins_Link_To_Trigger(const Zel_String_Array *triggers) {
  for (Zel_Int i = 0; triggers != nullptr && i < triggers->number; ++i)
    runInstruction(instLinkToTrigger,
                   [&](ZelFacadeCall &call) { call.operands().word(1).word(call.text(triggers->values[i])); });
  return result();
}

int Zel_KARVE::Zel_Ins_Clear_Resource_Selection() {
  iv_interpreter.clearResourceSelection(iv_context);
  return result();
}

int Zel_KARVE::Zel_Ins_Add_By_Name(const Zel_String_Array *res_names) {
  for (Zel_Int i = 0; res_names != nullptr && i < res_names->number; ++i)
    runInstruction(instAddByName, [&](ZelFacadeCall &call) { call.operands().word(1).word(call.text(res_names->values[i])); });
  return result();
}

int Zel_KARVE::Zel_Ins_Add_By_Relationship(long fIncludingSubRels, long nDepth, const Zel_RelSpec_Array *rels) {
  // Each relationship is an instruction of its own with the same flag and depth; the 1 counts the
  // name and direction pair that follows.
  for (Zel_Int i = 0; rels != nullptr && i < rels->number; ++i)
    runInstruction(instAddByRelationship, [&](ZelFacadeCall &call) {
      const Word name = call.text(rels->rel_specs[i].name);
      call.operands().word(word(fIncludingSubRels)).word(word(nDepth)).word(1).word(name).word(word(rels->rel_specs[i].int_dir));
    });
  return result();
}

int Zel_KARVE::Zel_Ins_Filter_By_Variable_Values(const Zel_Num_Variable_Array *filter) {
  // The filters run one after the other, each on the selection as the one before left it.
  for (Zel_Int i = 0; filter != nullptr && i < filter->number; ++i)
    runInstruction(instFilterByNumVariable, [&](ZelFacadeCall &call) {
      const Word name = call.text(filter->values[i].name);
      call.operands().word(1).word(name).word(word(filter->values[i].int_value));
    });
  return result();
}

// The table form of the instruction with no expiration and no time reference; every request
// variable of the array goes with each request, in array order. The description is not used.
int Zel_KARVE::Zel_Ins_Add_Request(const char *type, const char *origin, const char *, long action, long priority,
                                   long modifiers, long timeout_date, long timeout_time,
                                   const Zel_Variable_Array *request_parms) {
  runInstruction(instAddRequest, [&](ZelFacadeCall &call) {
    const Word id = call.text(type);
    const Word source = call.text(origin);
    auto &operands = call.operands();
    operands.word(id).word(source).word(word(action)).word(word(priority)).word(word(modifiers));
    operands.word(word(timeout_date)).word(word(timeout_time)).word(0).word(0).word(0);
    // Eleven words come before the variables, this count being the last, and each variable adds
    // three: two variables make 17 operands. A null array counts as 0 variables.
    const Zel_Int count = request_parms != nullptr ? request_parms->number : 0;
    operands.word(word(count));
    for (Zel_Int i = 0; i < count; ++i) {
      const Zel_Variable &variable = request_parms->values[i];
      const Word name = call.text(variable.name);
      // Number and text are both passed for every variable; a variable without a text gets 0, the
      // null string.
      const Word text = call.text(variable.str_value);
      operands.word(name).word(word(variable.int_value)).word(text);
    }
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Remove_Request(const char *request_id, const char *request_source) {
  runInstruction(instRemoveRequest, [&](ZelFacadeCall &call) {
    const Word id = call.text(request_id);
    const Word source = call.text(request_source);
    call.operands().word(id).word(source);
  });
  return result();
}

int Zel_KARVE::Zel_Ins_Evaluate() {
  iv_interpreter.evaluate(iv_context);
  // ZelFacadeCall::run() does this after each instruction; the evaluation is called directly here,
  // so it has to be done by hand.
  iv_context.setRunningLocalProcedure();
  return result();
}

int Zel_KARVE::defineSoftwareAgent(const char *agent_name) {
  runInstruction(instCreateAgent, [&](ZelFacadeCall &call) { call.operands().word(call.text(agent_name)); });
  return result();
}

int Zel_KARVE::Zel_Ins_Clear_Agent_Selection() {
  iv_interpreter.clearAgentSelection(iv_context);
  return result();
}

int Zel_KARVE::Zel_Ins_Select_Agent(const char *agent_name) {
  runInstruction(instSelectAgentByName, [&](ZelFacadeCall &call) { call.operands().word(call.text(agent_name)); });
  return result();
}

// Nothing has to be opened: Zel_Ins_End_Workitem() and executeWorkitem() leave the context reset
// for the next work item.
int Zel_KARVE::Zel_Ins_Start_Workitem() { return 0; }

// Evaluates the structure, sends the events, writes the reply if one is wanted and resets the
// context. `inpMsg` is the vector that executeWorkitem() has run; it is null when the work item
// was made of single calls.
int Zel_KARVE::Zel_Ins_End_Workitem(char **response, unsigned *rsp_length, ZelDataVector::InpMsg *inpMsg) {
  ZelDataVector::InpMsg empty(&iv_requestPart, &ZelStructure::current->dictionary(),
                              ZelGlobalProcedure::Factory::cv_pProcedureFactory);
  ZelDataVector::InpMsg *workItem = inpMsg;
  if (workItem == nullptr) {
    // Single calls leave no input message in the context, as each takes its own reader away again.
    // The empty one gives the evaluation a place for its reply.
    iv_context.setInpMsg(&empty);
    workItem = &empty;
  }
  ZelStructure::current->evaluate(&iv_context, 1);
  iv_context.sendOutMsgs();
  // Taken after the evaluation, so that its reports are included, and before resetWorkItem(). The
  // same code goes into the reply and back to the caller.
  const Word rc = iv_context.getRetCode();
  // Without `response` no reply is written out. Without an out-message `*response` and
  // `*rsp_length` stay as the caller set them.
  if (response != nullptr)
    if (ZelDataVector::OutMsg *reply = workItem->getOutMsg(true)) {
      if (inpMsg != nullptr) reply->makeDump(&iv_context);
      // Measured after makeDump(), so that anything the dump adds to the reply fits into the
      // buffer.
      const std::size_t size = reply->getExternalizedSize();
      // The buffer passes to the caller, who has to free it with delete[].
      auto *buffer = new char[size];
      reply->externalize(reinterpret_cast<unsigned char *>(buffer), rc, iv_context.getRetCodeReason());
      *response = buffer;
      if (rsp_length != nullptr) *rsp_length = static_cast<unsigned>(size);
    }
  iv_context.resetWorkItem();
  return static_cast<int>(rc);
}

int Zel_KARVE::executeWorkitem(char *buf, unsigned length, char **response, unsigned *rsp_length) {
  auto workItem = std::make_unique<ZelDataVector::InpMsg>(&iv_requestPart, &ZelStructure::current->dictionary(),
                                                          ZelGlobalProcedure::Factory::cv_pProcedureFactory);
  workItem->setListing(nullptr);
  iv_context.setInpMsg(workItem.get());
  // A vector that fails preprocessing is not run, but the work item still ends in the normal way,
  // so the caller gets a reply and a return code.
  if (workItem->preprocess(&iv_context, reinterpret_cast<unsigned char *>(buf), length, cv_szBinaryWorkItemId)) {
    // A vector without a main procedure is an error of the work item; it is recorded in the
    // context, and the evaluation still follows.
    if (!iv_context.runMain(*workItem))
      iv_context.setRetCode(ZelDataVector::rcWorkItemError,
                            ZelDataVector::externalReasonCode(ZelDataVector::rsnProcedureNotFound));
    iv_context.setRunningLocalProcedure();
  }
  // `workItem` keeps ownership during this call, so the reader lives until the reply has been
  // written and the context reset.
  return Zel_Ins_End_Workitem(response, rsp_length, workItem.get());
}

ZelResource *Zel_KARVE::findResource(const char *res_name) const {
  if (res_name == nullptr) return nullptr;
  // A resource's id is its whole path, interned: the name's handle finds it without the
  // path being built again, and a name never interned names no resource.
  return ZelStructure::current->locateResource(ZelResource::HNS::dictionary().locateHandle(res_name));
}

// For values that vary: only the name is kept, while the text is passed on as it is. Keeping
// changing texts would use up the slots, which are not freed before release().
void Zel_KARVE::setVariable(ZelResource &resource, const char *name, long number, const char *text) {
  ZelImmStr spare;
  resource.setVariable(iv_keptTexts.intern(name, spare), static_cast<std::uint32_t>(number), text, nullptr);
}

void Zel_KARVE::setFixedVariable(ZelResource &resource, const char *name, long number, const char *text) {
  // The spares hold texts that found no slot, and must live until setVariable() has returned
  // because the handles passed to it may be theirs.
  ZelImmStr spareName, spareText;
  ZelImmStr::Handle *kept = iv_keptTexts.intern(name, spareName);
  resource.setVariable(kept, static_cast<std::uint32_t>(number), iv_keptTexts.intern(text, spareText), nullptr);
}

int Zel_KARVE::forEachSelectedResource(ResourceCallback callback, void *data) const {
  return iv_context.forEachSelectedResource(callback, data) ? 1 : 0;
}

int Zel_KARVE::forEachGlobalHistoryMsg(HistoryMsgCallback callback, void *data) const {
  return ZelStructure::current->forEachResourceHistoryMsg(nullptr, callback, data);
}

// The 0 is fixed and the context's return code is left alone, so a dump between two calls does not
// disturb their results.
int Zel_KARVE::Zel_Debug_Dump_Selection() {
  iv_context.traceDumpSelectedResource();
  return 0;
}
