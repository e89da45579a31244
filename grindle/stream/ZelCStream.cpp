/*
 * Turns a binary vector into tables, procedures and dictionary strings that callers reach through
 * a zel_cstream, and walks table cells with a zel_cursor. zel_preprocessStream reads the frame,
 * then the dictionary, then the other sub-vectors, and records offsets into the caller's buffer,
 * which is not copied and must outlive the result. A cursor stores only positions: each call
 * rebuilds a TableCursor from them, and rowCursor is the shared step that does so. The caller
 * chooses the table by setting pTableDesc, then moves by row, fixed column, repeat and repeat
 * column.
 */
#include <new>
#include <string>
#include <vector>

#include "engine/language/DictionaryLayout.h"
#include "engine/language/Fault.h"
#include "engine/language/SubVectorRun.h"
#include "engine/language/TableCursor.h"
#include "engine/language/TableLayout.h"
#include "engine/language/Translate.h"
#include "engine/language/VectorFrame.h"
#include "grindle/stream/ZelStream.h"

using namespace ZelDataVector;

// What a preprocessed stream keeps besides its public fields.
struct zel_cstreamData {
  // Runs parallel to layouts: entry i of both describes the same table, and layoutOf depends on
  // that. Pointers to these entries are handed out, so the vector must not grow once preprocessing
  // is done.
  std::vector<zel_tableDesc> tables;
  std::vector<TableLayout> layouts;
  std::vector<zel_procedureDesc> procedures;
  zel_tableDirectory tableDir{};
  zel_procedureDirectory procedureDir{};
  std::string pool;                 // the dictionary's string pool, in ASCII
  // Holds one offset into the pool per dictionary entry. Index 0 stands for no string, so its slot
  // stays 0 and is not read.
  std::vector<std::uint32_t> textOffsets;
  // True when words in the buffer have the other byte order; every later read of a cell needs it,
  // as the buffer itself is left unchanged.
  bool swapped = false;
};

