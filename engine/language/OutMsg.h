#pragma once

#include <regex.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/DataVectorFormat.h"
#include "engine/language/TableQualifierCursor.h"
#include "engine/language/TableDefinition.h"

namespace ZelDataVector {

class InpMsg;
class Procedure;
class ReportContext;

// Builds an output data vector: replies to work items, event vectors, history files and
// configuration responses. Tables are filled row by row and cell by cell; strings are
// collected in the writer's own dictionary; `externalize` lays the whole vector out in one
// pass, in the byte order and character set of the request it answers.
class OutMsg {
 public:
  class Table;

  // The writer's dictionary: one entry per distinct text, indices from 1 in order of first
  // use. The pool holds the texts in entry order, each with its NUL, after a NUL of its
  // own: it is the vector's string pool as written, so that a vector's bytes do not depend
  // on where its strings live in memory. Entries are found through an open-addressed table
  // of entry indices; a text is copied only when it is new, and nothing is allocated per
  // entry. Each dictionary has a serial of its own, never reused, by which a caller may
  // keep an index it looked up (EntryCache).
  class Dictionary {
   public:
    Dictionary();
    Word getEntryIndex(std::string_view text);
    // The same for an interned text or a part of it, by its handle (not null): a text looked
    // up lately by the same handle is found through a hint kept by the handle's address,
    // used only when the entry's text is the text asked for, so that a handle freed and
    // made again for another text at that address is never mistaken for the old one. The
    // hint is tried in line.
    Word getEntryIndex(const ZelImmStr::Handle *handle, std::string_view text) {
      const HandleHint &hint = hintOf(handle);
      if (hint.pHandle == handle) {
        const Entry &entry = iv_entries[hint.uIndex - 1];
        if (entry.uLength == text.size() && std::memcmp(iv_pool.data() + entry.uOffset, text.data(), text.size()) == 0)
          return hint.uIndex;
      }
      return getEntryIndexAndHint(handle, text);
    }
    // Room for that many entries and bytes of text, made before they come.
    void reserve(std::size_t entries, std::size_t textBytes);
    Word getNumberOfEntries() const { return static_cast<Word>(iv_entries.size()); }
    std::size_t getExternalizedSize() const {
      return (cv_uFixedSize + 8 * iv_entries.size() + iv_pool.size() + 3) & ~std::size_t{3};
    }
    unsigned char *externalize(unsigned char *at, bool translateWords, bool translateChars) const;
    std::uint64_t getSerial() const { return iv_uSerial; }

   private:
    struct Entry {
      Word uOffset;  // in the pool
      Word uLength;
      std::size_t uHash;
    };
    static constexpr std::size_t cv_uFixedSize = 20;  // header, count and entry 0
    // The slot that holds the text's entry, or the free slot where it belongs.
    Word &slotOf(std::string_view text, std::size_t hash);
    // Places the entries anew in `count` slots, a power of two.
    void resizeSlots(std::size_t count);

    struct HandleHint {
      const ZelImmStr::Handle *pHandle;
      Word uIndex;
    };
    static constexpr std::size_t cv_uHandleHints = 64;
    HandleHint &hintOf(const ZelImmStr::Handle *handle) {
      const auto address = reinterpret_cast<std::uintptr_t>(handle);
      return iv_handleHints[((address >> 4) ^ (address >> 10)) % cv_uHandleHints];
    }
    Word getEntryIndexAndHint(const ZelImmStr::Handle *handle, std::string_view text);

    std::vector<Entry> iv_entries;  // by index - 1
    std::vector<Word> iv_slots;     // entry indices, 0 for a free slot; a power of two long
    std::string iv_pool;
    std::uint64_t iv_uSerial;
    HandleHint iv_handleHints[cv_uHandleHints] = {};
  };

  // An entry index remembered for one dictionary: it holds only while the serial is that
  // of the dictionary asked, so that no index survives into another vector.
  struct EntryCache {
    std::uint64_t uSerial = 0;
    Word uIndex = 0;
  };

