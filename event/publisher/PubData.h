#pragma once
// The event row handed to publisher plug-ins, and its operations. Every row of an engine
// event vector becomes one DVS_Table_Row of 66 cells; cell i holds the attribute named
// DVS_ATTR_TABLE[i]. The two structures are a binary interface with plug-ins built apart
// from the daemon: their layout never changes.
//
// Texts longer than a cell's field are cut at a UTF-8 character boundary; names longer than
// a cell's name field match no attribute and are dropped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "event/publisher/PubStatus.h"

class PubData {
 public:
  static constexpr int DVS_TABLE_COL_NAME_MAX_LENGTH = 128;
  static constexpr int DVS_TABLE_COL_STRVAL_MAX_LENGTH = 1024;
  static constexpr int DVS_ATTR_TABLE_SIZE = 66;

  struct DVS_Table_Col {
    char name[DVS_TABLE_COL_NAME_MAX_LENGTH];
    int32_t reserved1;
    char strVal[DVS_TABLE_COL_STRVAL_MAX_LENGTH];
    int32_t reserved2;
    int32_t intVal;
    int32_t attrIndex;  // position in DVS_ATTR_TABLE; -1 for an empty cell
  };

  struct DVS_Table_Row {
    int32_t capacity;
    int32_t filled;
    DVS_Table_Col cols[DVS_ATTR_TABLE_SIZE];
  };

  // The attribute names by index.
  static const char *const DVS_ATTR_TABLE[DVS_ATTR_TABLE_SIZE];

  // A new row of `capacity` empty cells (C heap), freed by deleteDVSTableRow.
  static DVS_Table_Row *createDVSTableRow(int capacity);
  static void deleteDVSTableRow(DVS_Table_Row *row);
  static void resetDVSTableRow(DVS_Table_Row *row);

  // The index of the exact name in DVS_ATTR_TABLE, or -1.
  static int getResourceAttributeIndex(const char *name);
  // A free-standing cell (C heap) for the attribute `name`; null name or text leave the
  // fields empty.
  static DVS_Table_Col *createDVSTableCol(const char *name, int value, const char *text);
  // Moves the cell into its attribute's slot of the row, replacing what the slot held, and
  // frees it; a cell of no attribute is only freed. Throws PubError (reason 0) for a null
  // row or cell, and when a new cell would exceed the row's capacity.
  static void addDVSTableCol(DVS_Table_Row *row, DVS_Table_Col *col);
  // createDVSTableCol and addDVSTableCol in one step.
  static void addCell(DVS_Table_Row *row, const char *name, int value, const char *text);

  // The cell's integer, or -1 for a null row, an index outside the row or an empty cell.
  static int getDVSTableRowIntVal(const DVS_Table_Row *row, int index);
  // The cell's text, or null on the same conditions.
  static const char *getDVSTableRowStrVal(const DVS_Table_Row *row, int index);
  // Replaces the text of a filled cell; nothing otherwise or for a null text.
  static void setDVSTableRowStrVal(DVS_Table_Row *row, int index, const char *text);

  // The entry of `table` whose num is `value`; the first entry when none is.
  static const Status *getStatus(const Status *table, int size, int value);
  // The position of an observed state in STATUS_OBSERVED; 0 (Null) for any other value.
  static int getDVSObservedIndex(int value);

  // Appends the row's attributes as `table` formats them. Mode 1 quotes the texts of kind 2
  // between single quotes, doubling a quote inside them.
  static void addAttributes(const EventAttr *table, int count, const DVS_Table_Row *row, std::string *text,
                            int mode);
  // One trace line per filled cell.
  static void printDVSTableRow(const DVS_Table_Row *row);

  // Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
  static std::string::size_type utf8Prefix(const char *text, std::string::size_type limit);
};

static_assert(sizeof(PubData::DVS_Table_Col) == 1168);
static_assert(offsetof(PubData::DVS_Table_Col, name) == 0);
static_assert(offsetof(PubData::DVS_Table_Col, reserved1) == 128);
static_assert(offsetof(PubData::DVS_Table_Col, strVal) == 132);
static_assert(offsetof(PubData::DVS_Table_Col, reserved2) == 1156);
static_assert(offsetof(PubData::DVS_Table_Col, intVal) == 1160);
static_assert(offsetof(PubData::DVS_Table_Col, attrIndex) == 1164);
static_assert(sizeof(PubData::DVS_Table_Row) == 77096);
static_assert(offsetof(PubData::DVS_Table_Row, capacity) == 0);
static_assert(offsetof(PubData::DVS_Table_Row, filled) == 4);
static_assert(offsetof(PubData::DVS_Table_Row, cols) == 8);