namespace {

// Copies the string pool and the offsets out of the dictionary sub-vector. Characters and words
// are converted independently, the first by code page and the second by byte order.
void readDictionary(zel_cstreamData &data, const unsigned char *sub, Word length, bool swapped, bool ebcdic) {
  DictionaryLayout layout = readDictionaryLayout(sub, length, swapped);
  data.pool.assign(reinterpret_cast<const char *>(sub + layout.poolOffset), layout.poolSize);
  // The translation works in place and byte for byte, so the offsets loaded below still fit the
  // pool.
  if (ebcdic) translate(data.pool.data(), data.pool.size(), ceEBCDIC);
  data.textOffsets.resize(layout.uCount);
  for (Word i = 1; i < layout.uCount; ++i) data.textOffsets[i] = loadWord(sub + layout.entryOffset(i), swapped);
}

void readVector(zel_cstream &cstream, zel_cstreamData &data, const unsigned char *vector, std::size_t length) {
  VectorFrame frame = readVectorFrame(vector, length);
  data.swapped = frame.fTranslateWords;
  cstream.fEBCDIC = frame.fTranslateChars;
  std::vector<SubVectorRef> run =
      readSubVectorRun(vector, frame.subVectorsBegin(), frame.subVectorsEnd(), frame.fTranslateWords);
  // The dictionary is read first, wherever it stands in the run, because tables and procedures are
  // checked against its entry count. Without one the count stays 0.
  if (const SubVectorRef *dictionary = findSubVector(run, svDictionary)) {
    readDictionary(data, vector + dictionary->offset, dictionary->uLength, data.swapped, cstream.fEBCDIC);
    cstream.uNumOfEntries = static_cast<std::uint32_t>(data.textOffsets.size());
  }
  for (const SubVectorRef &sub : run) {
    const unsigned char *at = vector + sub.offset;
    if (sub.uType == svTable || sub.uType == svEventTable) {
      TableLayout layout = readTableLayout(at, sub.uLength, sub.uType, data.swapped, cstream.uNumOfEntries);
      const DescriptorLayout &d = layout.descriptor;
      // Both lists are extended together to keep their indexes equal. The last field is set only
      // for an event table, to 8 bytes past the start of its sub-vector; for others it is 0.
      data.tables.push_back({d.uTableId, d.uScopeId, d.uRowWord, d.uFixedCount, d.uBlockCount, layout.fEvent,
                             layout.uClusterId, sub.offset, layout.fEvent ? sub.offset + 8 : 0});
      data.layouts.push_back(layout);
    } else if (sub.uType == svInstructions) {
      // The length is checked before the word at offset 8 is loaded.
      if (sub.uLength < cv_codeFirstInstructionOffset) throw Fault("INVALID INSTRUCTION SUB-VECTOR LENGTH");
      Word id = loadWord(at + 8, data.swapped);
      // The procedure is named by a dictionary index; one that does not fit ends the preprocessing
      // with an exception.
      if (const char *reason = stringIndexFault(id, cstream.uNumOfEntries, false))
        throwParameterError("PROCEDURE ID", reason, -1);
      data.procedures.push_back({id, sub.offset, sub.uLength});
    }
  }
}

// Finds the layout through the position of the descriptor in the table list: a pTableDesc pointing
// at the third entry gives index 2. It must therefore point into the list of the cursor's own
// stream, not at a copy. Null is returned while the cursor has no stream or table.
const TableLayout *layoutOf(const zel_cursor *cursor) {
  if (!cursor || !cursor->pCStream || !cursor->pTableDesc) return nullptr;
  const zel_cstreamData &data = *cursor->pCStream->pData;
  std::size_t index = static_cast<std::size_t>(cursor->pTableDesc - data.tables.data());
  return index < data.tables.size() ? &data.layouts[index] : nullptr;
}

// A cursor over the row the zel_cursor stands on, or none past the last row.
bool rowCursor(zel_cursor *cursor, TableCursor *&out, TableCursor &storage) {
  const TableLayout *layout = layoutOf(cursor);
  if (!layout) return false;
  const zel_stream *stream = cursor->pCStream->pStream;
  storage = TableCursor(stream->pStart + cursor->pTableDesc->uSubVectorOffset, *layout,
                        cursor->pCStream->pData->swapped);
  // A different pTableDesc than last time means the caller has switched tables, so the row starts
  // again at the first one. Assigning the same descriptor again does not rewind.
  if (cursor->pPositioned != cursor->pTableDesc) {
    cursor->pPositioned = cursor->pTableDesc;
    cursor->uRow = 0;
    cursor->uRowOffset = layout->rowsOffset;
  }
  // The offset is kept beside the row number because rows carry their own number of repeats and so
  // differ in length; it cannot be worked out from the number alone.
  storage.setRow(cursor->uRow, cursor->uRowOffset);
  out = &storage;
  return storage.isValidRow();
}

// Column and repeat positions belong to one row, so moving on puts the cursor back at the first
// fixed column, outside the repeats.
void startRow(zel_cursor *cursor) {
  cursor->uFixedColumn = cursor->uRepeat = cursor->uRepeatColumn = 0;
  cursor->fInRepeat = 0;
}

template <typename T>
std::size_t vectorHeapBytes(const std::vector<T> &v) {
  // Counts the capacity, which is what was allocated, not the number of elements in use. An empty
  // vector without capacity has no block.
  return v.capacity() != 0 ? zel_heapBlockBytes(v.capacity() * sizeof(T)) : 0;
}

std::size_t stringHeapBytes(const std::string &text) {
  // Short strings live inside the string object, and an empty string's capacity shows how long
  // they may be. With a capacity of 15 there, only a pool with a larger capacity counts, plus one
  // byte for the terminator.
  return text.capacity() > std::string().capacity() ? zel_heapBlockBytes(text.capacity() + 1) : 0;
}

}  // namespace