  // `requestHeader` (in the reader's order) is echoed in the reply; without it the vector
  // gets a header of its own. The translate flags give the requester's byte order and
  // character set. Qualifiers of the tables are looked up in `structureDictionary`, which
  // may be none; the request part is handed on to the query code.
  OutMsg(InpMsg *reader, ZelPart::Request *requestPart, ZelImmStr::Dictionary *structureDictionary,
         const Header *requestHeader, bool translateWords, bool translateChars);
  // The same with the reader's request part and structure dictionary, or without a reader
  // the current request part and the Structure part's dictionary.
  OutMsg(InpMsg *reader, const Header *requestHeader, bool translateWords, bool translateChars);
  ~OutMsg();
  OutMsg(const OutMsg &) = delete;
  OutMsg &operator=(const OutMsg &) = delete;

  // A new table set up from its definition; one with the same id is deleted and replaced. The
  // spec's filters are compiled only when `allowFilters` is set.
  Table *addTable(const TableDefinition &spec, ReportContext *context = nullptr, bool allowFilters = false);
  Table *locateTable(Word tableId) const;
  Table *locateOrAddRetCodeTable();
  Table *locateOrAddDumpTable();
  void removeTable(Table *table);

  // The entry index of a text in this vector's dictionary, made on first use; 0 for none.
  // Strings are entered by their text, so equal texts from any dictionary share one entry.
  Word getDictionaryEntryIndex(const char *text);
  Word getDictionaryEntryIndex(const ZelImmStr::Handle *handle) {
    return handle ? iv_dictionary.getEntryIndex(handle, viewOf(handle)) : 0;
  }
  // The same for a part of an interned text, found again by the text's handle (not null).
  Word getDictionaryEntryIndex(const ZelImmStr::Handle *within, std::string_view part) {
    return iv_dictionary.getEntryIndex(within, part);
  }
  // The same for a text that does not change while `cache` is kept: looked up only when
  // the cache was filled for another vector.
  Word getDictionaryEntryIndex(EntryCache &cache, const ZelImmStr::Handle *handle) {
    if (cache.uSerial != iv_dictionary.getSerial())
      cache = {iv_dictionary.getSerial(), getDictionaryEntryIndex(handle)};
    return cache.uIndex;
  }
  // The text of an interned string; the empty text for a handle whose text is empty.
  static const char *textOf(const ZelImmStr::Handle *handle) {
    const char *text = ZelImmStr::getText(handle);
    return text ? text : "";
  }
  static std::string_view viewOf(const ZelImmStr::Handle *handle) {
    if (handle == nullptr) return "";
    const ZelImmStr::TextKey key = handle->key();
    return {key.text != nullptr ? key.text : "", key.length};
  }

  // Room in the dictionary for a vector that will hold many texts (see Dictionary::reserve).
  void reserveDictionary(std::size_t entries, std::size_t textBytes) { iv_dictionary.reserve(entries, textBytes); }

  // Procedures listed for a dump into the reply, each once; `makeDump` lists them into the
  // dump table and empties the list.
  void addProcedureForDump(Procedure *procedure);
  void removeProcedureForDump(Procedure *procedure);
  void makeDump(ReportContext *context);

  std::size_t getExternalizedSize(Word clusterId = 0) const;
  // Writes the vector into `buffer` of getExternalizedSize(clusterId) bytes.
  void externalize(unsigned char *buffer, Word retCode, Word reasonCode, Word clusterId = 0) const;
  // The same into a new buffer.
  std::vector<unsigned char> externalizeVector(Word retCode, Word reasonCode, Word clusterId = 0) const;

  InpMsg *getInpMsg() const { return iv_pInpMsg; }
  ZelImmStr::Dictionary *getStructureDictionary() const { return iv_pStructureDictionary; }
  ZelPart::Request *getRequestPart() const { return iv_pRequestPart; }

