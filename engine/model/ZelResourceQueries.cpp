// The rows that resources, their trigger links and time-outs, triggers and timers write
// into query tables: the per-resource scopes and the global trigger, trigger usage,
// trigger link and timer tables.
#include <regex.h>

#include <string>
#include <vector>

#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

using Table = ZelDataVector::OutMsg::Table;

namespace {

// A null string gives nullptr rather than an empty text, so a caller that uses the result as a
// qualifier passes "no qualifier" on in that case.
const char *textOf(const ZelImmStr &string) { return string.isNull() ? nullptr : string.getText().c_str(); }

// Whether the name matches one of the table's filters; every name does without filters.
bool passesFilters(const Table &table, const char *name) {
  const auto &filters = table.getRegExFilters();
  if (filters.empty()) return true;
  // The filters are alternatives: regexec returns 0 on a match, and the first match decides. It
  // searches within the name, so an unanchored pattern "ab" also lets "xaby" through.
  for (const regex_t &filter : filters)
    if (regexec(&filter, name, 0, nullptr, 0) == 0) return true;
  return false;
}

// Calls the visit with each of the table's qualifiers that the structure knows, and its text.
template <class Visit>
void forEachQualifier(const Table &table, Visit visit) {
  // A qualifier whose text the structure does not hold has a null handle and is passed over. It
  // then leaves no trace in the row, not even an empty column.
  for (Table::QualifierCursor cursor = table.qualifyCursor(); cursor.isValid(); cursor.setToNext())
    if (ZelImmStr::Handle *handle = cursor.element().getHandle()) visit(handle, cursor.element().getText());
}

// Without a source the column stays unset, which keeps "no source" apart from a source with an
// empty id.
void setSourceId(Table &table, const ZelConfig::Source *source) {
  if (source != nullptr) table.setData(0x11011, source->getId());
}

}  // namespace

// Resources.

void ZelResource::queryVariables(Table &table) const {
  // The row comes before the walk, so a resource whose variables are all filtered out still
  // appears with its id alone.
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachVariable(
      [](const char *name, unsigned number, const char *text, void *data) {
        // The lambda captures nothing, so the table has to travel through the data pointer.
        auto &rows = *static_cast<Table *>(data);
        // A filtered variable returns 1 just as a written one does, so the walk is told the same
        // in both cases. The test stands before addBlock because a later one would leave an empty
        // block.
        if (!passesFilters(rows, name)) return 1;
        rows.addBlock();
        rows.setData(0x2011, name);
        rows.setData(0x2020, number);
        rows.setData(0x2031, text);
        return 1;
      },
      &table);
}

// The single row gets no blocks here. Each value is stored under its column and the qualifier, so
// two requested variables sit side by side in the same row.
void ZelResource::queryQualifiedVariables(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachQualifier(table, [&](ZelImmStr::Handle *name, const char *qualifier) {
    const ZelImmStr *text = nullptr;
    // The number is written for each known qualifier, whatever getVariable returns. The text
    // pointer starts as null and its column is written only if getVariable has set it.
    const std::uint32_t number = getVariable(name, &text);
    table.setData(0x2020, qualifier, number);
    if (text != nullptr) table.setData(0x2031, qualifier, text->getHandle());
  });
}

void ZelResource::queryRelationships(Table &table) const {
  // Both directions have to be empty for the resource to be left out. The test must precede
  // addRow, since a row once begun would show up with the id alone.
  if (iv_hnsRelationships[ZelRelationship::FORWARD].getNumberOfObjects() == 0 &&
      iv_hnsRelationships[ZelRelationship::BACKWARD].getNumberOfObjects() == 0)
    return;
  table.addRow();
  table.setData(0x1011, iv_strId);
  for (const auto &relationships : iv_hnsRelationships)
    const_cast<ZelRelationship::HNS::RootDir &>(relationships)
        .allObjectsDo(
            [](ZelRelationship::HNS::Object *object, void *data) {
              static_cast<const ZelRelationship *>(object)->queryRelationships(*static_cast<Table *>(data));
              return 1;
            },
            &table, 0);
}

