/*
 * Keeps the log of what happened to the resources, grouped into histories that are ordered by
 * start time and token. The first record of a work item opens the current history, later records
 * go to the same one, and closing it writes it out but leaves it in the collection for queries. A
 * running count of records decides when the oldest history has to make room.
 */
#include <string>

#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelStructure.h"

namespace {

constexpr const char *cv_szNullId = "<NULL>";

}  // namespace

// Start time and token make the key. Tokens count up from 1 until the key is free, so two
// histories begun at the same moment get 1 and 2. Token 0 is never given out, which lets
// queryHistory() use it for a range and as a lower bound.
ZelStructure::History *ZelStructure::locateOrAddCurrentHistory() {
  if (iv_pCurrentHistory != nullptr) return iv_pCurrentHistory;
  History::Key key{};
  ZelImmStr footprint;
  if (iv_pCurrentContext != nullptr) {
    key.iv_tmBeg = iv_pCurrentContext->getStartTime();
    footprint.setText(iv_pCurrentContext->getFootprint(), *this);
  } else {
    key.iv_tmBeg.setToCurrentGMT();
  }
  key.iv_uToken = 1;
  typename CollOfHistories::Cursor cursor(iv_collOfHistories);
  while (iv_collOfHistories.locateElementWithKey(key, cursor)) ++key.iv_uToken;
  iv_pCurrentHistory = new History(key, footprint.getHandle());
  // The last, failed lookup left the cursor where the new key belongs.
  iv_collOfHistories.addAt(iv_pCurrentHistory, cursor);
  return iv_pCurrentHistory;
}

void ZelStructure::recordHistory(ZelImmStr::Handle *resourceId, ZelImmStr::Handle *message) {
  History *current = locateOrAddCurrentHistory();
  if (iv_uNumOfHistoryRecords % 1024 == 0) trace(("KARVE-HIST: " + std::to_string(iv_uNumOfHistoryRecords)).c_str());
  std::string line = "KARVE-Hist for ";
  line += resourceId != nullptr ? ZelImmStr::getText(resourceId).c_str() : cv_szNullId;
  line += ": ";
  line += ZelImmStr::getText(message).c_str();
  trace(line.c_str());
  // At most one history goes per record, and never the current one, which is about to be written
  // to. With a limit of 1000 nothing happens at 1000; at 1001 an oldest history of 40 records goes
  // and the count falls to 961 before the new record is counted.
  if (iv_uNumOfHistoryRecords > iv_uMaxNumOfHistoryRecords) {
    typename CollOfHistories::Cursor cursor(iv_collOfHistories);
    cursor.setToFirst();
    History *oldest = cursor.element();
    if (oldest != current) {
      iv_uNumOfHistoryRecords -= oldest->numberOfRecords();
      iv_collOfHistories.removeAt(cursor);
      delete oldest;
    }
  }
  current->add(resourceId, message);
  countNewHistoryRecord();
}

void ZelStructure::recordHistory(ZelImmStr::Handle *resourceId, const char *message) {
  // The local string holds the handle for the length of the call.
  ZelImmStr interned(message, *this);
  recordHistory(resourceId, interned.getHandle());
}

void ZelStructure::setHistoryFootprint(const char *footprint) {
  // Without an open history the footprint is dropped; none is opened for it.
  if (iv_pCurrentHistory == nullptr) return;
  ZelImmStr interned(footprint, *this);
  iv_pCurrentHistory->setFootprint(interned.getHandle());
}

void ZelStructure::closeCurrentHistory() {
  if (iv_pCurrentHistory == nullptr) return;
  iv_pCurrentHistory->recordEnd();
  writeHistoryFile(*iv_pCurrentHistory);
  // The history remains in the collection; clearing the pointer makes the next record open a new
  // one.
  iv_pCurrentHistory = nullptr;
}

