/*
 * Keeps the messages of a history map as heap elements in a set keyed by number, each number at
 * most once. Adding replaces or inserts, locating also reports whether the message holds the text
 * marker, and a query writes the map out. The map owns its elements: whatever leaves the set is
 * deleted here.
 */
#include "engine/model/ZelVariableHistoryMap.h"

#include <cstring>

#include "engine/model/ZelStructure.h"

void ZelVariable::HistoryMap::MapElem::setMessage(ZelImmStr::Handle *message) {
  iv_strMessage.setHandle(message);
  // Worked out once when the message is set, so a lookup need not search the text again.
  iv_fInsertText = std::strstr(ZelImmStr::getText(message), cv_szInsertTextMarker) != nullptr;
}

ZelVariable::HistoryMap::HistoryMap(ZelImmStr::Handle *id)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()), iv_strId(id) {}

ZelVariable::HistoryMap::~HistoryMap() {
  cleanupMap();
  // The structure may already be gone when the map is destroyed, hence the check.
  if (ZelStructure::current != nullptr) ZelStructure::current->removeVariableHistoryMap(this);
}

ZelConfig::Object::Factory *ZelVariable::HistoryMap::getConfigObjectFactory() const { return cv_pFactory; }

void ZelVariable::HistoryMap::addMessage(std::uint32_t number, ZelImmStr::Handle *message) {
  decltype(iv_map)::Cursor cursor(iv_map);
  // On a miss the cursor is passed on to addAt as the place for the new element, so nothing may
  // change the set in between.
  if (iv_map.locateElementWithKey(number, cursor))
    cursor.element()->setMessage(message);
  else
    iv_map.addAt(new MapElem(number, message), cursor);
}

void ZelVariable::HistoryMap::addMessage(std::uint32_t number, const char *message) {
  ZelImmStr interned(message, ZelStructure::current->dictionary());
  addMessage(number, interned.getHandle());
}

bool ZelVariable::HistoryMap::removeMessage(std::uint32_t number) {
  decltype(iv_map)::Cursor cursor(iv_map);
  if (!iv_map.locateElementWithKey(number, cursor)) return false;
  // Fetched before removeAt, since the cursor gives no access to the element once it is removed.
  MapElem *elem = cursor.element();
  iv_map.removeAt(cursor);
  delete elem;
  return true;
}

ZelImmStr::Handle *ZelVariable::HistoryMap::locateMessage(std::uint32_t number, bool *insertText) const {
  decltype(iv_map)::Cursor cursor(iv_map);
  const bool found = iv_map.locateElementWithKey(number, cursor);
  // The cursor is read only after a hit; on a miss the flag becomes false and the result null.
  if (insertText != nullptr) *insertText = found && cursor.element()->insertsText();
  return found ? cursor.element()->getMessage() : nullptr;
}

void ZelVariable::HistoryMap::cleanupMap() {
  decltype(iv_map)::Cursor cursor(iv_map);
  while (cursor.setToLast()) {
    MapElem *elem = cursor.element();
    iv_map.removeAt(cursor);
    delete elem;
  }
}

void ZelVariable::HistoryMap::query(ZelDataVector::OutMsg::Table &table) const {
  // One row for the map, then one block per number and message; an empty map still gives its row.
  table.addRow();
  table.setData(0x2011, iv_strId.getText());
  if (getConfigSource() != nullptr) table.setData(0x11011, getConfigSource()->getId().getText());
  decltype(iv_map)::Cursor cursor(iv_map);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addBlock();
    table.setData(0x2020, cursor.element()->getNumber());
    table.setData(0x2051, ZelImmStr::getText(cursor.element()->getMessage()));
  }
}
