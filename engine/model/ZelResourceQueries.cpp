// The rows that resources, their trigger links and time-outs, triggers and timers write
// into query tables: the per-resource scopes and the global trigger, trigger usage,
// trigger link and timer tables.
#include <regex.h>

#include <string>

#include "engine/model/ZelResource.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"

using Table = ZelDataVector::OutMsg::Table;

namespace {

const char *textOf(const ZelImmStr &string) { return string.isNull() ? nullptr : string.getText().c_str(); }

// Whether the name matches one of the table's filters; every name does without filters.
bool passesFilters(const Table &table, const char *name) {
  const auto &filters = table.getRegExFilters();
  if (filters.empty()) return true;
  for (const regex_t &filter : filters)
    if (regexec(&filter, name, 0, nullptr, 0) == 0) return true;
  return false;
}

// Calls the visit with each of the table's qualifiers that the structure knows, and its text.
template <class Visit>
void forEachQualifier(const Table &table, Visit visit) {
  for (Table::QualifierCursor cursor = table.qualifyCursor(); cursor.isValid(); cursor.setToNext())
    if (ZelImmStr::Handle *handle = cursor.element().getHandle()) visit(handle, cursor.element().getText());
}

void setSourceId(Table &table, const ZelConfig::Source *source) {
  if (source != nullptr) table.setData(0x11011, source->getId());
}

}  // namespace

// Resources.

void ZelResource::queryVariables(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachVariable(
      [](const char *name, unsigned number, const char *text, void *data) {
        auto &rows = *static_cast<Table *>(data);
        if (!passesFilters(rows, name)) return 1;
        rows.addBlock();
        rows.setData(0x2011, name);
        rows.setData(0x2020, number);
        rows.setData(0x2031, text);
        return 1;
      },
      &table);
}

void ZelResource::queryQualifiedVariables(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachQualifier(table, [&](ZelImmStr::Handle *name, const char *qualifier) {
    const ZelImmStr *text = nullptr;
    const std::uint32_t number = getVariable(name, &text);
    table.setData(0x2020, qualifier, number);
    if (text != nullptr) table.setData(0x2031, qualifier, text->getHandle());
  });
}

void ZelResource::queryRelationships(Table &table) const {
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
    if (const Trigger *trigger = links.getTrigger()) table.setData(0xD021, trigger->getDescription());
    table.setData(0xD030, links.getUsage());
    table.setData(0xD060, links.isBroken() ? 1U : 0U);
  });
}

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
  if (const ZelConfig::Source *source = getConfigSource()) {
    table.setData(0x11011, source->getId());
    if (const ZelConfig::Part *part = source->getConfigPart()) table.setData(0x11021, part->getId());
  }
}

void ZelResource::queryTimers(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachTimeout([&](const Timeout &timeout) { query(table, timeout); });
}

void ZelResource::queryQualifiedTimers(Table &table) const {
  table.addRow();
  table.setData(0x1011, iv_strId);
  forEachQualifier(table, [&](ZelImmStr::Handle *id, const char *) {
    Timer *timer = ZelStructure::current->locateTimer(id);
    if (const Timeout *timeout = timer != nullptr ? timer->locateTimeout(const_cast<ZelResource *>(this)) : nullptr)
      query(table, *timeout);
  });
}

void ZelResource::query(Table &table, const Timeout &timeout) const {
  const Timer &timer = *timeout.getTimer();
  const char *qualifier = textOf(timer.getId());
  table.addBlock();
  table.setData(0x13011, timer.getId());
  timer.queryInfo(table, qualifier);
  timeout.queryStamps(table, qualifier);
}

void ZelResource::queryTriggerUsage(Table &table, const Trigger &trigger) const {
  TriggerLinks *links = locateTriggerLinks(trigger.getId().getHandle());
  if (links == nullptr) return;
  table.addBlock();
  table.setData(0x1011, iv_strId);
  table.setData(0xD030, links->getUsage());
}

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
    table.addBlock();
    setSourceId(table, cursor.element()->getSource());
  }
}

// Triggers.

void ZelResource::Trigger::query(Table &table) const {
  table.addRow();
  table.setData(0xD011, getId());
  table.setData(0xD021, getDescription());
  table.setData(0xD041, getActionId(1));
  table.setData(0xD051, getActionId(0));
}

void ZelResource::Trigger::queryUsage(Table &table) const {
  table.addRow();
  table.setData(0xD011, getId());
  table.setData(0xD021, getDescription());
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryTriggerUsage(table, *this);
}

void ZelResource::Trigger::queryLinks(Table &table) const {
  CollOfResources::Cursor cursor(iv_collOfResources);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryTriggerLinks(table, *this);
}

// Timers and their time-outs.

void ZelResource::Timer::queryInfo(Table &table, const char *qualifier) const {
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
  CollOfTimeouts::Cursor cursor(iv_collOfTimeouts);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(table);
}

void ZelResource::Timer::queryQualified(Table &table) const {
  table.addRow();
  table.setData(0x13011, iv_strId);
  queryInfo(table, nullptr);
  forEachQualifier(table, [&](ZelImmStr::Handle *id, const char *) {
    ZelResource *resource = ZelStructure::current->locateResource(id);
    if (const Timeout *timeout = resource != nullptr ? locateTimeout(resource) : nullptr) timeout->query(table);
  });
}

void ZelResource::Timeout::query(Table &table) const {
  table.addBlock();
  table.setData(0x1011, iv_pResource->getId());
  queryStamps(table, textOf(iv_pResource->getId()));
}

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

void ZelStructure::queryTriggerLinks(Table &table) const {
  forEachOf(iv_collOfTriggers, [&](const ZelResource::Trigger &trigger) { trigger.queryLinks(table); });
}

void ZelStructure::queryTimers(Table &table) const {
  forEachOf(iv_collOfTimers, [&](const ZelResource::Timer &timer) { timer.query(table); });
}

void ZelStructure::queryQualifiedTimers(Table &table) const {
  forEachOf(iv_collOfTimers, [&](const ZelResource::Timer &timer) { timer.queryQualified(table); });
}