// The row is begun by the first trigger link found, so a resource without trigger links writes
// nothing. Each link then adds one block to that row.
void ZelResource::queryTriggers(Table &table) const {
  bool any = false;
  forEachTriggerLinks([&](TriggerLinks &links) {
    if (!any) {
      table.addRow();
      table.setData(0x1011, iv_strId);
      any = true;
    }
    table.addBlock();
    table.setData(0xD011, links.getTriggerId());
    // The links may name a trigger that cannot be resolved. The id is then still written from the
    // links themselves, and just the description is missing.
    if (const Trigger *trigger = links.getTrigger()) table.setData(0xD021, trigger->getDescription());
    table.setData(0xD030, links.getUsage());
    table.setData(0xD060, links.isBroken() ? 1U : 0U);
  });
}

// Adds no row of its own: the triggers write the correlations for this resource into the table.
// Links whose trigger is not resolved are passed over.
void ZelResource::queryCorrelationStatus(Table &table) const {
  auto *self = const_cast<ZelResource *>(this);
  forEachTriggerLinks([&](TriggerLinks &links) {
    if (Trigger *trigger = links.getTrigger()) trigger->queryCorrelations(table, self);
  });
}

void ZelResource::queryNature(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  table.setData(0x11051, getNatureId());
  // The source and its part are optional, and the part can be reached only through the source.
  // Without a source, the row ends after the nature.
  if (const ZelConfig::Source *source = getConfigSource()) {
    table.setData(0x11011, source->getId());
    if (const ZelConfig::Part *part = source->getConfigPart()) table.setData(0x11021, part->getId());
  }
}

void ZelResource::queryTimers(Table &table) const {
  // One row for the resource, then a block for each of its time-outs. Without time-outs the row
  // with the id remains.
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachTimeout([&](const Timeout &timeout) { query(table, timeout); });
}

void ZelResource::queryQualifiedTimers(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  // The qualifiers are timer ids here, whereas Timer::queryQualified reads them as resource ids.
  // An id that names no timer, or a timer with no time-out on this resource, adds no block.
  forEachQualifier(table, [&](ZelImmStr::Handle *id, const char *) {
    Timer *timer = ZelStructure::current->locateTimer(id);
    if (const Timeout *timeout = timer != nullptr ? timer->locateTimeout(const_cast<ZelResource *>(this)) : nullptr)
      query(table, *timeout);
  });
}

void ZelResource::query(Table &table, const Timeout &timeout) const {
  const Timer &timer = *timeout.getTimer();
  // One row can hold blocks of several timers, so the timer's id qualifies their columns and keeps
  // the delay of one timer apart from that of another. Timeout::query does the reverse and
  // qualifies with the resource's id, because its row belongs to one timer.
  const char *qualifier = textOf(timer.getId());
  table.addBlock();
  table.setData(0x13011, timer.getId());
  timer.queryInfo(table, qualifier);
  timeout.queryStamps(table, qualifier);
}

// Adds a block to the row that Trigger::queryUsage has begun, so it must not be called before that
// row exists. A resource without links to the trigger adds nothing.
void ZelResource::queryTriggerUsage(Table &table, const Trigger &trigger) const {
  TriggerLinks *links = locateTriggerLinks(trigger.getId().getHandle());
  if (links == nullptr) return;
  table.addBlock();
  table.setData(0x1011, iv_strId);
  table.setData(0xD030, links->getUsage());
}

// Unlike queryTriggerUsage, this begins a row of its own for each pair of trigger and resource.
// The explicit links then become blocks of that row.
void ZelResource::queryTriggerLinks(Table &table, const Trigger &trigger) const {
  TriggerLinks *links = locateTriggerLinks(trigger.getId().getHandle());
  if (links == nullptr) return;
  table.addRow();
  table.setData(0xD011, trigger.getId());
  table.setData(0xD021, trigger.getDescription());
  table.setData(0x1011, iv_strId);
  links->queryExplicitLinks(table);
}

void ZelResource::TriggerLinks::queryExplicitLinks(Table &table) const {
  CollOfExplicitLinks::Cursor cursor(iv_collOfExplicitLinks);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    // The block is added before the source is looked at, so the number of blocks equals the number
    // of explicit links even where a link has no source.
    table.addBlock();
    setSourceId(table, cursor.element()->getSource());
  }
}

