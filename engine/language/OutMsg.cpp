/*
 * Assembles a vector from tables held by id and a dictionary of texts, then writes it in one pass:
 * prefix, header, tables, dictionary and last the check word. Tables enter their texts in the
 * dictionary as they are set up and filled, and string cells hold only entry indices, so whatever
 * adds tables or texts, makeDump included, has to run before the size is taken. Size and output
 * must be asked for with the same cluster id, because it decides how large some tables become.
 */
#include "engine/language/OutMsg.h"

#include <algorithm>
#include <cstring>

#include "engine/language/InpMsg.h"
#include "engine/language/Procedure.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

// No fixed column is qualified, which lets the Table constructor keep the block columns; it drops
// them from a qualified table.
TableDefinition systemTable(Word tableId, std::vector<Word> fixed, std::vector<Word> block) {
  TableDefinition spec;
  spec.uTableId = spec.uScopeId = tableId;
  for (Word id : fixed) spec.fixedColumns.push_back({id, false, {}});
  spec.blockColumns = std::move(block);
  return spec;
}

}  // namespace

const TableDefinition OutMsg::cv_retCodeTableDescriptor =
    systemTable(cv_uRetCodeTableId,
                {colRetCode, colRetCodeReason, colRetCodeId, colInstructionNumber, colOpcode, colInstructionName,
                 colExecutionStep, colReasonText},
                {});
const TableDefinition OutMsg::cv_dumpTableDescriptor =
    systemTable(cv_uDumpTableId, {colProcedureId, colConfigSourceId}, {colDumpLine});

OutMsg::OutMsg(InpMsg *reader, ZelPart::Request *requestPart, ZelImmStr::Dictionary *structureDictionary,
               const Header *requestHeader, bool translateWords, bool translateChars)
    : iv_pInpMsg(reader),
      iv_pRequestPart(requestPart),
      iv_pInpHeader(requestHeader),
      iv_pStructureDictionary(structureDictionary),
      iv_fTranslateWords(translateWords),
      iv_fTranslateChars(translateChars) {}

OutMsg::OutMsg(InpMsg *reader, const Header *requestHeader, bool translateWords, bool translateChars)
    : OutMsg(reader, reader ? reader->getRequestPart() : ZelPart::Request::getCurrent(),
             reader ? reader->getStructureDictionary() : ZelGlobDictionary<ZelPart::Structure>::current,
             requestHeader, translateWords, translateChars) {}

// Defined here, where Table is complete; at the map's declaration it is only a forward
// declaration.
OutMsg::~OutMsg() = default;

// The new table is built before it replaces one with the same id. That assignment destroys the old
// one, so pointers to it are dead afterwards; the map owns the table returned.
OutMsg::Table *OutMsg::addTable(const TableDefinition &spec, ReportContext *context, bool allowFilters) {
  auto table = std::make_unique<Table>(*this, spec, context, allowFilters);
  Table *added = table.get();
  iv_collOfTables[static_cast<std::int32_t>(spec.uTableId)] = std::move(table);
  return added;
}

OutMsg::Table *OutMsg::locateTable(Word tableId) const {
  auto it = iv_collOfTables.find(static_cast<std::int32_t>(tableId));
  return it == iv_collOfTables.end() ? nullptr : it->second.get();
}

OutMsg::Table *OutMsg::locateOrAddRetCodeTable() {
  Table *table = locateTable(cv_uRetCodeTableId);
  return table ? table : addTable(cv_retCodeTableDescriptor);
}

OutMsg::Table *OutMsg::locateOrAddDumpTable() {
  Table *table = locateTable(cv_uDumpTableId);
  return table ? table : addTable(cv_dumpTableDescriptor);
}

// Erases only if the map holds this very object, not another table with its id. Texts the table
// entered stay in the dictionary and are still written.
void OutMsg::removeTable(Table *table) {
  auto it = iv_collOfTables.find(static_cast<std::int32_t>(table->getId()));
  if (it != iv_collOfTables.end() && it->second.get() == table) iv_collOfTables.erase(it);
}

Word OutMsg::getDictionaryEntryIndex(const char *text) { return text ? iv_dictionary.getEntryIndex(text) : 0; }

void OutMsg::addProcedureForDump(Procedure *procedure) {
  auto &list = iv_collOfProceduresForDump;
  if (std::find(list.begin(), list.end(), procedure) == list.end()) list.push_back(procedure);
}

