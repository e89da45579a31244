/*
 * Holds one table as rows of words and writes it as a sub-vector. The fixed cells of all rows lie
 * in one run of words and the block cells in another, which the block count kept for each row
 * shares out. The setters reach only the last row: its fixed cells until it has a block, from then
 * on its last block, so fixed cells are filled first. Each row or block added also raises the
 * size, which externalize writes ahead of the rows.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/language/Hex.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ReportContext.h"
#include "engine/language/TableScope.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {

OutMsg::Table::Table(OutMsg &outMsg, const TableDefinition &spec, ReportContext *context, bool allowFilters)
    : iv_outMsg(outMsg), iv_uId(spec.uTableId), iv_uScopeId(spec.uScopeId) {
  for (const TableDefinition::FixedColumn &column : spec.fixedColumns) {
    Word entry = column.fQualified ? outMsg.getDictionaryEntryIndex(column.strQualifier.c_str()) : 0;
    iv_fixedColumns.push_back({column.uColumnId, column.fQualified, column.strQualifier, entry});
    if (column.fQualified) addQualifier(column.strQualifier);
  }
  // Tested after the loop, since the qualifiers collected there make the table qualified. Such a
  // table loses its block columns whether or not there is a context to warn.
  if (isQualified() && !spec.blockColumns.empty()) {
    if (context)
      context->setRetCode(rcWarning, rsnQualifiedTableWithBlockColumns,
                          ("TABLE-" + HEX(iv_uId, true) + ":" + HEX(iv_uScopeId, true)).c_str(), nullptr, 0);
  } else {
    iv_blockColumns = spec.blockColumns;
  }
  if (allowFilters)
    for (const std::string &filter : spec.filters) {
      regex_t compiled;
      // A filter only tells whether a text matches, hence REG_NOSUB. A pattern that regcomp
      // rejects is left out, so there may be fewer filters than the definition lists.
      if (regcomp(&compiled, filter.c_str(), REG_EXTENDED | REG_NOSUB) == 0) iv_filters.push_back(compiled);
    }
  // The size without rows: 8 bytes per fixed column for its id and qualifier entry, 4 per block
  // column for its id.
  iv_uExternalizedSize = cv_subVectorHeaderSize + cv_descriptorBaseLength + 8 * iv_fixedColumns.size() +
                         4 * iv_blockColumns.size();
}

void OutMsg::Table::addQualifier(const std::string &text) {
  for (const TableQualifier &qualifier : iv_qualifiers)
    if (text == qualifier.getText()) return;
  ZelImmStr::Dictionary *structure = iv_outMsg.getStructureDictionary();
  iv_qualifiers.emplace_back(text, structure ? structure->locateHandle(text.c_str()) : nullptr);
}

OutMsg::Table::~Table() {
  for (regex_t &filter : iv_filters) regfree(&filter);
}

void OutMsg::Table::checkColumns(Word scopeId, ReportContext *context) const {
  if (!context || scopeId >= ts_TOTAL_) return;
  const TableScopeColumns &scope = cv_tableScopeColumns[scopeId];
  const Word *fixedBegin = scope.auColumns, *fixedEnd = fixedBegin + scope.uFixedCount;
  const Word *blockEnd = fixedEnd + scope.uBlockCount;
  auto among = [](const Word *begin, const Word *end, Word id) { return std::find(begin, end, id) != end; };
  for (const FixedColumn &column : iv_fixedColumns) {
    bool fixed = among(fixedBegin, fixedEnd, column.uColumnId);
    // A qualified column stands for a block column of the scope, so it is looked up among those; a
    // scope whose uQualifyingColumn is 0 allows none.
    bool block = scope.uQualifyingColumn != 0 && among(fixedEnd, blockEnd, column.uColumnId);
    std::string detail = "FIXEDCOLUMN( " + HEX(column.uColumnId) + " )";
    if (column.fQualified) {
      if (!block || column.uColumnId == scope.uQualifyingColumn)
        context->setRetCode(rcWarning, rsnQualifierIsNotSupported, detail.c_str(), nullptr, 0);
    } else if (!fixed) {
      context->setRetCode(rcWarning, rsnColumnIsNotSupported, detail.c_str(), nullptr, 0);
    }
  }
  for (Word id : iv_blockColumns)
    if (!among(fixedEnd, blockEnd, id))
      context->setRetCode(rcWarning, rsnColumnIsNotSupported, ("BLOCKCOLUMN( " + HEX(id) + " )").c_str(), nullptr,
                          0);
}

// The result is taken over only after the test, so on failure iv_pWords still owns the old words.
// On success they may have moved, and pointers from earlier appends are no longer valid.
void OutMsg::Table::Records::grow(std::size_t capacity) {
  void *words = std::realloc(iv_pWords, capacity * sizeof(Word));
  if (words == nullptr) throw std::bad_alloc();
  iv_pWords = static_cast<Word *>(words);
  iv_uCapacity = capacity;
}

// With 3 fixed columns a row adds 12 bytes, or 16 when the table has block columns, since their
// count is written even for 0 blocks. The cells returned hold only until the fixed data grows
// again.
Word *OutMsg::Table::addRowCells() {
  Word *cells = iv_fixedData.append(iv_fixedColumns.size());
  iv_rowBlockCounts.push_back(0);
  iv_uExternalizedSize += 4 * iv_fixedColumns.size() + (iv_blockColumns.empty() ? 0 : 4);
  return cells;
}

void OutMsg::Table::reserve(std::size_t rows, std::size_t blocks) {
  iv_fixedData.reserve(rows * iv_fixedColumns.size());
  iv_rowBlockCounts.reserve(iv_rowBlockCounts.size() + rows);
  iv_blockData.reserve(blocks * iv_blockColumns.size());
}

// Three blocks of 2 columns add 3 to the row's count, 24 bytes to the size and 6 words to the
// data.
Word *OutMsg::Table::addBlockCells(std::size_t count) {
  if (iv_blockColumns.empty() || iv_rowBlockCounts.empty()) return nullptr;
  iv_rowBlockCounts.back() += static_cast<Word>(count);
  iv_uExternalizedSize += 4 * count * iv_blockColumns.size();
  return iv_blockData.append(count * iv_blockColumns.size());
}

void OutMsg::Table::addBlock(Word columnId, const char *text) {
  if (addBlockCells() != nullptr && text) setData(columnId, text);
}

int OutMsg::Table::fixedIndex(Word columnId, const char *qualifier) const {
  for (std::size_t i = 0; i < iv_fixedColumns.size(); ++i) {
    const FixedColumn &column = iv_fixedColumns[i];
    if (column.uColumnId != columnId) continue;
    // An unqualified table ignores a qualifier given; in a qualified one, a null qualifier finds
    // only an unqualified column.
    bool wanted = isQualified() && qualifier;
    if (column.fQualified == wanted && (!wanted || column.strQualifier == qualifier)) return static_cast<int>(i);
  }
  return -1;
}

int OutMsg::Table::blockIndex(Word columnId) const {
  auto it = std::find(iv_blockColumns.begin(), iv_blockColumns.end(), columnId);
  return it == iv_blockColumns.end() ? -1 : static_cast<int>(it - iv_blockColumns.begin());
}

Word OutMsg::Table::cellValue(Word columnId, Word number, const char *text) const {
  return isStringColumn(columnId) ? iv_outMsg.getDictionaryEntryIndex(text) : (text ? 0 : number);
}

void OutMsg::Table::place(Word columnId, const char *qualifier, Word value) {
  // Cells start as 0, so a 0 need not be stored; it does not clear a value set before.
  if (iv_rowBlockCounts.empty() || value == 0) return;
  if (iv_rowBlockCounts.back() != 0) {
    // A column missing from the block is skipped even if the row has a fixed column with that id.
    int index = blockIndex(columnId);
    if (index >= 0) iv_blockData.last(iv_blockColumns.size())[index] = value;
    return;
  }
  int index = fixedIndex(columnId, qualifier);
  if (index >= 0) iv_fixedData.last(iv_fixedColumns.size())[index] = value;
}

void OutMsg::Table::setData(Word columnId, const char *qualifier, Word value) {
  // In a string column a number would be taken for a dictionary entry; setDataEntry is the way to
  // store one there.
  if (!isStringColumn(columnId)) place(columnId, qualifier, value);
}

// A text for a number column is no value, and is not entered in the dictionary.
void OutMsg::Table::setData(Word columnId, const char *qualifier, const char *text) {
  // The row is checked first, so that a text with no row to go to is not entered in the
  // dictionary.
  if (text && isStringColumn(columnId) && !iv_rowBlockCounts.empty())
    place(columnId, qualifier, iv_outMsg.getDictionaryEntryIndex(text));
}

void OutMsg::Table::setData(Word columnId, const char *qualifier, const ZelImmStr::Handle *value) {
  if (value && isStringColumn(columnId) && !iv_rowBlockCounts.empty())
    place(columnId, qualifier, iv_outMsg.getDictionaryEntryIndex(value));
}

void OutMsg::Table::storeAt(Word columnId, Word cell, Word number, const char *text) {
  if (iv_rowBlockCounts.empty()) return;
  const bool inBlock = iv_rowBlockCounts.back() != 0;
  const std::size_t width = inBlock ? iv_blockColumns.size() : iv_fixedColumns.size();
  if (cell >= width) return;
  if ((inBlock ? iv_blockColumns[cell] : iv_fixedColumns[cell].uColumnId) != columnId) return;
  // Resolved only after position and id have matched, so a rejected call enters no text in the
  // dictionary.
  Word value = cellValue(columnId, number, text);
  if (value == 0) return;
  Records &record = inBlock ? iv_blockData : iv_fixedData;
  record.last(width)[cell] = value;
}

void OutMsg::Table::setArrayData(Word columnId, Word cell, Word value) {
  if (!isStringColumn(columnId)) storeAt(columnId, cell, value, nullptr);
}

void OutMsg::Table::setArrayData(Word columnId, Word cell, const char *text) {
  if (text) storeAt(columnId, cell, 0, text);
}

unsigned char *OutMsg::Table::externalize(unsigned char *at, Word clusterId, bool translateWords, Word &check) const {
  // What is written from `sealed` on is translated and folded once it fills a few pages.
  constexpr std::size_t sealedAtOnce = 4096;
  unsigned char *sealed = at;
  auto seal = [&](unsigned char *end) {
    // Swapped before it is folded, as the check covers the words as sent; sealed bytes must not be
    // written again.
    if (translateWords) translate(sealed, (end - sealed) / sizeof(Word));
    check ^= checkWord(sealed, end - sealed);
    sealed = end;
  };
  const bool event = isWrittenAsEventTable(clusterId);
  storeWord(at, static_cast<Word>(iv_uExternalizedSize + (event ? 8 : 0)));
  storeWord(at + 4, event ? svEventTable : svTable);
  at += 8;
  if (event) {
    storeWord(at, clusterId);
    storeWord(at + 4, 0);
    at += 8;
  }
  const Word fixedCount = static_cast<Word>(iv_fixedColumns.size());
  const Word blockCount = static_cast<Word>(iv_blockColumns.size());
  storeWord(at, cv_descriptorBaseLength + 8 * fixedCount + 4 * blockCount);
  storeWord(at + 4, iv_uId);
  storeWord(at + 8, iv_uScopeId);
  storeWord(at + 12, static_cast<Word>(iv_rowBlockCounts.size()));
  storeWord(at + 16, fixedCount);
  at += 20;
  for (const FixedColumn &column : iv_fixedColumns) {
    storeWord(at, column.uColumnId);
    storeWord(at + 4, column.uQualDictEntry);
    at += 8;
  }
  storeWord(at, blockCount);
  at += 4;
  for (Word id : iv_blockColumns) storeWord(at, id), at += 4;
  const Word *fixed = iv_fixedData.data();
  const Word *block = iv_blockData.data();
  for (Word blocks : iv_rowBlockCounts) {
    // The guard keeps memcpy from the null pointer that data() gives when no words were ever
    // appended.
    if (fixedCount) std::memcpy(at, fixed, 4 * fixedCount);
    at += 4 * fixedCount;
    fixed += fixedCount;
    if (blockCount == 0) continue;
    storeWord(at, blocks);
    at += 4;
    // A row with 2 blocks of 3 columns takes 4 bytes for the count and 24 for the cells, and
    // `block` moves on 6 words to the next row's.
    std::size_t words = std::size_t{blocks} * blockCount;
    if (words) std::memcpy(at, block, 4 * words);
    at += 4 * words;
    block += words;
    if (static_cast<std::size_t>(at - sealed) >= sealedAtOnce) seal(at);
  }
  // Takes what is left since the last seal, so that the check covers the whole sub-vector.
  seal(at);
  return at;
}

}  // namespace ZelDataVector