// Dependency and condition result variables: "%fd:" or "%bd:", the dependency or condition
// name and, for a condition, "/" and the relationship path.
namespace {

// Holds copies of the texts instead of pointers, as it is used after the variable walk that
// supplied them has ended.
struct ResultVariable {
  ZelRelationship::DIRECTION direction;
  std::string name;          // up to the first "/"
  std::string relationship;  // after it; empty for a dependency
  // Tells "%fd:a" from "%fd:a/", which both leave the relationship empty. It depends on the slash
  // alone.
  bool hasPath;
  std::uint32_t number;
};

template <class Visit>
void forEachResultVariable(const ZelResource &resource, Visit visit) {
  // The matches are gathered first and visited afterwards, so the visit's lookups and table writes
  // do not run inside the variable walk.
  std::vector<ResultVariable> found;
  resource.forEachVariable(
      [](const char *name, unsigned number, const char *, void *data) {
        const std::string id = name;
        // The prefix is compared with its case. A bare "%fd:" passes the length test and yields an
        // empty name.
        if (id.size() < 4 || (id.compare(0, 4, "%fd:") != 0 && id.compare(0, 4, "%bd:") != 0)) return 1;
        const std::string rest = id.substr(4);
        // The first slash splits, so the path may itself contain slashes. "%bd:Dep/A/B" gives
        // BACKWARD, name "Dep" and relationship "A/B", while "%fd:Dep" gives FORWARD, name "Dep"
        // and no path.
        const auto slash = rest.find('/');
        static_cast<std::vector<ResultVariable> *>(data)->push_back(
            {id[1] == 'f' ? ZelRelationship::FORWARD : ZelRelationship::BACKWARD, rest.substr(0, slash),
             slash == std::string::npos ? std::string() : rest.substr(slash + 1), slash != std::string::npos, number});
        return 1;
      },
      &found);
  for (const ResultVariable &variable : found) visit(variable);
}

void setDirection(Table &table, ZelRelationship::DIRECTION direction) {
  table.setData(0x3020, direction == ZelRelationship::BACKWARD ? 1U : 0U);
}

// Looks the text up without interning it, so a query does not make the dictionary grow. The result
// is null for a text the structure does not hold, and callers have to test for that.
ZelImmStr::Handle *structureHandle(const std::string &text) {
  return ZelStructure::current->dictionary().locateHandle(text.c_str());
}

}  // namespace

void ZelResource::queryConditions(Table &table) const {
  ZelStructure &structure = *ZelStructure::current;
  forEachResultVariable(*this, [&](const ResultVariable &variable) {
    // A result variable without a path belongs to a dependency and is left to queryDependencies.
    if (!variable.hasPath) return;
    const ZelRelationship *relationship = locateRelationship(variable.direction, variable.relationship.c_str());
    // The variable can name a relationship that the resource does not have. Leaving before addRow
    // keeps such a variable out of the table.
    if (relationship == nullptr) return;
    const std::string prefix = variable.direction == ZelRelationship::FORWARD ? "%fc:" : "%bc:";
    // The condition is known under its own id, which differs from the variable's in one letter:
    // "%fd:Dep/A" leads to "%fc:Dep/A". The handle may be null; the row is then still written
    // without 0x3150, and the relationship's query receives the null handle.
    ZelImmStr::Handle *condition = structureHandle(prefix + variable.name + "/" + variable.relationship);
    table.addRow();
    table.setData(0x1011, iv_strId);
    table.setData(0x3041, variable.name.c_str());
    setDirection(table, variable.direction);
    table.setData(0x3011, relationship->getId());
    if (const ZelTrigger::Correlation *correlation =
            condition != nullptr ? structure.getRelConTrigger().locateCorrelation(condition) : nullptr)
      table.setData(0x3150, correlation->getStateModel());
    if (table.isQualified())
      relationship->queryQualifiedConditions(table, condition);
    else
      relationship->queryConditions(table, condition);
  });
}

