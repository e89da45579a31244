// The query tables of the query context: the dispatch by table scope and the tables that
// the relationship, history and trigger query instructions fill.
#include <string>

#include "engine/config/ZelAdmStructure.h"
#include "engine/groups/ZelResourceGroup.h"
#include "engine/interpreters/ZelQueryContext.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

namespace {

using ZelDataVector::Word;
using Table = ZelDataVector::OutMsg::Table;
using namespace ZelDataVector;

using ResourceQuery = void (*)(ZelResource &resource, Table &table);
using StructureQuery = void (*)(ZelStructure &structure, Table &table);

// A scope whose rows each selected resource writes; the qualified writer serves tables with
// qualified columns. Scopes without writers are known and checked, and get their rows from
// the resource queries that come with them.
struct ResourceScope {
  // Scope number that a table carries; findScope compares it as a whole, high bit included.
  Word uScopeId;
  // The engine's own name for the scope, which checkColumns takes to know the expected columns.
  TableScopeId nId;
  ResourceQuery plain;
  // Null when the scope has no qualified writer; queryData then uses the plain one, even for a
  // table with qualified columns.
  ResourceQuery qualified;
};

// Each lambda captures nothing, so it converts to the plain function pointer of the row. The
// numbers need not be contiguous (no row has 0x8000000A), and no number may occur twice, as the
// search stops at the first match.
const ResourceScope cv_resourceScopes[] = {
    {0x80000001, tsResourceVariables, [](ZelResource &r, Table &t) { r.queryVariables(t); },
     [](ZelResource &r, Table &t) { r.queryQualifiedVariables(t); }},
    {0x80000002, tsResourceRelationships, [](ZelResource &r, Table &t) { r.queryRelationships(t); }, nullptr},
    {0x80000003, tsResourceConditions, [](ZelResource &r, Table &t) { r.queryConditions(t); }, nullptr},
    {0x80000004, tsResourceDependencies, [](ZelResource &r, Table &t) { r.queryDependencies(t); }, nullptr},
    {0x80000005, tsResourceVotes, [](ZelResource &r, Table &t) { r.queryVotes(t); }, nullptr},
    {0x80000006, tsResourceVoteDetails, [](ZelResource &r, Table &t) { r.queryVoteDetails(t); },
     [](ZelResource &r, Table &t) { r.queryQualifiedVoteDetails(t); }},
    {0x80000007, tsResourceRequests, [](ZelResource &r, Table &t) { r.queryRequests(t); },
     [](ZelResource &r, Table &t) { r.queryQualifiedRequests(t); }},
    {0x80000008, tsResourceAgents, [](ZelResource &r, Table &t) { r.queryAgents(t); }, nullptr},
    {0x80000009, tsResourceTriggers, [](ZelResource &r, Table &t) { r.queryTriggers(t); }, nullptr},
    {0x8000000B, tsResourceCorrelationStatus, [](ZelResource &r, Table &t) { r.queryCorrelationStatus(t); },
     nullptr},
    {0x8000000D, tsResourceNature, [](ZelResource &r, Table &t) { r.queryNature(t); }, nullptr},
    {0x8000000E, tsResourceTimers, [](ZelResource &r, Table &t) { r.queryTimers(t); },
     [](ZelResource &r, Table &t) { r.queryQualifiedTimers(t); }},
};

// A scope whose rows the structure writes; likewise without writers for the global tables
// that come with the resource queries.
struct StructureScope {
  // These numbers must differ from those in cv_resourceScopes, which queryData searches first: a
  // number in both lists would never get here.
  Word uScopeId;
  TableScopeId nId;
  StructureQuery plain;
  // Null when the structure has no qualified writer; the fallback to the plain one is the same as
  // for resources.
  StructureQuery qualified;
};

// A query listed here gets the structure and the table and nothing else. One that needs more, such
// as the procedure dump with its context, has its own case in queryData.
const StructureScope cv_structureScopes[] = {
    {0x80000201, tsGlobalRequests, [](ZelStructure &s, Table &t) { s.queryRequests(t); },
     [](ZelStructure &s, Table &t) { s.queryQualifiedRequests(t); }},
    {0x80000202, tsGlobalRequestPropagation, [](ZelStructure &s, Table &t) { s.queryRequestPropagation(t); },
     [](ZelStructure &s, Table &t) { s.queryQualifiedRequestPropagation(t); }},
    {0x80000203, tsGlobalRoles, [](ZelStructure &s, Table &t) { s.queryRoles(t); }, nullptr},
    {0x80000204, tsGlobalRolesAndOrders, [](ZelStructure &s, Table &t) { s.queryRolesAndOrders(t); }, nullptr},
    {0x80000205, tsGlobalRolesAndOrderDetails, [](ZelStructure &s, Table &t) { s.queryRolesAndOrderDetails(t); },
     nullptr},
    {0x80000206, tsGlobalRolesAndResources, [](ZelStructure &s, Table &t) { s.queryRolesAndResources(t); }, nullptr},
    {0x80000207, tsGlobalRequestPropagationDescriptors,
     [](ZelStructure &s, Table &t) { s.queryRequestPropagationDescriptors(t); }, nullptr},
    {0x80000208, tsGlobalTriggersAndCorrelations, [](ZelStructure &s, Table &t) { s.queryTriggersAndCorrelations(t); },
     nullptr},
    {0x80000209, tsGlobalRelationshipConditions, [](ZelStructure &s, Table &t) { s.queryRelationshipConditions(t); },
     nullptr},
    {0x8000020A, tsGlobalTriggerUsage, [](ZelStructure &s, Table &t) { s.queryTriggerUsage(t); }, nullptr},
    {0x8000020B, tsGlobalProcedureUsage, [](ZelStructure &s, Table &t) { s.queryGlobalProcedureUsage(t); }, nullptr},
    {0x8000020D, tsGlobalConfigSources, [](ZelStructure &s, Table &t) { s.queryConfigSources(t); }, nullptr},
    {0x8000020E, tsGlobalConfigObjects, [](ZelStructure &s, Table &t) { s.queryConfigObjects(t); }, nullptr},
    {0x8000020F, tsGlobalTriggers, [](ZelStructure &s, Table &t) { s.queryTriggers(t); }, nullptr},
    {0x80000210, tsGlobalTriggerLinks, [](ZelStructure &s, Table &t) { s.queryTriggerLinks(t); }, nullptr},
    {0x80000211, tsGlobalVariableHistoryMaps, [](ZelStructure &s, Table &t) { s.queryVariableHistoryMaps(t); },
     nullptr},
    {0x80000212, tsGlobalMessages, [](ZelStructure &s, Table &t) { s.queryMessages(t); }, nullptr},
    {0x80000213, tsGlobalConfigInfo,
     [](ZelStructure &, Table &t) {
       // The rows come from the configuration manager of the administration structure, so the
       // structure passed in is ignored. Without a current administration structure the table gets
       // no rows, and no return code is set here.
       if (ZelAdmStructure::current) ZelAdmStructure::current->getConfigManager()->queryConfigInfo(t);
     },
     nullptr},
    {0x80000214, tsGlobalTimers, [](ZelStructure &s, Table &t) { s.queryTimers(t); },
     [](ZelStructure &s, Table &t) { s.queryQualifiedTimers(t); }},
    {0x80000215, tsGlobalRelationshipClasses, [](ZelStructure &s, Table &t) { s.queryRelationshipClasses(t); },
     nullptr},
    {0x80000216, tsGlobalStats, [](ZelStructure &s, Table &t) { s.queryStats(t); }, nullptr},
    {0x80000217, tsGlobalTimeRefs, [](ZelStructure &s, Table &t) { s.queryTimeRefs(t); }, nullptr},
    {0x80000218, tsGlobalEvents, [](ZelStructure &s, Table &t) { s.queryEvents(t); }, nullptr},
    {0x80000219, tsGlobalClusterName, [](ZelStructure &s, Table &t) { s.queryClusterName(t); }, nullptr},
};

// The scopes from here on are in neither list: their rows depend on the agent selection or on a
// history filter, so queryData handles them in its switch.
constexpr Word cv_uAgentResourcesScope = 0x80000301;
constexpr Word cv_uGroupPolicyScope = 0x80000501;
// The resource and work item scopes run the same query with the same filter and differ in the
// columns that are checked.
constexpr Word cv_uHistoryResourceScope = 0x80000601;
constexpr Word cv_uHistoryWorkitemScope = 0x80000602;
constexpr Word cv_uHistorySequenceScope = 0x80000603;

// Linear search that returns a pointer into the constant table, or null when no row has the
// number. The array size is deduced, so a row added to either table is found without a change
// here.
template <class Scope, std::size_t N>
const Scope *findScope(const Scope (&scopes)[N], Word scopeId) {
  for (const Scope &scope : scopes)
    if (scope.uScopeId == scopeId) return &scope;
  return nullptr;
}

}  // namespace

