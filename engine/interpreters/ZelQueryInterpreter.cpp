/*
 * Carries out the p-code instructions that build up selections of resources and agents, narrow
 * them and write tables into the reply. A handler casts the context it receives to the query
 * context, checks the selection or table it depends on, leaves the work to the context or a model
 * object, and turns counts and null pointers into return codes. Results stay in the context's
 * selections and the reply's tables, so instruction order matters: roles need agents selected
 * beforehand, filters and relationships need resources, and a table must be in the reply before an
 * instruction can address it by id.
 */
#include "engine/interpreters/ZelQueryInterpreter.h"

#include <string>

#include "engine/interpreters/ZelQueryContext.h"
#include "engine/language/PCodeProcedure.h"
#include "engine/language/TableDefinition.h"
#include "engine/model/ZelResourceTrigger.h"

namespace {

using namespace ZelDataVector;
using Table = OutMsg::Table;

// These scope ids are compared with the scope id a reply table carries. The two history values
// bound an inclusive range, 0x80000601 to 0x80000603, so a single instruction serves three scopes;
// the others are passed as both ends of a range and admit exactly one.
constexpr Word cv_uRelationshipPartnersScope = 0x8000000C;
constexpr Word cv_uTriggerUsageScope = 0x8000020A;
constexpr Word cv_uTriggersAndCorrelationsScope = 0x80000208;
constexpr Word cv_uFirstHistoryScope = 0x80000601;
constexpr Word cv_uLastHistoryScope = 0x80000603;

// The reply table of the id for an instruction that fills tables of the scopes from
// `firstScope` to `lastScope`, whose table scope ids follow from `firstId` on: an error when
// the table is missing or of another scope; otherwise its columns are checked.
Table *tableForScope(ZelQueryInterpreter::Context &context, Word tableId, Word firstScope, Word lastScope,
                     TableScopeId firstId) {
  // A missing input message, a missing reply and an unknown id all end in a null table here, so
  // the caller sees the same table-not-found error for each.
  OutMsg *reply = context.getInpMsg() != nullptr ? context.getInpMsg()->getOutMsg(true) : nullptr;
  Table *table = reply != nullptr ? reply->locateTable(tableId) : nullptr;
  if (table == nullptr) {
    context.setRetCode(rcInstructionError, rsnTableNotFound, std::to_string(tableId).c_str());
    return nullptr;
  }
  const Word scope = table->getScopeId();
  // Both ends are inclusive. The check must come before the subtraction below, which would wrap
  // for a scope under firstScope because Word is unsigned.
  if (scope < firstScope || scope > lastScope) {
    context.setRetCode(rcInstructionError, rsnInvalidTableScope, std::to_string(scope).c_str());
    return nullptr;
  }
  // The offset within the range picks the table scope id: with firstScope 0x80000601, a table of
  // scope 0x80000603 is checked against firstId + 2.
  table->checkColumns(firstId + (scope - firstScope), &context);
  return table;
}

}  // namespace

// The static_cast has no run-time check, so this interpreter must only be run on a
// ZelQueryInterpreter::Context or a class derived from it. Inside this class the plain name
// Context means the nested query context, which hides the one of the base interpreter.
ZelQueryInterpreter::Context &ZelQueryInterpreter::queryContext(ZelPCode::Interpreter::Context &context) {
  return static_cast<Context &>(context);
}

void ZelQueryInterpreter::clearResourceSelection(ZelPCode::Interpreter::Context &context) {
  Context &query = queryContext(context);
  if (query.isResourceSelectionEmpty())
    query.setRetCode(rcWarning, rsnNoResourcesSelected);
  else
    query.clearResourceSelection();
}

// Touches only the agents; the selected resources stay, and the other way round for
// clearResourceSelection.
void ZelQueryInterpreter::clearAgentSelection(ZelPCode::Interpreter::Context &context) {
  Context &query = queryContext(context);
  if (query.isAgentSelectionEmpty())
    query.setRetCode(rcWarning, rsnNoAgentsSelected);
  else
    query.clearAgentSelection();
}

// Needs no earlier selection, since this is a way to start one.
void ZelQueryInterpreter::addByName(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceId) {
  Context &query = queryContext(context);
  unsigned count = 0;
  for (Word i = 0; i < resourceId.getCount(); ++i) count += query.selectResourcesByName(resourceId[i], true);
  // The sum over all names decides: names that add 0, 3 and 0 resources give 3 and no warning, so
  // one name without a match goes unreported. An empty array also ends here with 0.
  if (count == 0) query.setRetCode(rcWarning, rsnNoMatches);
}