void ZelResource::queryDependencies(Table &table) const {
  ZelStructure &structure = *ZelStructure::current;
  // Writes a row for each result variable, with a path or without. It does not look the
  // relationship up as queryConditions does, so the path is reported as it stands in the variable.
  forEachResultVariable(*this, [&](const ResultVariable &variable) {
    table.addRow();
    table.setData(0x1011, iv_strId);
    table.setData(0x3050, variable.number);
    setDirection(table, variable.direction);
    table.setData(0x3041, variable.name.c_str());
    // The dependency is looked up by bare name and direction, without prefix or path. If it is not
    // found, the row lacks the state model but keeps the rest.
    ZelImmStr::Handle *name = structureHandle(variable.name);
    if (const ZelRelationship::Dependency *dependency =
            name != nullptr ? structure.getRelDepTrigger().locateDependency(name, variable.direction) : nullptr)
      table.setData(0x3150, dependency->getStateModel());
    if (variable.hasPath) table.setData(0x3011, variable.relationship.c_str());
  });
}

// Votes and requests.

namespace {

// The columns of a vote on the resource after its request's.
void queryVote(Table &table, const ZelAgent::Request::Vote &vote, const ZelResource &resource) {
  vote.getRequest()->query(table);
  table.setData(0x5010, vote.getOrderId());
  table.setData(0x5030, vote.getUnmaskedOrderId());
  table.setData(0x4060, vote.getStatusOn(&resource));
  // The usage descriptor belongs to the pair of vote and resource and may be absent, in which case
  // the column stays unset.
  if (const auto *usage = vote.getUsageDescriptor(&resource)) table.setData(0x4070, usage->getUsage());
}

// Each vote on the resource as a row begun by 0x1011, then the work.
template <class Work>
void forEachVoteRow(ZelResource &resource, Table &table, Work work) {
  // The callback has a single data pointer, so the three things it needs are bundled. They are
  // references to locals and parameters, valid because the walk ends before this function returns.
  struct Walk {
    ZelResource &resource;
    Table &table;
    Work &work;
  } walk{resource, table, work};
  resource.forEachVote(
      [](ZelAgent::Request::Vote *vote, void *data) {
        auto &w = *static_cast<Walk *>(data);
        w.table.addRow();
        w.table.setData(0x1011, w.resource.getId());
        w.work(*vote);
        return 1;
      },
      &walk);
}

template <class Work>
void forEachRequestOf(ZelResource &resource, Work work) {
  // The work itself is the callback's data, so it keeps its captures although the callback is a
  // plain function.
  resource.forEachRequest(
      [](ZelAgent::Request *request, void *data) {
        (*static_cast<Work *>(data))(*request);
        return 1;
      },
      &work);
}

}  // namespace

void ZelResource::queryVotes(Table &table) const {
  auto &self = const_cast<ZelResource &>(*this);
  forEachVoteRow(self, table, [&](const Vote &vote) {
    // The vote's columns go into a block here, while the two detail queries write them straight
    // into the row and follow them with the request's variables.
    table.addBlock();
    queryVote(table, vote, self);
  });
}

void ZelResource::queryVoteDetails(Table &table) const {
  auto &self = const_cast<ZelResource &>(*this);
  forEachVoteRow(self, table, [&](const Vote &vote) {
    queryVote(table, vote, self);
    vote.getRequest()->queryVariables(table);
  });
}

void ZelResource::queryQualifiedVoteDetails(Table &table) const {
  auto &self = const_cast<ZelResource &>(*this);
  // Same row as in queryVoteDetails, except that the request writes just the variables named by
  // the table's qualifiers.
  forEachVoteRow(self, table, [&](const Vote &vote) {
    queryVote(table, vote, self);
    vote.getRequest()->queryQualifiedVariables(table);
  });
}

// The rows describe requests rather than votes: there is one per request that forEachRequest
// visits, and it does not carry the resource's id.
void ZelResource::queryRequests(Table &table) const {
  forEachRequestOf(const_cast<ZelResource &>(*this), [&](const AgentRequest &request) {
    table.addRow();
    request.query(table);
    request.queryVariables(table);
  });
}