// Returns null for a null buffer, when memory runs out and when the vector is malformed; the
// reason is not passed on. On success the caller owns the result and releases it with
// zel_deleteCStream, while the buffer remains the caller's.
zel_cstream *zel_preprocessStream(const void *buffer, std::size_t length, zel_traceHandler *handler) {
  if (!buffer) return nullptr;
  auto *cstream = new (std::nothrow) zel_cstream{};
  if (!cstream) return nullptr;
  try {
    cstream->pData = new zel_cstreamData;
    readVector(*cstream, *cstream->pData, static_cast<const unsigned char *>(buffer), length);
  } catch (const std::exception &) {
    // The object may be half built here, even without its data; its fields were set to zero at
    // creation, so deletion finds either a valid pointer or null.
    zel_deleteCStream(cstream);
    return nullptr;
  }
  zel_cstreamData &data = *cstream->pData;
  // The cast is needed only because the stream call takes a non-const pointer.
  cstream->pStream = zel_createStreamFromBuffer(const_cast<void *>(buffer), length);
  if (!cstream->pStream) {
    zel_deleteCStream(cstream);
    return nullptr;
  }
  cstream->pStream->fSwapped = data.swapped;
  // The directories take raw pointers into the vectors and so are filled only after the last
  // element was added; an earlier pointer could be left dangling by a reallocation.
  data.tableDir = {data.tables.data(), static_cast<std::uint32_t>(data.tables.size())};
  data.procedureDir = {data.procedures.data(), static_cast<std::uint32_t>(data.procedures.size())};
  cstream->pTableDir = &data.tableDir;
  cstream->pProcedureDir = &data.procedureDir;
  cstream->pTraceHandler = handler;
  return cstream;
}

// Descriptors, directories and strings handed out earlier end with the stream, and a cursor made
// for it must not be used afterwards. Null is accepted.
void zel_deleteCStream(zel_cstream *cstream) {
  if (!cstream) return;
  zel_deleteStream(cstream->pStream);
  delete cstream->pData;
  delete cstream;
}

std::size_t zel_cstreamHeapBytes(const zel_cstream *cstream) {
  if (!cstream) return 0;
  std::size_t bytes = zel_heapBlockBytes(sizeof(zel_cstream)) + zel_streamHeapBytes(cstream->pStream);
  if (const zel_cstreamData *data = cstream->pData) {
    bytes += zel_heapBlockBytes(sizeof(zel_cstreamData)) + vectorHeapBytes(data->tables) +
             vectorHeapBytes(data->layouts) + vectorHeapBytes(data->procedures) + stringHeapBytes(data->pool) +
             vectorHeapBytes(data->textOffsets);
  }
  return bytes;
}

// Valid indexes run from 1 to uNumOfEntries - 1; others give null, and so does every index when
// the vector has no dictionary. The text belongs to the stream.
const char *zel_get_entry(const zel_cstream *cstream, std::uint32_t index) {
  if (!cstream || index == 0 || index >= cstream->uNumOfEntries) return nullptr;
  return cstream->pData->pool.c_str() + cstream->pData->textOffsets[index];
}

// The pool was brought to ASCII during preprocessing, so the text goes back as it is; a second
// translation would garble it.
const char *zel_e2aCStream(const zel_cstream *, const char *text) { return text; }

// The argument is the position in the list, counted from 0, not the table's id.
zel_tableDesc *zel_getTableDesc(const zel_cstream *cstream, std::uint32_t table) {
  if (!cstream || table >= cstream->pData->tables.size()) return nullptr;
  return &cstream->pData->tables[table];
}

// Returns 0 for a table without rows as well as for an index out of range.
std::uint32_t zel_getTableRowNumber(const zel_cstream *cstream, std::uint32_t table) {
  const zel_tableDesc *desc = zel_getTableDesc(cstream, table);
  return desc ? desc->uNumOfRows : 0;
}

// A new cursor has no table, so it counts as standing on no row until the caller sets pTableDesc.
// It borrows the stream and does not own it.
zel_cursor *zel_createCursor(zel_cstream *cstream) {
  auto *cursor = new (std::nothrow) zel_cursor{};
  if (cursor) cursor->pCStream = cstream;
  return cursor;
}