// The list holds bare pointers, so a procedure destroyed before makeDump has to be taken off
// first.
void OutMsg::removeProcedureForDump(Procedure *procedure) {
  auto &list = iv_collOfProceduresForDump;
  list.erase(std::remove(list.begin(), list.end(), procedure), list.end());
}

// With nothing listed, no dump table is made. The loop walks the list itself, so queryDump must
// not add or remove listed procedures.
void OutMsg::makeDump(ReportContext *context) {
  if (iv_collOfProceduresForDump.empty()) return;
  Table *table = locateOrAddDumpTable();
  for (Procedure *procedure : iv_collOfProceduresForDump) procedure->queryDump(*table, context);
  iv_collOfProceduresForDump.clear();
}

std::size_t OutMsg::headerLength() const {
  return iv_pInpHeader ? headerWord(iv_pInpHeader, offsetof(Header, uLength)) : sizeof(Header);
}

std::size_t OutMsg::getExternalizedSize(Word clusterId) const {
  std::size_t size = cv_prefixSize + headerLength() + iv_dictionary.getExternalizedSize();
  for (const auto &[id, table] : iv_collOfTables)
    size += table->getExternalizedSize() + (table->isWrittenAsEventTable(clusterId) ? 8 : 0);
  return size;
}

void OutMsg::externalize(unsigned char *buffer, Word retCode, Word reasonCode, Word clusterId) const {
  const std::size_t total = getExternalizedSize(clusterId);
  storeWord(buffer, cv_uEncodingNative);
  storeWord(buffer + 4, iv_fTranslateChars ? ceEBCDIC : ceASCII);
  storeWord(buffer + 8, static_cast<Word>(total));
  // A cluster id outranks an echoed header: with both, the vector is an event notification.
  storeWord(buffer + 12, clusterId ? mvEventNotification : iv_pInpHeader ? mvManagerResponse : mvManagerRequest);

  auto *header = reinterpret_cast<Header *>(buffer + cv_prefixSize);
  Header own{};
  if (iv_pInpHeader) {
    std::memcpy(header, iv_pInpHeader, headerLength());
    std::memcpy(&own, iv_pInpHeader, sizeof own);
  } else {
    own.uLength = sizeof(Header);
    std::memcpy(own.chEyeCatcher, cv_eyeCatcher, 8);
    own.uResponseVersion = 1;
    std::memcpy(own.chResponseLanguage, cv_languageNone, 4);
  }
  // Cleared so that the request's check, flag, signature and expiry values do not come back in the
  // reply.
  own.uCRC = own.uBitFlags = own.uSignatureLength = own.uExpiredDate = own.uExpiredTime = 0;
  std::memset(own.chReserved, 0, sizeof own.chReserved);
  own.uRetCode = retCode;
  own.uRetCodeReason = reasonCode;
  std::memcpy(header, &own, sizeof own);

  // The check word is folded from the parts as they are written. Parts after a header of
  // a length that is no whole number of words lie off the vector's words: then it is taken
  // over the whole vector.
  const std::size_t headEnd = cv_prefixSize + headerLength();
  Word check = 0;
  unsigned char *at = buffer + headEnd;
  for (const auto &[id, table] : iv_collOfTables) at = table->externalize(at, clusterId, iv_fTranslateWords, check);
  iv_dictionary.externalize(at, iv_fTranslateWords, iv_fTranslateChars);
  // The dictionary's returned end is not taken up, so `at` still marks its start and the fold
  // covers exactly the dictionary.
  check ^= checkWord(at, buffer + total - at);
  // Prefix and header are translated once all their fields are set, and before they are folded,
  // because the check covers the bytes as sent. Tables and dictionary have translated themselves
  // already.
  if (iv_fTranslateWords) translate(buffer, 4);
  if (iv_fTranslateWords || iv_fTranslateChars) translate(header, iv_fTranslateWords, iv_fTranslateChars, ceASCII);
  check = headEnd % sizeof(Word) == 0 ? check ^ checkWord(buffer, headEnd) : checkWord(buffer, total);
  // Stored last, since writing it earlier would change bytes that the fold reads.
  storeWord(buffer + cv_checkWordOffset, check);
}

std::vector<unsigned char> OutMsg::externalizeVector(Word retCode, Word reasonCode, Word clusterId) const {
  std::vector<unsigned char> buffer(getExternalizedSize(clusterId));
  externalize(buffer.data(), retCode, reasonCode, clusterId);
  return buffer;
}

}  // namespace ZelDataVector