  static const TableDefinition cv_retCodeTableDescriptor;
  static const TableDefinition cv_dumpTableDescriptor;

 private:
  std::size_t headerLength() const;

  InpMsg *iv_pInpMsg;
  ZelPart::Request *iv_pRequestPart;
  const Header *iv_pInpHeader;
  Dictionary iv_dictionary;
  // Tables in the order they are written: by table id read as a signed 32-bit value, so
  // that the system tables (bit 31 set) come first.
  std::map<std::int32_t, std::unique_ptr<Table>> iv_collOfTables;
  ZelImmStr::Dictionary *iv_pStructureDictionary;
  bool iv_fTranslateWords;
  bool iv_fTranslateChars;
  std::vector<Procedure *> iv_collOfProceduresForDump;
};

// One table of a writer: fixed columns in descriptor order, block columns, and rows of
// fixed cells each with its blocks. Unset cells are 0 (the null string or the number 0).
class OutMsg::Table {
 public:
  using QualifierCursor = TableQualifierCursor;

  // Sets the table up from its definition: warnings go to the context, when there is one; the
  // filters are compiled only when `allowFilters` is set.
  Table(OutMsg &outMsg, const TableDefinition &spec, ReportContext *context, bool allowFilters);
  ~Table();
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  // Reports through the context each column that the scope does not allow; changes nothing.
  void checkColumns(Word scopeId, ReportContext *context) const;

  void addRow() { addRowCells(); }
  // The same, giving the new row's fixed cells, zeroed, in descriptor order, for a writer
  // that stores them in place by their positions (fixedIndex).
  Word *addRowCells();
  // The position of a fixed column with that id and, in a qualified table, qualifier (none
  // for an unqualified column); -1 when the table has none.
  int fixedIndex(Word columnId, const char *qualifier = nullptr) const;
  // Room for that many more rows and blocks, made before they come.
  void reserve(std::size_t rows, std::size_t blocks);
  // A new block in the current row; with a text, stored in that column of the block.
  void addBlock(Word columnId = 0, const char *text = nullptr);
  // For writers that fill many blocks of one table: the position of a block column, or -1,
  // found once; and the cells of `count` new blocks in the current row, zeroed, block after
  // block in block-column order, for the writer to store in place (a string cell holds its
  // dictionary entry, 0 is no value). Null, and no block, when the table has no block
  // columns or no row.
  int blockIndex(Word columnId) const;
  Word *addBlockCells(std::size_t count = 1);
  void addBlock(Word columnId, const ZelImmStr &text) {
    addBlock(columnId, text.isNull() ? nullptr : OutMsg::textOf(text.getHandle()));
  }

  // Sets a cell of the current block, or of the current row when it has no block yet. A
  // value of 0 or no text is not stored; a column the table does not have is skipped. A
  // qualified table's fixed columns are found by id and qualifier.
  void setData(Word columnId, const char *qualifier, Word value);
  void setData(Word columnId, const char *qualifier, const char *text);
  void setData(Word columnId, Word value) { setData(columnId, static_cast<const char *>(nullptr), value); }
  void setData(Word columnId, const char *text) { setData(columnId, static_cast<const char *>(nullptr), text); }
  // Interned strings: a null handle is no value. A qualifier handle is given by its text
  // (OutMsg::textOf).
  void setData(Word columnId, const char *qualifier, const ZelImmStr::Handle *value);
  // Sets a string cell to an entry of this vector's dictionary found beforehand
  // (OutMsg::getDictionaryEntryIndex); entry 0 is no value.
  void setDataEntry(Word columnId, Word entry) {
    if (isStringColumn(columnId)) place(columnId, nullptr, entry);
  }
  void setData(Word columnId, const ZelImmStr &value) {
    setData(columnId, static_cast<const char *>(nullptr), value.getHandle());
  }

