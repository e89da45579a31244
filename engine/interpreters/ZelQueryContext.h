#pragma once
// The run-time context of the query interpreter: the p-code context with a selection of
// resources and a selection of agents. The selections last from instruction to instruction
// and across the procedures run on the context, until reset. Both are per-thread sets of the
// current Request part, which must be current while the context lives.
//
// It is also the model's view of the running context (ZelModelContext): the structure runs
// global procedures on it, each with its one resource selected.
#include <cstdint>
#include <vector>

#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/interpreters/ZelPatternCache.h"
#include "engine/interpreters/ZelQueryInterpreter.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/TableScope.h"
#include "engine/model/ZelAgent.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelWorkItemHistory.h"

class ZelQueryInterpreter::Context : public ZelPCode::Interpreter::Context, public ZelModelContext {
 public:
  using ResourceSet = ZelResource::HNS::ResultSet;
  using AgentSet = ZelThrdPoolPtrSet<ZelAgent *, ZelPart::Request, 64, 32, 128, 64>;
  using RetCode = ZelDataVector::RetCode;
  using RetCodeReason = ZelDataVector::RetCodeReason;
  using ResourceCallback = int (*)(ZelResource *resource, void *data);

  // Branch conditions on the selections.
  enum SelectionCondition : Word {
    bcNoResourcesSelected = 1,
    bcSomeResourcesSelected = 2,
    bcNoAgentsSelected = 3,
    bcSomeAgentsSelected = 4
  };

  explicit Context(ZelQueryInterpreter *interpreter);
  ~Context() override;

  // The base reset, then both selections emptied.
  void reset();

  // The resource selection, in selection order (by identity).
  void addToResourceSelection(ZelResource *resource);
  bool removeFromResourceSelection(ZelResource *resource);
  void clearResourceSelection() { iv_collOfResources.removeAll(); }
  // Makes the resource the only one selected, none when it is null.
  void selectOnlyResource(ZelResource *resource);
  bool isResourceSelectionEmpty() const { return iv_collOfResources.isEmpty(); }
  unsigned getNumberOfSelectedResources() const { return iv_collOfResources.numberOfElements(); }
  bool isResourceSelected(ZelResource *resource) const;
  // A copy of the selection, for work that changes the selection or the resources.
  std::vector<ZelResource *> getSelectedResources() const;
  const ResourceSet &getResourceSelection() const { return iv_collOfResources; }
  // The agent selection.
  void addToAgentSelection(ZelAgent *agent);
  bool removeFromAgentSelection(ZelAgent *agent);
  void clearAgentSelection() { iv_collOfAgents.removeAll(); }
  bool isAgentSelectionEmpty() const { return iv_collOfAgents.isEmpty(); }
  unsigned getNumberOfSelectedAgents() const { return iv_collOfAgents.numberOfElements(); }
  const AgentSet &getAgentSelection() const { return iv_collOfAgents; }

  // The agent that a resource is, or none.
  static ZelAgent *agentOf(ZelResource *resource);

  // Adds the resources whose names match the name (a path that may hold wildcards) to the
  // selection, or takes them out; the number of resources added or removed.
  unsigned selectResourcesByName(String name, bool add);
  // Each selected agent adds (or takes out) its resources linked under the role, every role
  // when none; the number of links visited.
  unsigned selectResourcesByRole(ZelAgent::Role *role, bool add);
  // For each spec, the partners of the resources selected beforehand; `brokenLinks` counts
  // the broken links met.
  unsigned selectResourcesByRelationship(bool add, ArrayOfRelSpecs relationships, bool withSubRels, bool onlyChildren,
                                         unsigned &brokenLinks);
  // Selects the agents among the selected resources instead of the agents selected before;
  // the number found.
  unsigned selectAsAgent();

  // The filters: the selection keeps the resources that match at least one element; the
  // number left.
  unsigned filterResourcesByResourceName(ArrayOfStrings patterns);
  unsigned filterResourcesByNumVariable(ArrayOfNumVars variables);
  unsigned filterResourcesByTxtVariable(ArrayOfTxtVars variables);
  unsigned filterResourcesByVariable(ArrayOfVars variables);
  unsigned filterResourcesByResourceNature(ArrayOfStrings natures);

  // Query tables: queryData fills a table by its scope (an unknown scope is an error);
  // queryHistory with `mode` 1 the selected resources' histories, 2 the histories of no
  // resource, else all.
  void queryData(ZelDataVector::OutMsg::Table &table);
  void queryHistory(ZelDataVector::OutMsg::Table &table, Word historyNumber, Word beginDate, Word beginTime,
                    Word endDate, Word endTime, Word mode);

  // Calls the callback with each selected resource in selection order; false as soon as a
  // callback returns 0.
  bool forEachSelectedResource(ResourceCallback callback, void *data) const;
  void traceDumpSelectedResource();

  // Names in operands: the interned handle while a global procedure runs, else the text
  // looked up in the structure's dictionary (none when it holds no such text).
  ZelImmStr::Handle *lookupHandle(String name) const;
  // The same, interning the text, so that the handle exists from now on.
  ZelImmStr intern(String name) const;
  // A variable's name handle, without interning.
  ZelImmStr::Handle *variableHandle(String name) const;
  ZelResource *locateResource(String name) const;
  ZelAgent::Role *locateRole(String name) const;
  ZelResource::Trigger *locateTrigger(String name) const;
  // The operand's text, "" for the null string.
  const char *textOf(String name) const;

  ZelPatternCache &patterns() { return iv_patterns; }

  bool isBranchConditionSupported(Word condition) const override;
  bool checkBranchCondition(Word condition) const override;

  // The model's view.
  using ZelPCode::Interpreter::Context::setRetCode;
  ZelTime::Stamp getStartTime() const override { return ZelPCode::Interpreter::Context::getStartTime(); }
  const char *getFootprint() const override { return ZelPCode::Interpreter::Context::getFootprint(); }
  IString *getTraceHandler() override { return ZelPCode::Interpreter::Context::getTraceHandler(); }
  void setRetCode(Word code, RetCodeReason reason, const char *operation, const char *text) override;
  void runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) override;
  ZelDataVector::InpMsg *getWorkItemInpMsg() const override { return getInpMsg(); }
  bool isRunningGlobal() const override { return isRunningGlobalProcedure(); }

 private:
  // Keeps the selected resources for which `matches` holds for at least one of `count`
  // elements.
  template <class Match>
  unsigned filterResources(Word count, Match matches);
  // The structure's history query; warns when it finds no history.
  void queryHistory(ZelDataVector::OutMsg::Table &table, const ZelWorkItemHistory::Filter &filter, Word historyNumber,
                    Word beginDate, Word beginTime, Word endDate, Word endTime);
  void queryPerAgent(ZelDataVector::OutMsg::Table &table, ZelDataVector::TableScopeId scope);
  // The number test of a filter element: the value shares a bit with the number, or both
  // are 0.
  static bool matchesNumber(std::uint32_t value, std::uint32_t number);

  ResourceSet iv_collOfResources;
  AgentSet iv_collOfAgents;
  ZelPatternCache iv_patterns;
};
