/*
 * Gives row and column access to one binary event vector. createDVSAccess() checks and copies the
 * bytes and builds the parsed stream that the other methods read; getDVSTableRow() then copies one
 * table row into the cells of a publisher row. A row cursor is kept between calls, so reading rows
 * in rising order is cheap. deleteDVSAccess() undoes everything and also serves the destructor,
 * failed builds and repeated builds. Two static helpers load a vector from a file and free it
 * again.
 */
#include "event/publisher/PubDVSAccess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event/publisher/EventCopy.h"
#include "event/publisher/PublisherSupport.h"
#include "grindle/stream/ZelStream.h"

namespace {

constexpr uint32_t kMark = 0x12345678;

uint32_t translate(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24); }

// The parameter cell of one repeated group.
struct Parameter {
  std::string name;
  std::string text;
  // Number and type stay 0 when the group has no such column.
  uint32_t number = 0;
  uint32_t type = 0;
};

constexpr uint32_t kQualifiedParameter = 4;

}  // namespace

PubDVSAccess::~PubDVSAccess() { deleteDVSAccess(); }

// The caller must supply at least 12 readable bytes. Any first word other than the native mark is
// taken as the swapped byte order.
uint32_t PubDVSAccess::getDVSSize(const void *vector) {
  uint32_t head[3];
  std::memcpy(head, vector, sizeof head);
  return head[0] == kMark ? head[2] : translate(head[2]);
}

int PubDVSAccess::createDVSAccess(const void *vector) {
  // Lets one object be filled again: the former vector is gone even if the new one is refused.
  deleteDVSAccess();
  const uint32_t length = EventCopy::checkedLength(vector);
  if (length == 0) return 1;
  auto *buffer = static_cast<unsigned char *>(std::malloc(length));
  if (buffer == nullptr) return 1;
  // The copy makes the object independent of the caller's buffer, which may be freed after this
  // call.
  std::memcpy(buffer, vector, length);
  iv_inputStream = zel_createStream(0);
  iv_inputStream->pStart = iv_inputStream->pCurrent = buffer;
  iv_inputStream->pEnd = iv_inputStream->pLimit = buffer + length;
  iv_inputStream->uSize = length;
  // Marks the stream as owner of the buffer; deleteDVSAccess() has no free() of its own for it.
  iv_inputStream->fOwnsData = 1;
  iv_traceHandler = zel_createTraceHandler(0, 0, 0, 0);
  iv_completeStream = zel_preprocessStream(buffer, length, iv_traceHandler);
  if (iv_completeStream == nullptr) {
    // The members set so far are released here, so a failed build leaves the object empty and the
    // getters return 0.
    deleteDVSAccess();
    return 1;
  }
  iv_completeStream->pTraceHandler = iv_traceHandler;
  return 0;
}

void PubDVSAccess::deleteDVSAccess() {
  // The cursor goes first because it was made from the complete stream, which in turn was made
  // from the input buffer. The null checks allow half-built objects and repeated calls.
  if (iv_rowCursor != nullptr) zel_deleteCursor(iv_rowCursor);
  iv_rowCursor = nullptr;
  iv_cursorTable = -1;
  if (iv_completeStream != nullptr) zel_deleteCStream(iv_completeStream);
  if (iv_inputStream != nullptr) zel_deleteStream(iv_inputStream);
  if (iv_traceHandler != nullptr) zel_deleteTraceHandler(iv_traceHandler);
  iv_completeStream = nullptr;
  iv_inputStream = nullptr;
  iv_traceHandler = nullptr;
}

size_t PubDVSAccess::size() const { return iv_inputStream != nullptr ? iv_inputStream->uSize : 0; }

size_t PubDVSAccess::footprint() const {
  return zel_heapBlockBytes(sizeof(PubDVSAccess)) + zel_streamHeapBytes(iv_inputStream) +
         zel_cstreamHeapBytes(iv_completeStream) + zel_traceHandlerHeapBytes(iv_traceHandler);
}

int PubDVSAccess::getNumberTables() const {
  if (iv_completeStream == nullptr || iv_completeStream->pTableDir == nullptr) return 0;
  return static_cast<int>(iv_completeStream->pTableDir->uNumOfTables);
}

zel_cursor *PubDVSAccess::createTableAccess(int table) const {
  zel_cursor *cursor = zel_createCursor(iv_completeStream);
  cursor->pTableDesc = zel_getTableDesc(iv_completeStream, static_cast<uint32_t>(table));
  return cursor;
}

int PubDVSAccess::getNumberRows(int table) const {
  if (table < 0 || table >= getNumberTables()) return 0;
  // A cursor of its own, so counting rows does not move the one that getDVSTableRow() keeps.
  zel_cursor *cursor = createTableAccess(table);
  uint32_t rows = zel_getTableRowNumber(cursor->pCStream, static_cast<uint32_t>(table));
  zel_deleteCursor(cursor);
  return static_cast<int>(rows);
}

const char *PubDVSAccess::entryText(uint32_t index) const {
  const char *text = zel_get_entry(iv_completeStream, index);
  return text != nullptr ? zel_e2aCStream(iv_completeStream, text) : nullptr;
}

// The domain name comes from table 0, whichever table the row belongs to, and is added only if
// that is an event table. The integer at the event data offset is the index of the text entry.
void PubDVSAccess::addClusterName(PubData::DVS_Table_Row *row) const {
  const zel_tableDesc *first = zel_getTableDesc(iv_completeStream, 0);
  if (first == nullptr || !first->fEventTable) return;
  const char *domain = entryText(zel_decIntA(iv_completeStream->pStream, first->uEventDataOffset));
  if (domain != nullptr) PubData::addCell(row, "pub.DomainName", 0, domain);
}