// Fills one table. The scope number is looked up among the resource scopes, then the structure
// scopes, then in the switch, and the first hit decides. In each known scope the columns are
// checked before the selection is looked at, so the check also takes place when nothing is
// selected.
void ZelQueryInterpreter::Context::queryData(Table &table) {
  const Word scopeId = table.getScopeId();
  if (const ResourceScope *scope = findScope(cv_resourceScopes, scopeId)) {
    table.checkColumns(scope->nId, this);
    // Without this test the loop below would run zero times and the caller would get an empty
    // table with no reason for it.
    if (isResourceSelectionEmpty()) {
      setRetCode(rcWarning, rsnNoResourcesSelected);
      return;
    }
    // A qualified table of scope 0x80000007 gets queryQualifiedRequests. A qualified table of
    // scope 0x80000002 has no such writer and gets queryRelationships, as an unqualified one does.
    ResourceQuery query = table.isQualified() && scope->qualified ? scope->qualified : scope->plain;
    if (query == nullptr) return;
    // Every selected resource writes into the same table, in the order of the cursor. The cast in
    // the loop is not checked at run time, so the selection must hold ZelResource objects.
    ResourceSet::Cursor cursor(getResourceSelection());
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      query(*static_cast<ZelResource *>(cursor.element()), table);
    return;
  }
  // Structure scopes ignore the selections: the writer runs once for the whole table, and an empty
  // selection is no warning here.
  if (const StructureScope *scope = findScope(cv_structureScopes, scopeId)) {
    table.checkColumns(scope->nId, this);
    StructureQuery query = table.isQualified() && scope->qualified ? scope->qualified : scope->plain;
    if (query != nullptr) query(*ZelStructure::current, table);
    return;
  }
  switch (scopeId) {
    // The dump also needs the context, which a StructureQuery has no parameter for.
    case ZelDataVector::cv_uDumpTableId:
      table.checkColumns(tsGlobalProcedureDump, this);
      ZelStructure::current->queryGlobalProcedureDump(table, this);
      return;
    case cv_uAgentResourcesScope: queryPerAgent(table, tsAgentResources); return;
    case cv_uGroupPolicyScope: queryPerAgent(table, tsGroupPolicy); return;
    case cv_uHistoryResourceScope:
    case cv_uHistoryWorkitemScope: {
      // The scope number is tested again because the two cases share this block and differ in
      // their columns.
      table.checkColumns(scopeId == cv_uHistoryResourceScope ? tsHistoryResource : tsHistoryWorkitem, this);
      if (isResourceSelectionEmpty()) {
        setRetCode(rcWarning, rsnNoResourcesSelected);
        return;
      }
      // The filter holds the address of the selection, not a copy, so the selection must stay
      // unchanged until the query returns. The zeros that follow are the history number and the
      // begin and end date and time.
      ZelWorkItemHistory::Filter filter{ZelWorkItemHistory::Filter::resourceSet, &getResourceSelection()};
      queryHistory(table, filter, 0, 0, 0, 0, 0);
      return;
    }
    case cv_uHistorySequenceScope: {
      table.checkColumns(tsHistorySequence, this);
      ZelWorkItemHistory::Filter filter{ZelWorkItemHistory::Filter::resourceSet, &getResourceSelection()};
      queryHistory(table, filter, 0, 0, 0, 0, 0);
      return;
    }
    // The number is reported in decimal: 0x80000301, for example, would read 2147484417.
    default: setRetCode(rcInstructionError, rsnUnknownTableScope, std::to_string(scopeId).c_str());
  }
}

