#pragma once

// The engine-file library's stream and cursor functions: byte streams over buffers, and a
// read-only view of a data vector (its tables with rows, fixed columns and repeated groups,
// its dictionary and its procedures) that the event publisher and the engine-file tools
// read vectors with. They keep no engine state, write nothing and never change the
// caller's buffer, so any thread may use them on its own streams.
#include <cstddef>
#include <cstdint>

struct zel_traceHandler;
struct zel_hashTable;
struct zel_cstreamData;

// A byte stream. A stream made by zel_createStream owns its data: zel_deleteStream frees
// the buffer its start points to, which must then come from malloc. A stream made over a
// buffer by zel_createStreamFromBuffer only borrows it.
struct zel_stream {
  unsigned char *pStart;    // first byte of the data
  unsigned char *pCurrent;  // reading or writing position
  unsigned char *pEnd;      // end of the data
  unsigned char *pLimit;    // end of the allocation
  int fOwnsData;
  std::size_t uSize;        // bytes of data
  int fSwapped;             // words are read in the other byte order (zel_decByteOrder)
};

// A table of a preprocessed data vector.
struct zel_tableDesc {
  std::uint32_t uTableId;
  std::uint32_t uScopeId;
  std::uint32_t uNumOfRows;
  std::uint32_t uNumOfFixedColumns;
  std::uint32_t uNumOfBlockColumns;
  int fEventTable;
  std::uint32_t uClusterId;         // event tables: the cluster name's dictionary index
  std::size_t uSubVectorOffset;     // where the table sub-vector starts in the vector
  std::size_t uEventDataOffset;     // event tables: offset of the cluster id word, else 0
};

struct zel_tableDirectory {
  zel_tableDesc *pTables;
  std::uint32_t uNumOfTables;
};

// A procedure (instruction sub-vector) of a preprocessed data vector.
struct zel_procedureDesc {
  std::uint32_t uIdIndex;           // dictionary index of the procedure id
  std::size_t uSubVectorOffset;
  std::uint32_t uLength;
};

struct zel_procedureDirectory {
  zel_procedureDesc *pProcedures;
  std::uint32_t uNumOfProcedures;
};

// A checked data vector: the stream over the caller's vector (in the vector's byte order),
// its tables and procedures, and its dictionary with every text in ASCII.
struct zel_cstream {
  zel_stream *pStream;
  zel_tableDirectory *pTableDir;
  zel_procedureDirectory *pProcedureDir;
  std::uint32_t uNumOfEntries;      // dictionary entries, entry 0 included; 0 without one
  int fEBCDIC;                      // the vector's characters are EBCDIC
  zel_traceHandler *pTraceHandler;  // the caller's, not owned
  zel_cstreamData *pData;           // the library's own
};

// A position in a table of a preprocessed vector: a row, a fixed column of the row, or a
// repeated group (block) of the row and one of its columns. Set pTableDesc (from
// zel_getTableDesc) before use; a cursor stands on row 0 at first.
struct zel_cursor {
  zel_cstream *pCStream;
  zel_tableDesc *pTableDesc;
  std::uint32_t uRow;
  std::uint32_t uFixedColumn;
  std::uint32_t uRepeat;
  std::uint32_t uRepeatColumn;
  int fInRepeat;                    // entries are read from the repeated group
  const zel_tableDesc *pPositioned; // the table the row position belongs to
  std::size_t uRowOffset;
};

// The library's variable table: engine column ids to variable names.
extern zel_hashTable *var_htab_l;

void zel_init();
void zel_destroy();

zel_traceHandler *zel_createTraceHandler(int channel, int level, int debugFlags, int mode);
void zel_deleteTraceHandler(zel_traceHandler *handler);

// A stream with `size` bytes of its own (none for 0; the caller may then fill the fields).
zel_stream *zel_createStream(std::size_t size);
zel_stream *zel_createStreamFromBuffer(void *buffer, std::size_t length);
void zel_deleteStream(zel_stream *stream);

// The heap bytes held, each block counted as the allocator takes it (zel_heapBlockBytes):
// a stream object with the data it owns; a preprocessed stream's own objects, its stream
// object, dictionary texts and directories (not the vector's buffer, which is the
// caller's); a trace handler. Null holds none.
std::size_t zel_streamHeapBytes(const zel_stream *stream);
std::size_t zel_cstreamHeapBytes(const zel_cstream *cstream);
std::size_t zel_traceHandlerHeapBytes(const zel_traceHandler *handler);
// The bytes the process's allocator takes for a block of `size` bytes: a header word,
// rounded up to 16 bytes, at least 32.
std::size_t zel_heapBlockBytes(std::size_t size);

// The byte-order mark at `offset` as the stream holds it: 0x12345678 when the data is in
// this machine's order, 0x78563412 when it is swapped; the stream reads its words in that
// order from then on. Any other value leaves the order unchanged.
std::uint32_t zel_decByteOrder(zel_stream *stream, std::size_t offset);
// The 32-bit word at `offset` in the stream's order; 0 when it lies outside the data.
std::uint32_t zel_decIntA(const zel_stream *stream, std::size_t offset);

// Checks the vector of `length` bytes (with or without procedures) and opens it; null when
// it is not a valid data vector. The buffer must outlive the result and is not changed.
zel_cstream *zel_preprocessStream(const void *buffer, std::size_t length, zel_traceHandler *handler);
void zel_deleteCStream(zel_cstream *cstream);

// The dictionary text of an entry, in ASCII; null for entry 0 or an index out of range.
const char *zel_get_entry(const zel_cstream *cstream, std::uint32_t index);
// Texts of a preprocessed stream are already ASCII; returns the text as given.
const char *zel_e2aCStream(const zel_cstream *cstream, const char *text);

zel_tableDesc *zel_getTableDesc(const zel_cstream *cstream, std::uint32_t table);
std::uint32_t zel_getTableRowNumber(const zel_cstream *cstream, std::uint32_t table);

zel_cursor *zel_createCursor(zel_cstream *cstream);
void zel_deleteCursor(zel_cursor *cursor);
int zel_cursorValidRow(zel_cursor *cursor);
void zel_cursorNextRow(zel_cursor *cursor);
int zel_cursorValidFixCol(zel_cursor *cursor);
void zel_cursorNextFixCol(zel_cursor *cursor);
void zel_cursorFirstVarRpt(zel_cursor *cursor);
int zel_cursorValidVarRpt(zel_cursor *cursor);
void zel_cursorNextVarRpt(zel_cursor *cursor);
int zel_cursorValidVarCol(zel_cursor *cursor);
void zel_cursorNextVarCol(zel_cursor *cursor);
// The entry under the cursor: the column id, whether it holds a string (a dictionary
// index) and its value. Returns 0 when the cursor stands on no entry.
int zel_accessEntryByCursor(zel_cursor *cursor, std::uint32_t *columnId, int *isString, std::uint32_t *value);

// The name of an engine column in the variable table, or null. The publisher names event
// cells with kind 17 (column names); every kind reads the same built-in table.
const char *zel_getTableVar(const zel_hashTable *table, std::uint32_t columnId, int kind);