void ZelResource::queryQualifiedRequests(Table &table) const {
  forEachRequestOf(const_cast<ZelResource &>(*this), [&](const AgentRequest &request) {
    table.addRow();
    request.query(table);
    request.queryQualifiedVariables(table);
  });
}

// Relationship partners.

void ZelResource::queryRelationshipPartners(Table &table, Direction direction, const char *name,
                                            int fWithSubRels) const {
  // A null name is kept away from the dictionary and takes the same way as an unknown text.
  ZelImmStr::Handle *handle = name != nullptr ? ZelStructure::current->dictionary().locateHandle(name) : nullptr;
  if (handle != nullptr) {
    queryRelationshipPartners(table, direction, handle, fWithSubRels);
    return;
  }
  // No such text in the structure: no relationship of the name either.
  table.addRow();
  // The row repeats the question, direction and name included, so that the answer "no partners"
  // can still be matched to what was asked.
  table.setData(0x1011, iv_strId);
  setDirection(table, direction);
  table.setData(0x3011, name);
}

void ZelResource::queryRelationshipPartners(Table &table, Direction direction, ZelImmStr::Handle *name,
                                            int fWithSubRels) const {
  // Writes the row before testing the relationship, so a known name that this resource does not
  // use gives a row without partners, like an unknown name does.
  auto partners = [&](const ZelRelationship *relationship, ZelImmStr::Handle *id) {
    table.addRow();
    table.setData(0x1011, iv_strId);
    setDirection(table, direction);
    table.setData(0x3011, nullptr, id);
    if (relationship == nullptr) return;
    if (table.isQualified())
      relationship->queryQualifiedRelationshipPartners(table, fWithSubRels);
    else
      relationship->queryRelationshipPartners(table, fWithSubRels);
  };
  partners(locateRelationship(direction, name), name);
  if (fWithSubRels == 0) return;
  // Sub-relationships hang below a directory of the same name. It can exist without a relationship
  // of that name itself, so the walk goes on even when the first row had no partners.
  ZelRelationship::HNS::Dir *directory = iv_hnsRelationships[direction].locateDir(name);
  if (directory == nullptr) return;
  for (const ZelRelationship *relationship : ZelRelationship::allIn(*directory, 0))
    partners(relationship, relationship->getId().getHandle());
}

int ZelResource::forEachResourceHistoryMsg(int (*callback)(std::uint32_t, std::uint32_t, std::uint32_t,
                                                           std::uint32_t, std::uint32_t, const char *,
                                                           const char *, void *),
                                           void *data) {
  return ZelStructure::current->forEachResourceHistoryMsg(this, callback, data);
}

// Messages.

void ZelResourceMessage::query(Table &table) const {
  table.addRow();
  table.setData(0xA021, iv_strId);
  table.setData(0xA031, iv_strText);
  setSourceId(table, getConfigSource());
  // The classes are ordered by handle address, so the order of the blocks is not alphabetical and
  // can differ from one run to the next.
  for (ZelImmStr::Handle *classId : iv_collOfClasses) table.addBlock(0xA051, ZelDataVector::OutMsg::textOf(classId));
}

void ZelStructureQueues::queryMessages(Table &table) const {
  for (const auto &entry : iv_collOfMessages) entry.second->query(table);
}

// Triggers.

void ZelResource::Trigger::query(Table &table) const {
  table.addRow();
  table.setData(0xD011, getId());
  table.setData(0xD021, getDescription());
  // Argument 1 fills 0xD041 and argument 0 fills 0xD051, so the columns run opposite to the
  // argument.
  table.setData(0xD041, getActionId(1));
  table.setData(0xD051, getActionId(0));
}

void ZelResource::Trigger::queryUsage(Table &table) const {
  table.addRow();
  table.setData(0xD011, getId());
  table.setData(0xD021, getDescription());
  // The row is already begun when the resources are asked, and each of them adds its block to it.
  // A trigger that no resource uses keeps its row without blocks.
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryTriggerUsage(table, *this);
}

// No row is begun here because each resource begins its own. A trigger without resources is
// therefore absent from this table.
void ZelResource::Trigger::queryLinks(Table &table) const {
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryTriggerLinks(table, *this);
}