void ZelQueryInterpreter::removeByName(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceId) {
  Context &query = queryContext(context);
  // Tested first so that an empty selection is reported as such and not as names that failed to
  // match.
  if (query.isResourceSelectionEmpty()) {
    query.setRetCode(rcWarning, rsnNoResourcesSelected);
    return;
  }
  unsigned count = 0;
  for (Word i = 0; i < resourceId.getCount(); ++i) count += query.selectResourcesByName(resourceId[i], false);
  if (count == 0) query.setRetCode(rcWarning, rsnNoMatches);
}

// Shared body of addByRelationship and removeByRelationship. Both start from the resources already
// selected, so without any there is nothing to follow and the reply code says so.
void ZelQueryInterpreter::selectByRelationship(ZelPCode::Interpreter::Context &context, bool add,
                                               Word includingsubrels, Word depth, ArrayOfRelSpecs relationships) {
  Context &query = queryContext(context);
  if (query.isResourceSelectionEmpty()) {
    query.setRetCode(rcWarning, rsnNoResourcesSelected);
    return;
  }
  unsigned brokenLinks = 0;
  // Any nonzero word counts as true for both flags; a nonzero depth is what restricts the search
  // to children.
  const unsigned count =
      query.selectResourcesByRelationship(add, relationships, includingsubrels != 0, depth != 0, brokenLinks);
  // The two tests are independent: a run that meets broken links and finds no partner sets both
  // warnings, the no-match one last.
  if (brokenLinks != 0) query.setRetCode(rcWarning, rsnBrokenRelationships);
  if (count == 0) query.setRetCode(rcWarning, rsnNoMatches);
}

void ZelQueryInterpreter::addByRelationship(ZelPCode::Interpreter::Context &context, Word includingsubrels, Word depth,
                                            ArrayOfRelSpecs relationships) {
  selectByRelationship(context, true, includingsubrels, depth, relationships);
}

void ZelQueryInterpreter::removeByRelationship(ZelPCode::Interpreter::Context &context, Word includingsubrels,
                                               Word depth, ArrayOfRelSpecs relationships) {
  selectByRelationship(context, false, includingsubrels, depth, relationships);
}

// Shared body of addByRole and removeByRole. The links are taken from the selected agents, not
// from the selected resources, so an agent must have been selected by an earlier instruction.
void ZelQueryInterpreter::selectByRole(ZelPCode::Interpreter::Context &context, bool add, ArrayOfStrings roleId) {
  Context &query = queryContext(context);
  if (query.isAgentSelectionEmpty()) {
    query.setRetCode(rcWarning, rsnNoAgentsSelected);
    return;
  }
  unsigned count = 0;
  for (Word i = 0; i < roleId.getCount(); ++i) {
    ZelAgent::Role *role = nullptr;
    // A null operand keeps role null, which stands for every role. A named role that cannot be
    // found must therefore be skipped with continue; passing its null on would select or remove
    // the resources of all roles.
    if (!roleId[i].isNull() && (role = query.locateRole(roleId[i])) == nullptr) {
      query.setRetCode(rcWarning, rsnRoleNotFound, query.textOf(roleId[i]));
      continue;
    }
    count += query.selectResourcesByRole(role, add);
  }
  // The count is of links visited, so it can be nonzero even when the selection did not change.
  if (count == 0) query.setRetCode(rcWarning, rsnNoMatches);
}

void ZelQueryInterpreter::addByRole(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) {
  selectByRole(context, true, roleId);
}

void ZelQueryInterpreter::removeByRole(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) {
  selectByRole(context, false, roleId);
}

// Adds one agent to those already selected. An unknown name and a resource that is not an agent
// are told apart by their reason codes, and both leave the selection as it was.
void ZelQueryInterpreter::selectAgentByName(ZelPCode::Interpreter::Context &context, String agentId) {
  Context &query = queryContext(context);
  ZelResource *resource = query.locateResource(agentId);
  if (resource == nullptr) {
    query.setRetCode(rcInstructionError, rsnAgentNotFound, query.textOf(agentId));
    return;
  }
  ZelAgent *agent = Context::agentOf(resource);
  if (agent == nullptr) {
    query.setRetCode(rcInstructionError, rsnNotAnAgent, query.textOf(agentId));
    return;
  }
  query.addToAgentSelection(agent);
}