void ZelStructure::addOrReplaceHistory(History *history) {
  typename CollOfHistories::Cursor cursor(iv_collOfHistories);
  if (iv_collOfHistories.locateElementWithKey(history->getKey(), cursor)) {
    History *existing = cursor.element();
    // Adding the same object again must not delete it.
    if (existing == history) return;
    iv_uNumOfHistoryRecords -= existing->numberOfRecords();
    iv_collOfHistories.removeAt(cursor);
    // The pointer must not outlive the history it names.
    if (existing == iv_pCurrentHistory) iv_pCurrentHistory = nullptr;
    delete existing;
    // The removal has moved the cursor, so the place for the key is looked up again.
    iv_collOfHistories.locateElementWithKey(history->getKey(), cursor);
  }
  iv_collOfHistories.addAt(history, cursor);
}

bool ZelStructure::removeHistory(History *history) { return iv_collOfHistories.remove(history); }

// Token 0xFFFFFFFF asks for the current history, any other but 0 for the one with exactly that
// key, and 0 for a range of start times. Returns 1 if a history was queried, else 0.
int ZelStructure::queryHistory(ZelDataVector::OutMsg::Table &table, const History::Filter &filter,
                               std::uint32_t token, std::uint32_t begDate, std::uint32_t begTime,
                               std::uint32_t endDate, std::uint32_t endTime) const {
  typename CollOfHistories::Cursor cursor(iv_collOfHistories);
  if (token == 0xFFFFFFFF) {
    if (iv_pCurrentHistory == nullptr) return 0;
    iv_pCurrentHistory->query(table, filter);
    return 1;
  }
  if (token != 0) {
    const History::Key key{ZelTime::Stamp(begDate, begTime), token};
    if (!iv_collOfHistories.locateElementWithKey(key, cursor)) return 0;
    cursor.element()->query(table, filter);
    return 1;
  }
  // The end is exclusive: with histories begun at 10:00, 11:00 and 12:00, a range from 10:00 to
  // 12:00 takes the first two, because token 1 at 12:00 is already greater than the bound with
  // token 0. Null means up to the last.
  const History *end = nullptr;
  if (endDate != 0) {
    typename CollOfHistories::Cursor endCursor(iv_collOfHistories);
    if (iv_collOfHistories.locateElementWithGreaterKey(History::Key{ZelTime::Stamp(endDate, endTime), 0}, endCursor))
      end = endCursor.element();
  }
  bool started = begDate == 0
                     ? cursor.setToFirst()
                     : iv_collOfHistories.locateElementWithGreaterKey(History::Key{ZelTime::Stamp(begDate, begTime), 0},
                                                                      cursor);
  int queried = 0;
  for (; started && cursor.isValid() && cursor.element() != end; cursor.setToNext()) {
    cursor.element()->query(table, filter);
    queried = 1;
  }
  return queried;
}

// Returns 0 as soon as the callback does, and 1 when the walk was completed, even if there was no
// message.
int ZelStructure::forEachResourceHistoryMsg(ZelResource *resource, HistoryMsgCallback callback, void *data) const {
  typename CollOfHistories::Cursor cursor(iv_collOfHistories);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const History *history = cursor.element();
    const char *footprint = history->getFootprint().isNull() ? nullptr : history->getFootprint().getText().c_str();
    History::CollOfResourceHistories::Cursor histories(history->getResourceHistories());
    for (histories.setToFirst(); histories.isValid(); histories.setToNext()) {
      const ZelResource::History *resourceHistory = histories.element();
      // Histories know their resource by id, so the match is with the resource that bears the id
      // now.
      if (locateResource(resourceHistory->getId().getHandle()) != resource) continue;
      for (const ZelResource::History::Record *record = resourceHistory->getFirstRecord(); record != nullptr;
           record = record->getSeqNextElement())
        if (callback(history->getToken(), history->getBegDate(), history->getBegTime(), history->getEndDate(),
                     history->getEndTime(), footprint, record->getMessage().getText().c_str(), data) == 0)
          return 0;
    }
  }
  return 1;
}