void PubDVSAccess::addDVSColumns(zel_cursor *cursor, PubData::DVS_Table_Row *row) const {
  uint32_t id = 0, value = 0;
  int isString = 0;
  // Fixed columns become one cell each, holding either text or a number. Columns without a value
  // or a known name are left out.
  for (; zel_cursorValidFixCol(cursor); zel_cursorNextFixCol(cursor)) {
    if (!zel_accessEntryByCursor(cursor, &id, &isString, &value)) continue;
    const char *name = zel_getTableVar(var_htab_l, id, 17);
    if (name == nullptr) continue;
    if (isString)
      PubData::addCell(row, name, 0, entryText(value));
    else
      PubData::addCell(row, name, static_cast<int>(value), nullptr);
  }
  for (zel_cursorFirstVarRpt(cursor); zel_cursorValidVarRpt(cursor); zel_cursorNextVarRpt(cursor)) {
    // A fresh one for each repeated group, so a missing column does not take its value from the
    // group before.
    Parameter parameter;
    for (; zel_cursorValidVarCol(cursor); zel_cursorNextVarCol(cursor)) {
      if (!zel_accessEntryByCursor(cursor, &id, &isString, &value)) continue;
      const char *column = zel_getTableVar(var_htab_l, id, 17);
      if (column == nullptr) continue;
      const char *text = isString ? entryText(value) : nullptr;
      if (isString && std::strcmp(column, "cols.EventParmStringVal") == 0)
        parameter.text = text != nullptr ? text : "";
      else if (isString && std::strcmp(column, "cols.EventParaQual") == 0)
        parameter.name = text != nullptr ? text : "";
      else if (!isString && std::strcmp(column, "cols.EventParmIntVal") == 0)
        parameter.number = value;
      else if (!isString && std::strcmp(column, "cols.EventParaType") == 0)
        parameter.type = value;
    }
    // Type 4 keeps the name given in the group. For the others the type in hexadecimal is the
    // name: type 1 gives "1" and type 26 gives "1a".
    if (parameter.type != kQualifiedParameter) {
      // A 32-bit value needs at most 8 hexadecimal digits and the closing zero.
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", parameter.type);
      parameter.name = hex;
    }
    PubData::addCell(row, parameter.name.c_str(), static_cast<int>(parameter.number), parameter.text.c_str());
  }
}

void PubDVSAccess::getDVSTableRow(PubData::DVS_Table_Row *row, int table, int rowNumber) const {
  std::string line = "PubDVSAccess::getDVSTableRow() Table: " + std::to_string(table) +
                     " Row: " + std::to_string(rowNumber);
  publisher_trace(line.c_str());
  if (iv_completeStream == nullptr || table < 0 || table >= getNumberTables() || rowNumber < 0) return;
  zel_cursor *cursor = cursorAt(table, rowNumber);
  // Comes before the row test, so a row number past the end still yields the domain name, but no
  // columns.
  addClusterName(row);
  if (zel_cursorValidRow(cursor)) addDVSColumns(cursor, row);
}

// Moves the kept cursor forward to the wanted row. Reading 1000 rows in order takes 999 steps in
// all, where starting over for each row would take 499500. The method is const but changes the
// cursor, so one object must not be read by two threads at once.
zel_cursor *PubDVSAccess::cursorAt(int table, int rowNumber) const {
  // The cursor is only moved forward here, so another table or an earlier row needs a new one: row
  // 2 after row 5 starts again at row 0.
  if (iv_rowCursor == nullptr || iv_cursorTable != table || iv_cursorRow > rowNumber) {
    if (iv_rowCursor != nullptr) zel_deleteCursor(iv_rowCursor);
    iv_rowCursor = createTableAccess(table);
    iv_cursorTable = table;
    iv_cursorRow = 0;
  }
  for (; iv_cursorRow < rowNumber; ++iv_cursorRow) zel_cursorNextRow(iv_rowCursor);
  // The columns read last time are read again from the start of the row.
  zel_cursor *cursor = iv_rowCursor;
  // Needed when the same row is asked for twice: the column positions would otherwise still stand
  // where the last reading ended.
  cursor->uFixedColumn = cursor->uRepeat = cursor->uRepeatColumn = 0;
  cursor->fInRepeat = 0;
  return cursor;
}

// Reads the length from the first 12 bytes, then the whole vector from the start. The caller frees
// the result with deleteDVSBinary(); on failure it is null and the size is left untouched.
char *PubDVSAccess::loadDVSBinary(const char *path, size_t *size) {
  if (path == nullptr || size == nullptr) return nullptr;
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  uint32_t head[3];
  char *buffer = nullptr;
  if (std::fread(head, 1, sizeof head, file) == sizeof head) {
    const uint32_t length = getDVSSize(head);
    // malloc(0) may return null, which would look like a lack of memory, so at least one byte is
    // requested.
    buffer = static_cast<char *>(std::malloc(length > 0 ? length : 1));
    std::rewind(file);
    // A file shorter than its stated length is refused; bytes beyond that length are ignored.
    if (buffer != nullptr && std::fread(buffer, 1, length, file) != length) {
      std::free(buffer);
      buffer = nullptr;
    }
    if (buffer != nullptr) *size = length;
  }
  std::fclose(file);
  return buffer;
}

void PubDVSAccess::deleteDVSBinary(char *buffer) { std::free(buffer); }
