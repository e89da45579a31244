/*
 * Records the messages of a work item and writes them into query tables. Each add extends two
 * sequences in step: the work item's records, which say whose turn it was, and the messages of
 * that resource's history. A query by work item merges them back into recording order, while a
 * query by resource walks each history by itself. The filter decides per resource history, not per
 * message.
 */
#include "engine/model/ZelWorkItemHistory.h"

#include <vector>

#include "engine/model/ZelStructure.h"

// Orders by begin date, then begin time, then token, so the token matters only for work items with
// the same begin stamp.
int ZelWorkItemHistory::Key::compare(const Key &other) const {
  if (iv_tmBeg.getDate() != other.iv_tmBeg.getDate()) return iv_tmBeg.getDate() < other.iv_tmBeg.getDate() ? -1 : 1;
  if (iv_tmBeg.getTime() != other.iv_tmBeg.getTime()) return iv_tmBeg.getTime() < other.iv_tmBeg.getTime() ? -1 : 1;
  if (iv_uToken != other.iv_uToken) return iv_uToken < other.iv_uToken ? -1 : 1;
  return 0;
}

bool ZelWorkItemHistory::Filter::selects(const ZelResource::History &history) const {
  switch (kind) {
    case allResources:
      return true;
    case noResource:
      return history.getId().isNull();
    case resourceSet: {
      if (history.getId().isNull() || set == nullptr) return false;
      // The id is looked up at query time, so a resource that no longer exists is not selected
      // even though its messages are still kept.
      ZelResource *resource = ZelStructure::current->locateResource(history.getId().getHandle());
      return resource != nullptr && set->contains(resource);
    }
  }
  return false;
}

ZelWorkItemHistory::~ZelWorkItemHistory() {
  while (Record *record = iv_collOfRecords.removeFirst()) delete record;
  // The records point to these histories without owning them, so they are deleted first and the
  // histories after them.
  CollOfResourceHistories::Cursor cursor(iv_collOfResourceHistories);
  while (cursor.setToFirst()) {
    ZelResource::History *history = cursor.element();
    iv_collOfResourceHistories.removeAt(cursor);
    delete history;
  }
}

void ZelWorkItemHistory::add(ZelImmStr::Handle *resourceId, ZelImmStr::Handle *message) {
  CollOfResourceHistories::Cursor cursor(iv_collOfResourceHistories);
  ZelResource::History *history;
  if (iv_collOfResourceHistories.locateElementWithKey(resourceId, cursor)) {
    history = cursor.element();
  } else {
    // The count before the insertion becomes the index: the first history gets 0, the next 1.
    // Histories are not removed before the destructor, so the indexes stay dense and unique.
    history = new ZelResource::History(resourceId, iv_collOfResourceHistories.numberOfElements());
    iv_collOfResourceHistories.addAt(history, cursor);
  }
  iv_collOfRecords.add(new Record(history));
  history->addRecord(message);
}

void ZelWorkItemHistory::query(ZelDataVector::OutMsg::Table &table, const Filter &filter) const {
  switch (table.getScopeId()) {
    case tsHistorySequence:
      queryAttributes(table);
      break;
    case tsHistoryWorkitem:
      queryWorkItem(table, filter);
      break;
    case tsHistoryResource:
      queryResources(table, filter);
      break;
    default:
      break;
  }
}

void ZelWorkItemHistory::queryAttributes(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(0x8010, getToken());
  table.setData(0x8020, getBegDate());
  table.setData(0x8030, getBegTime());
  table.setData(0x8040, getEndDate());
  table.setData(0x8050, getEndTime());
  table.setData(0x8061, iv_strFootprint.getText());
}

void ZelWorkItemHistory::queryWorkItem(ZelDataVector::OutMsg::Table &table, const Filter &filter) const {
  // One position per resource history, indexed by its index, so every record is visited
  // once.
  std::vector<const ZelResource::History::Record *> next(iv_collOfResourceHistories.numberOfElements());
  CollOfResourceHistories::Cursor cursor(iv_collOfResourceHistories);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    next[cursor.element()->getIndex()] = cursor.element()->getFirstRecord();
  bool attributesWritten = false;
  // Without a filter the row is written even when there are no records; otherwise it waits for the
  // first selected record, so a query that matches nothing adds no row.
  if (filter.kind == Filter::allResources) {
    queryAttributes(table);
    attributesWritten = true;
  }
  for (const Record *record = iv_collOfRecords.getFirstElement(); record != nullptr;
       record = record->getSeqNextElement()) {
    const ZelResource::History *history = record->getResourceHistory();
    // For messages m1 of A, m2 of B and m3 of A the records read A, B, A. The positions start at
    // m1 and m2; the first record takes m1 and moves A on to m3, the second takes m2, the third
    // m3.
    const ZelResource::History::Record *&message = next[history->getIndex()];
    // Copied before the step, because message refers to the slot in next that is about to change.
    const ZelResource::History::Record *current = message;
    message = message->getSeqNextElement();
    if (!filter.selects(*history)) continue;
    if (!attributesWritten) {
      queryAttributes(table);
      attributesWritten = true;
    }
    table.addBlock();
    table.setData(0x1011, history->getId().getText());
    table.setData(0x8071, current->getMessage().getText());
  }
}

void ZelWorkItemHistory::queryResources(ZelDataVector::OutMsg::Table &table, const Filter &filter) const {
  CollOfResourceHistories::Cursor cursor(iv_collOfResourceHistories);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const ZelResource::History *history = cursor.element();
    if (!filter.selects(*history)) continue;
    // Starts a new row, so the work item's attributes are repeated for each selected resource
    // history.
    queryAttributes(table);
    table.setData(0x1011, history->getId().getText());
    for (const ZelResource::History::Record *record = history->getFirstRecord(); record != nullptr;
         record = record->getSeqNextElement()) {
      table.addBlock();
      table.setData(0x8071, record->getMessage().getText());
    }
  }
}