// Fills the table from the selected agents. The scope decides both the expected columns and the
// writer: tsAgentResources asks each agent for its resources, and any other value takes the group
// policy path.
void ZelQueryInterpreter::Context::queryPerAgent(Table &table, TableScopeId scope) {
  table.checkColumns(scope, this);
  if (isAgentSelectionEmpty()) {
    setRetCode(rcWarning, rsnNoAgentsSelected);
    return;
  }
  AgentSet::Cursor cursor(getAgentSelection());
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelAgent *agent = cursor.element();
    if (scope == tsAgentResources) {
      agent->queryResources(table);
      continue;
    }
    // An agent has a policy to show only when it is a resource and that resource is a group;
    // either step can give null. Such an agent brings a warning and the walk goes on, so with a
    // group, a plain agent and a second group selected, both groups still write their rows.
    ZelResource *resource = agent->castToResource();
    if (ZelResourceGroup *group = resource != nullptr ? ZelResourceGroup::fromResource(resource) : nullptr)
      group->queryPolicy(table);
    else
      setRetCode(rcWarning, rsnNonGroupAgentSelected, resource != nullptr ? resource->getId().getText().c_str() : "");
  }
}

// Runs the query with a ready filter. Both the table scopes and the overload below end here, so a
// result of zero gives the same warning for each of them.
void ZelQueryInterpreter::Context::queryHistory(Table &table, const ZelWorkItemHistory::Filter &filter,
                                                Word historyNumber, Word beginDate, Word beginTime, Word endDate,
                                                Word endTime) {
  if (ZelStructure::current->queryHistory(table, filter, historyNumber, beginDate, beginTime, endDate, endTime) == 0)
    setRetCode(rcWarning, rsnNoHistoriesFound);
}

// Turns the mode into a filter: 1 limits the query to the selected resources, 2 sets the kind
// noResource, and any other value leaves the filter as it was constructed.
void ZelQueryInterpreter::Context::queryHistory(Table &table, Word historyNumber, Word beginDate, Word beginTime,
                                                Word endDate, Word endTime, Word mode) {
  ZelWorkItemHistory::Filter filter;
  if (mode == 1) {
    // The selection matters for mode 1 alone, so the other modes run with nothing selected.
    if (isResourceSelectionEmpty()) {
      setRetCode(rcWarning, rsnNoResourcesSelected);
      return;
    }
    filter = {ZelWorkItemHistory::Filter::resourceSet, &getResourceSelection()};
  } else if (mode == 2) {
    filter.kind = ZelWorkItemHistory::Filter::noResource;
  }
  // Both overloads take seven arguments; the filter in second place picks the one above, so this
  // is no recursion.
  queryHistory(table, filter, historyNumber, beginDate, beginTime, endDate, endTime);
}