// Replaces the agent selection, unlike selectAgentByName, which adds to it. With no resources
// selected it returns before that, so the earlier agents remain.
void ZelQueryInterpreter::selectAsAgent(ZelPCode::Interpreter::Context &context) {
  Context &query = queryContext(context);
  if (query.isResourceSelectionEmpty()) {
    query.setRetCode(rcInstructionError, rsnNoResourcesSelected);
    return;
  }
  const unsigned found = query.selectAsAgent();
  // Exactly one agent is the quiet case. With several, such as 3, all stay selected and the code
  // is only a warning; with none it is an error.
  if (found == 0)
    query.setRetCode(rcInstructionError, rsnNotAnAgent);
  else if (found > 1)
    query.setRetCode(rcWarning, rsnMultipleAgentsFound);
}

namespace {

// A filter instruction: a warning on an empty selection, and when nothing is left.
template <class Filter>
void filterSelection(ZelQueryInterpreter::Context &query, Filter filter) {
  if (query.isResourceSelectionEmpty()) {
    query.setRetCode(rcWarning, rsnNoResourcesSelected);
    return;
  }
  // The filter returns how many resources are left. An empty selection would also give 0, which is
  // why it is handled above with its own reason.
  if (filter() == 0) query.setRetCode(rcWarning, rsnNoMatches);
}

}  // namespace

void ZelQueryInterpreter::filterByResourceName(ZelPCode::Interpreter::Context &context,
                                               ArrayOfStrings resourceIdFilter) {
  Context &query = queryContext(context);
  // Capturing by reference is sound because filterSelection calls the lambda before it returns and
  // does not keep it.
  filterSelection(query, [&] { return query.filterResourcesByResourceName(resourceIdFilter); });
}

void ZelQueryInterpreter::filterByNumVariable(ZelPCode::Interpreter::Context &context, ArrayOfNumVars variables) {
  Context &query = queryContext(context);
  filterSelection(query, [&] { return query.filterResourcesByNumVariable(variables); });
}

void ZelQueryInterpreter::filterByTxtVariable(ZelPCode::Interpreter::Context &context, ArrayOfTxtVars variables) {
  Context &query = queryContext(context);
  filterSelection(query, [&] { return query.filterResourcesByTxtVariable(variables); });
}

void ZelQueryInterpreter::filterByVariable(ZelPCode::Interpreter::Context &context, ArrayOfVars variables) {
  Context &query = queryContext(context);
  filterSelection(query, [&] { return query.filterResourcesByVariable(variables); });
}

void ZelQueryInterpreter::filterByResourceNature(ZelPCode::Interpreter::Context &context,
                                                 ArrayOfStrings resourceNatureIdFilter) {
  Context &query = queryContext(context);
  filterSelection(query, [&] { return query.filterResourcesByResourceNature(resourceNatureIdFilter); });
}

// Shared body of queryData and defineQuery. It needs both an input message, which leads to the
// reply, and a running procedure, whose dictionary is used to read the descriptor; without either
// it returns and sets no code.
void ZelQueryInterpreter::addTable(ZelPCode::Interpreter::Context &context, TableDescriptor descriptor, bool fill) {
  Context &query = queryContext(context);
  if (query.getInpMsg() == nullptr || query.getProcedure() == nullptr) return;
  OutMsg *reply = query.getInpMsg()->getOutMsg();
  // The lookup must precede addTable below, after which the id would be found even for a new
  // table.
  if (reply->locateTable(descriptor.getTableId()) != nullptr) query.setRetCode(rcWarning, rsnTableOverride);
  const TableDefinition spec =
      TableDefinition::fromDescriptor(descriptor.address(), query.getProcedure()->getDictionary());
  Table *table = reply->addTable(spec, &query, true);
  if (fill) query.queryData(*table);
}

void ZelQueryInterpreter::queryData(ZelPCode::Interpreter::Context &context, TableDescriptor table) {
  addTable(context, table, true);
}

// Puts the table into the reply without filling it, so that a later queryMoreData can do so with
// the selection of that moment.
void ZelQueryInterpreter::defineQuery(ZelPCode::Interpreter::Context &context, TableDescriptor table) {
  addTable(context, table, false);
}