// Timers and their time-outs.

void ZelResource::Timer::queryInfo(Table &table, const char *qualifier) const {
  // The caller has to begin the row or block first. With a null qualifier the columns belong to
  // the row's one timer; with a timer's id they share the row with those of other timers.
  table.setData(0x13021, qualifier, iv_strDescription.getHandle());
  table.setData(0x13031, qualifier, getActionId().getHandle());
  table.setData(0x13041, qualifier, iv_strDelayVariableId.getHandle());
  table.setData(0x13051, qualifier, iv_strStopDateVariableId.getHandle());
  table.setData(0x13061, qualifier, iv_strStopTimeVariableId.getHandle());
  table.setData(0x13071, qualifier, iv_strTimeRefVariableId.getHandle());
  table.setData(0x13081, qualifier, iv_strVariableResourceId.getHandle());
  table.setData(0x13090, qualifier, iv_uModifiers);
  table.setData(0x130A0, qualifier, isBroken() ? 1U : 0U);
  setSourceId(table, getConfigSource());
}

void ZelResource::Timer::query(Table &table) const {
  table.addRow();
  table.setData(0x13011, iv_strId);
  queryInfo(table, nullptr);
  // The timer's own columns come first and each time-out follows as a block, so a timer that is
  // not running anywhere still shows its definition.
  CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(table);
}

void ZelResource::Timer::queryQualified(Table &table) const {
  table.addRow();
  table.setData(0x13011, iv_strId);
  queryInfo(table, nullptr);
  // The qualifiers name resources. They restrict the time-outs but not the timers, so a timer with
  // no time-out on the named resources keeps its row.
  forEachQualifier(table, [&](ZelImmStr::Handle *id, const char *) {
    ZelResource *resource = ZelStructure::current->locateResource(id);
    if (const Timeout *timeout = resource != nullptr ? locateTimeout(resource) : nullptr) timeout->query(table);
  });
}

void ZelResource::Timeout::query(Table &table) const {
  // The mirror image of ZelResource::query: within a timer's row, the resource identifies the
  // block and qualifies the stamps.
  table.addBlock();
  table.setData(0x1011, iv_pResource->getId());
  queryStamps(table, textOf(iv_pResource->getId()));
}

// Serves both views of a time-out. The qualifier is the timer's id in a resource's row and the
// resource's id in a timer's row.
void ZelResource::Timeout::queryStamps(Table &table, const char *qualifier) const {
  table.setData(0x130B0, qualifier, getStartDate());
  table.setData(0x130C0, qualifier, getStartTime());
  table.setData(0x130D0, qualifier, getTimeoutDate());
  table.setData(0x130E0, qualifier, getTimeoutTime());
  table.setData(0x15011, qualifier, getTimeRefId().getHandle());
}

// The structure's tables.

namespace {

template <class Set, class Fn>
void forEachOf(const Set &set, Fn fn) {
  // The set holds pointers, and each element is dereferenced without a test, so a null element
  // must not get into it.
  typename Set::Cursor cursor(set);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) fn(*cursor.element());
}

}  // namespace

void ZelStructure::queryTriggers(Table &table) const {
  forEachOf(iv_collOfTriggers, [&](const ZelResource::Trigger &trigger) { trigger.query(table); });
}

void ZelStructure::queryTriggerUsage(Table &table) const {
  forEachOf(iv_collOfTriggers, [&](const ZelResource::Trigger &trigger) { trigger.queryUsage(table); });
}

// Gives a row per trigger and resource, where queryTriggerUsage gives a row per trigger with the
// resources as blocks.
void ZelStructure::queryTriggerLinks(Table &table) const {
  forEachOf(iv_collOfTriggers, [&](const ZelResource::Trigger &trigger) { trigger.queryLinks(table); });
}

void ZelStructure::queryTimers(Table &table) const {
  forEachOf(iv_collOfTimers, [&](const ZelResource::Timer &timer) { timer.query(table); });
}

void ZelStructure::queryQualifiedTimers(Table &table) const {
  forEachOf(iv_collOfTimers, [&](const ZelResource::Timer &timer) { timer.queryQualified(table); });
}
