#pragma once
// An opened private copy of one engine event vector, read row by row into event rows.
// The engine work queue thread opens it, the publisher thread reads and deletes it.
#include <cstddef>
#include <cstdint>

#include "event/publisher/PubData.h"

struct zel_stream;
struct zel_cstream;
struct zel_traceHandler;
struct zel_cursor;

class PubDVSAccess {
 public:
  PubDVSAccess() = default;
  ~PubDVSAccess();
  PubDVSAccess(const PubDVSAccess &) = delete;
  PubDVSAccess &operator=(const PubDVSAccess &) = delete;

  // Copies and opens the vector: 0 when open, 1 when it is not a well-formed data vector
  // (nothing is kept then).
  int createDVSAccess(const void *vector);
  void deleteDVSAccess();

  int getNumberTables() const;
  int getNumberRows(int table) const;
  // Fills the row with the domain name and the cells of row `rowNumber` of `table`; past
  // the table's end only the domain name.
  void getDVSTableRow(PubData::DVS_Table_Row *row, int table, int rowNumber) const;
  // The bytes the copy holds.
  size_t size() const;
  // The heap this object takes while it is open and unread: itself, the copy and what
  // opening it made, as the allocator counts them.
  size_t footprint() const;

  // The total length of a vector from its first three words, in either byte order.
  static uint32_t getDVSSize(const void *vector);
  // The whole data-vector file at `path` in a new buffer (its length in `size`), or null
  // when it cannot be read whole. Free it with deleteDVSBinary.
  static char *loadDVSBinary(const char *path, size_t *size);
  static void deleteDVSBinary(char *buffer);

 private:
  zel_cursor *createTableAccess(int table) const;
  // A cursor on row `rowNumber` of `table`: the one of the previous row moved on when it
  // stands before it, so that reading a table row by row steps over each row once.
  zel_cursor *cursorAt(int table, int rowNumber) const;
  void addClusterName(PubData::DVS_Table_Row *row) const;
  void addDVSColumns(zel_cursor *cursor, PubData::DVS_Table_Row *row) const;
  const char *entryText(uint32_t index) const;

  zel_stream *iv_inputStream = nullptr;
  zel_cstream *iv_completeStream = nullptr;
  zel_traceHandler *iv_traceHandler = nullptr;
  mutable zel_cursor *iv_rowCursor = nullptr;
  mutable int iv_cursorTable = -1;
  mutable int iv_cursorRow = 0;
};
