/*
 * Keeps event rows in which a cell's position is the index of its attribute name. Data enters by
 * name: the name is looked up, a cell is built on the C heap, and addDVSTableCol copies it into
 * its slot and frees it on every path, including those that throw. Data leaves by index, and an
 * attrIndex of -1 marks a slot as empty for readers and writers alike. A row must therefore be
 * reset before its first use, which createDVSTableRow does.
 */
#include "event/publisher/PubData.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "event/publisher/PubError.h"

namespace {

// Copies at most `size` - 1 bytes of `text`, cut at a character boundary, with its NUL.
void copyText(char *field, int size, const char *text) {
  // With a field of 1024 bytes the limit is 1023; if a three-byte character starts at byte 1022,
  // only the 1022 bytes before it are copied.
  std::string::size_type length = PubData::utf8Prefix(text, static_cast<std::string::size_type>(size - 1));
  std::memcpy(field, text, length);
  field[length] = '\0';
}

void clearCol(PubData::DVS_Table_Col &col) {
  col.name[0] = '\0';
  col.reserved1 = 0;
  col.strVal[0] = '\0';
  col.reserved2 = 0;
  col.intVal = 0;
  col.attrIndex = -1;
}

// The index is tested against the array size as well as the capacity, because the capacity is a
// plain field that anyone holding the row can change.
bool validCell(const PubData::DVS_Table_Row *row, int index) {
  return row != nullptr && index >= 0 && index < row->capacity && index < PubData::DVS_ATTR_TABLE_SIZE &&
         row->cols[index].attrIndex != -1;
}

}  // namespace

PubData::DVS_Table_Row *PubData::createDVSTableRow(int capacity) {
  auto *row = static_cast<DVS_Table_Row *>(std::malloc(sizeof(DVS_Table_Row)));
  if (row == nullptr) throw std::bad_alloc();
  resetDVSTableRow(row);
  // The memory always holds all 66 cells; the capacity only limits which may be used. A request
  // for 100 becomes 66 and one for -5 becomes 0.
  row->capacity = capacity < 0 ? 0 : capacity > DVS_ATTR_TABLE_SIZE ? DVS_ATTR_TABLE_SIZE : capacity;
  return row;
}

void PubData::deleteDVSTableRow(DVS_Table_Row *row) { std::free(row); }

// The capacity stays as it was, so a row can be emptied and filled again.
void PubData::resetDVSTableRow(DVS_Table_Row *row) {
  if (row == nullptr) return;
  for (DVS_Table_Col &col : row->cols) clearCol(col);
  row->filled = 0;
}

int PubData::getResourceAttributeIndex(const char *name) {
  // Built once, on the first call. The keys are views of the table's own strings, so nothing is
  // copied.
  static const std::unordered_map<std::string_view, int> indexOf = [] {
    std::unordered_map<std::string_view, int> map;
    for (int i = 0; i < DVS_ATTR_TABLE_SIZE; ++i) map.emplace(DVS_ATTR_TABLE[i], i);
    return map;
  }();
  // This test must come first, as a string view cannot be made from a null pointer.
  if (name == nullptr) return -1;
  const auto found = indexOf.find(name);
  return found != indexOf.end() ? found->second : -1;
}

PubData::DVS_Table_Col *PubData::createDVSTableCol(const char *name, int value, const char *text) {
  auto *col = static_cast<DVS_Table_Col *>(std::malloc(sizeof(DVS_Table_Col)));
  if (col == nullptr) throw std::bad_alloc();
  clearCol(*col);
  // The index is found from the whole name, before the copy below may shorten it.
  col->attrIndex = getResourceAttributeIndex(name);
  if (name != nullptr) copyText(col->name, DVS_TABLE_COL_NAME_MAX_LENGTH, name);
  if (text != nullptr) copyText(col->strVal, DVS_TABLE_COL_STRVAL_MAX_LENGTH, text);
  col->intVal = value;
  return col;
}

void PubData::addDVSTableCol(DVS_Table_Row *row, DVS_Table_Col *col) {
  if (row == nullptr || col == nullptr) {
    std::free(col);
    throw PubError(0, "Internal Error: PubData::addDVSTableCol() Input null.\n");
  }
  const int index = col->attrIndex;
  // An unknown name (-1) and an attribute beyond a smaller row's capacity are both dropped without
  // an error.
  if (index < 0 || index >= row->capacity) {
    std::free(col);
    return;
  }
  DVS_Table_Col &slot = row->cols[index];
  // A replaced cell keeps its place in the count.
  if (slot.attrIndex == -1) {
    if (row->filled >= row->capacity) {
      std::free(col);
      throw PubError(0, "Internal Error: PubData::addDVSTableCol() No more Memory\n");
    }
    ++row->filled;
  }
  // The copy includes attrIndex, which is what marks the slot as filled.
  std::memcpy(&slot, col, sizeof slot);
  std::free(col);
}

void PubData::addCell(DVS_Table_Row *row, const char *name, int value, const char *text) {
  addDVSTableCol(row, createDVSTableCol(name, value, text));
}

// A cell that really holds -1 looks the same as a missing one to the caller.
int PubData::getDVSTableRowIntVal(const DVS_Table_Row *row, int index) {
  return validCell(row, index) ? row->cols[index].intVal : -1;
}

// The pointer leads into the row itself, so it ends with the row and shows later changes to the
// cell.
const char *PubData::getDVSTableRowStrVal(const DVS_Table_Row *row, int index) {
  return validCell(row, index) ? row->cols[index].strVal : nullptr;
}

void PubData::setDVSTableRowStrVal(DVS_Table_Row *row, int index, const char *text) {
  if (!validCell(row, index) || text == nullptr) return;
  copyText(row->cols[index].strVal, DVS_TABLE_COL_STRVAL_MAX_LENGTH, text);
}
