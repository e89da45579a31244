/*
 * Turns state numbers into names and the cells of a row into text, as a table of EventAttr entries
 * directs. An entry with a status table prints the name of the cell's integer. Without one,
 * attrTableSize serves as the kind: 0 for an integer, 1 for plain text, 2 for text that mode 1
 * quotes.
 */
#include <cstring>
#include <string>

#include "event/publisher/PubData.h"
#include "event/publisher/PublisherSupport.h"

// The fallback is the first entry, so the table must not be empty.
const Status *PubData::getStatus(const Status *table, int size, int value) {
  for (int i = 0; i < size; ++i)
    if (table[i].num == value) return &table[i];
  return table;
}

int PubData::getDVSObservedIndex(int value) {
  if (value < 0 || value >= tableSize(STATUS_OBSERVED_REVERSE)) return 0;
  return STATUS_OBSERVED_REVERSE[value];
}

std::string::size_type PubData::utf8Prefix(const char *text, std::string::size_type limit) {
  std::string::size_type length = std::strlen(text);
  // Past this test the text is longer than the limit, so the byte at the limit can be read. A
  // two-byte character with limit 1 is cut to length 0.
  if (length <= limit) return length;
  // Back off over continuation bytes so that the cut falls before a lead byte.
  std::string::size_type cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

namespace {

// The value it's becomes 'it''s'.
void appendQuoted(std::string *text, const char *value) {
  text->push_back('\'');
  for (const char *c = value; *c != '\0'; ++c) {
    if (*c == '\'') text->push_back('\'');
    text->push_back(*c);
  }
  text->push_back('\'');
}

}  // namespace

void PubData::addAttributes(const EventAttr *table, int count, const DVS_Table_Row *row, std::string *text,
                            int mode) {
  for (int i = 0; i < count; ++i) {
    const EventAttr &attr = table[i];
    const char *prefix = attr.attrStr != nullptr ? attr.attrStr : "";
    if (attr.attrTable != nullptr) {
      text->append(prefix);
      // A missing cell reads as -1 and still prints the prefix with a name, normally the first
      // entry's.
      text->append(getStatus(attr.attrTable, attr.attrTableSize, getDVSTableRowIntVal(row, attr.attrIndex))->string);
      continue;
    }
    if (attr.attrTableSize == 0) {
      int value = getDVSTableRowIntVal(row, attr.attrIndex);
      // Here -1 counts as missing, and the prefix is left out too.
      if (value != -1) text->append(prefix).append(std::to_string(value));
      continue;
    }
    const char *value = getDVSTableRowStrVal(row, attr.attrIndex);
    if (value == nullptr || *value == '\0') continue;
    if (attr.attrTableSize == 1 || (attr.attrTableSize == 2 && mode == 0)) {
      text->append(prefix).append(value);
    } else if (attr.attrTableSize == 2 && mode == 1) {
      text->append(prefix);
      appendQuoted(text, value);
    }
  }
}

void PubData::printDVSTableRow(const DVS_Table_Row *row) {
  // Tested before the loop so that no lines are built while tracing is off.
  if (row == nullptr || !publisher_traceOn()) return;
  for (int i = 0; i < row->capacity; ++i) {
    const DVS_Table_Col &col = row->cols[i];
    if (col.attrIndex == -1) continue;
    std::string line = std::string("name: ") + col.name + " str: " + col.strVal + " int: " + std::to_string(col.intVal);
    publisher_trace(line.c_str());
  }
}