void zel_deleteCursor(zel_cursor *cursor) { delete cursor; }

int zel_cursorValidRow(zel_cursor *cursor) {
  // The cursor built here is only storage, which rowCursor overwrites before use.
  TableCursor storage(nullptr, {}, false), *row = nullptr;
  return rowCursor(cursor, row, storage);
}

// The step is made on a temporary TableCursor, so the new number and offset must be copied back.
// Past the last row the call does nothing.
void zel_cursorNextRow(zel_cursor *cursor) {
  TableCursor storage(nullptr, {}, false), *row = nullptr;
  if (!rowCursor(cursor, row, storage)) return;
  row->setToNextRow();
  cursor->uRow = row->getRowNumber();
  cursor->uRowOffset = row->getRowOffset();
  startRow(cursor);
}

int zel_cursorValidFixCol(zel_cursor *cursor) {
  return zel_cursorValidRow(cursor) && cursor->uFixedColumn < cursor->pTableDesc->uNumOfFixedColumns;
}

void zel_cursorNextFixCol(zel_cursor *cursor) {
  if (zel_cursorValidFixCol(cursor)) ++cursor->uFixedColumn;
}

// Switches to the repeats without checking that the row has one; zel_cursorValidVarRpt tells. The
// mode lasts until the next row starts.
void zel_cursorFirstVarRpt(zel_cursor *cursor) {
  if (!cursor) return;
  cursor->uRepeat = cursor->uRepeatColumn = 0;
  cursor->fInRepeat = 1;
}

int zel_cursorValidVarRpt(zel_cursor *cursor) {
  TableCursor storage(nullptr, {}, false), *row = nullptr;
  // The number of repeats comes from the current row, whereas the number of columns in a repeat is
  // the same for the whole table.
  return rowCursor(cursor, row, storage) && cursor->fInRepeat && cursor->uRepeat < row->getBlockCount();
}

void zel_cursorNextVarRpt(zel_cursor *cursor) {
  if (!zel_cursorValidVarRpt(cursor)) return;
  ++cursor->uRepeat;
  // The next repeat is read from its first column. With 2 repeats of 3 columns the positions run
  // (0,0) to (0,2), then (1,0) to (1,2).
  cursor->uRepeatColumn = 0;
}

int zel_cursorValidVarCol(zel_cursor *cursor) {
  return zel_cursorValidVarRpt(cursor) && cursor->uRepeatColumn < cursor->pTableDesc->uNumOfBlockColumns;
}

void zel_cursorNextVarCol(zel_cursor *cursor) {
  if (zel_cursorValidVarCol(cursor)) ++cursor->uRepeatColumn;
}

// Reads the cell the cursor stands on: a fixed one at first, a repeated one once
// zel_cursorFirstVarRpt was called. Each output pointer may be null. A result of 0 means there is
// no such cell, and the outputs are left as they were. The value is the word in native byte order,
// for string columns too.
int zel_accessEntryByCursor(zel_cursor *cursor, std::uint32_t *columnId, int *isString, std::uint32_t *value) {
  TableCursor storage(nullptr, {}, false), *row = nullptr;
  if (!rowCursor(cursor, row, storage)) return 0;
  Word id, cell;
  if (cursor->fInRepeat) {
    if (!zel_cursorValidVarCol(cursor)) return 0;
    id = row->getBlockColumnId(cursor->uRepeatColumn);
    cell = row->getBlock(cursor->uRepeat, cursor->uRepeatColumn);
  } else {
    if (cursor->uFixedColumn >= cursor->pTableDesc->uNumOfFixedColumns) return 0;
    id = row->getFixedColumnId(cursor->uFixedColumn);
    cell = row->getFixed(cursor->uFixedColumn);
  }
  if (columnId) *columnId = id;
  if (isString) *isString = isStringColumn(id);
  if (value) *value = cell;
  return 1;
}