void ZelQueryInterpreter::queryMoreData(ZelPCode::Interpreter::Context &context, Word tableId) {
  Context &query = queryContext(context);
  OutMsg *reply = query.getInpMsg() != nullptr ? query.getInpMsg()->getOutMsg(true) : nullptr;
  Table *table = reply != nullptr ? reply->locateTable(tableId) : nullptr;
  if (table == nullptr) {
    query.setRetCode(rcInstructionError, rsnTableNotFound, std::to_string(tableId).c_str());
    return;
  }
  // No scope is checked here because the context's queryData chooses by the table's scope and
  // reports an unknown one itself.
  query.queryData(*table);
}

void ZelQueryInterpreter::queryRelationshipPartners(ZelPCode::Interpreter::Context &context, Word tableId,
                                                    Word includingsubrels, ArrayOfRelSpecs relationships) {
  Context &query = queryContext(context);
  Table *table = tableForScope(query, tableId, cv_uRelationshipPartnersScope, cv_uRelationshipPartnersScope,
                               tsResourceRelationshipPartners);
  if (table == nullptr) return;
  // Only a warning: the loop below then runs zero times and the table gains no rows.
  if (query.isResourceSelectionEmpty()) query.setRetCode(rcWarning, rsnNoResourcesSelected);
  const int withSubRels = includingsubrels != 0 ? 1 : 0;
  // Loops over a copy of the selection, and asks every resource for every spec: 2 resources and 3
  // specs make 6 queries into the same table.
  for (ZelResource *resource : query.getSelectedResources())
    for (Word i = 0; i < relationships.getCount(); ++i) {
      const ZelDataVector::RelSpec spec = relationships[i];
      // Only the lowest bit of nDir counts, so 1 and 3 mean backward, 0 and 2 forward.
      const auto direction = (spec.nDir & 1) != 0 ? ZelRelationship::BACKWARD : ZelRelationship::FORWARD;
      // In a global procedure the operand yields an interned handle directly; otherwise the
      // relationship is passed by its text.
      if (query.isRunningGlobalProcedure())
        resource->queryRelationshipPartners(*table, direction, query.getHandle(spec.strId), withSubRels);
      else
        resource->queryRelationshipPartners(*table, direction, query.textOf(spec.strId), withSubRels);
    }
}

void ZelQueryInterpreter::queryHistory(ZelPCode::Interpreter::Context &context, Word tableId, Word historyNumber,
                                       Word historyBeginDate, Word historyBeginTime, Word historyEndDate,
                                       Word historyEndTime, Word forselectedresources) {
  Context &query = queryContext(context);
  // The table's own scope, one of three, settles which history table is filled;
  // forselectedresources is passed on unchanged, as it is a mode with more than two meanings and
  // not a flag.
  Table *table = tableForScope(query, tableId, cv_uFirstHistoryScope, cv_uLastHistoryScope, tsHistoryResource);
  if (table != nullptr)
    query.queryHistory(*table, historyNumber, historyBeginDate, historyBeginTime, historyEndDate, historyEndTime,
                       forselectedresources);
}

void ZelQueryInterpreter::queryTriggerUsage(ZelPCode::Interpreter::Context &context, Word tableId,
                                            ArrayOfStrings triggerId) {
  Context &query = queryContext(context);
  Table *table = tableForScope(query, tableId, cv_uTriggerUsageScope, cv_uTriggerUsageScope, tsGlobalTriggerUsage);
  if (table == nullptr) return;
  // An unknown trigger costs a warning with its name and the loop goes on, so the table still
  // receives the usage of the others.
  for (Word i = 0; i < triggerId.getCount(); ++i) {
    if (ZelResource::Trigger *trigger = query.locateTrigger(triggerId[i]))
      trigger->queryUsage(*table);
    else
      query.setRetCode(rcWarning, rsnTriggerNotFound, query.textOf(triggerId[i]));
  }
}

// Works on the named triggers alone; neither selection is consulted, so none has to be made first.
void ZelQueryInterpreter::queryTriggerCorrelations(ZelPCode::Interpreter::Context &context, Word tableId,
                                                   ArrayOfStrings triggerId) {
  Context &query = queryContext(context);
  Table *table =
      tableForScope(query, tableId, cv_uTriggersAndCorrelationsScope, cv_uTriggersAndCorrelationsScope,
                    tsGlobalTriggersAndCorrelations);
  if (table == nullptr) return;
  for (Word i = 0; i < triggerId.getCount(); ++i) {
    if (ZelResource::Trigger *trigger = query.locateTrigger(triggerId[i]))
      trigger->queryCorrelations(*table, nullptr);
    else
      query.setRetCode(rcWarning, rsnTriggerNotFound, query.textOf(triggerId[i]));
  }
}