  // Sets one cell by its position in the current record: in the current block the block
  // column of that position, else the fixed column of that position in the row, counted
  // from 0 in descriptor order. The value is stored only when that column has the id, which
  // also tells whether the cell holds a string; positions outside the record are skipped.
  void setArrayData(Word columnId, Word cell, Word value);
  void setArrayData(Word columnId, Word cell, const char *text);
  void setArrayData(Word columnId, Word cell, const ZelImmStr::Handle *value) {
    if (value) setArrayData(columnId, cell, OutMsg::textOf(value));
  }

  bool isQualified() const { return !iv_qualifiers.empty(); }
  // The qualifiers of the fixed columns, each once.
  QualifierCursor qualifyCursor() const { return QualifierCursor(iv_qualifiers); }
  Word getId() const { return iv_uId; }
  Word getScopeId() const { return iv_uScopeId; }
  OutMsg &getOutMsg() const { return iv_outMsg; }
  std::size_t getNumberOfRows() const { return iv_rowBlockCounts.size(); }
  std::size_t getNumberOfBlockColumns() const { return iv_blockColumns.size(); }
  const std::vector<regex_t> &getRegExFilters() const { return iv_filters; }
  const regex_t *getRegExFiltersArray() const { return iv_filters.data(); }
  std::size_t getRegExFiltersArraySize() const { return iv_filters.size(); }
  // The bytes of the table sub-vector; 8 more when written as an event table.
  std::size_t getExternalizedSize() const { return iv_uExternalizedSize; }
  bool isWrittenAsEventTable(Word clusterId) const { return clusterId != 0 && iv_uScopeId == cv_uClusterScopeId; }
  // Writes the sub-vector at `at`, its words byte-swapped when `translateWords`, and folds
  // them into `check` (see checkWord) a few rows at a time, as they are written, so that a
  // large table is not read again from memory for its check.
  unsigned char *externalize(unsigned char *at, Word clusterId, bool translateWords, Word &check) const;

 private:
  // The words of a table's records. A record is zeroed as it is appended; the words grow by
  // reallocation, which moves large ones without a copy.
  class Records {
   public:
    Records() = default;
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
    ~Records() { std::free(iv_pWords); }
    Word *append(std::size_t count) {
      if (iv_uCapacity - iv_uUsed < count) grow(std::max(2 * iv_uCapacity, iv_uUsed + count));
      Word *at = iv_pWords + iv_uUsed;
      std::fill_n(at, count, Word{0});
      iv_uUsed += count;
      return at;
    }
    // Room for that many more words.
    void reserve(std::size_t count) {
      if (iv_uCapacity - iv_uUsed < count) grow(iv_uUsed + count);
    }
    const Word *data() const { return iv_pWords; }
    // The last record of that width.
    Word *last(std::size_t width) { return iv_pWords + iv_uUsed - width; }

   private:
    void grow(std::size_t capacity);

    Word *iv_pWords = nullptr;
    std::size_t iv_uUsed = 0;
    std::size_t iv_uCapacity = 0;
  };

  struct FixedColumn {
    Word uColumnId;
    bool fQualified;
    std::string strQualifier;
    Word uQualDictEntry;
  };

  // Stores a cell's value (a string's entry index or a number); 0 is not stored.
  void place(Word columnId, const char *qualifier, Word value);
  void storeAt(Word columnId, Word cell, Word number, const char *text);
  // The value of a cell of that column: a string's dictionary index, else the number.
  Word cellValue(Word columnId, Word number, const char *text) const;
  void addQualifier(const std::string &text);

  OutMsg &iv_outMsg;
  Word iv_uId;
  Word iv_uScopeId;
  std::vector<TableQualifier> iv_qualifiers;
  std::vector<FixedColumn> iv_fixedColumns;
  std::vector<Word> iv_blockColumns;
  Records iv_fixedData;                 // F words per row
  std::vector<Word> iv_rowBlockCounts;  // blocks per row
  Records iv_blockData;                 // B words per block, rows in order
  std::vector<regex_t> iv_filters;
  std::size_t iv_uExternalizedSize;
};

}  // namespace ZelDataVector
