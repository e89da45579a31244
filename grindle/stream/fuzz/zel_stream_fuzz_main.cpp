// Fuzz target of the stream and cursor functions: every input is opened read-only and every
// table is walked as the event publisher walks it; the input must come out unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/language/Translate.h"
#include "grindle/stream/ZelStream.h"

using namespace ZelDataVector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Most inputs get a fitting check word, so that they reach the checks behind it.
  std::vector<unsigned char> buffer(data, data + size);
  // An input with 0xFF in this byte keeps its own check word, so vectors with a wrong one are
  // tried as well. The size test comes first because the whole field must lie in the buffer.
  if (size >= cv_checkWordOffset + 4 && buffer[cv_checkWordOffset + 1] != 0xFF) {
    storeWord(buffer.data() + cv_checkWordOffset, 0);
    // The total length is read in the byte order that the first word announces.
    Word total = loadWord(buffer.data() + cv_prefixTotalLengthOffset, loadWord(buffer.data()) == cv_uEncodingSwapped);
    // The length comes from the input and may exceed it, so it is capped: a claimed 5000 in an
    // input of 200 bytes covers 200.
    storeWord(buffer.data() + cv_checkWordOffset, checkWord(buffer.data(), std::min<std::size_t>(total, size)));
  }
  // Copied after the check word is patched, so the comparison at the end sees only changes made
  // while reading.
  const std::vector<unsigned char> original = buffer;
  zel_cstream *cstream = zel_preprocessStream(buffer.data(), buffer.size(), nullptr);
  if (!cstream) return 0;
  std::uint32_t sum = 0;
  for (std::uint32_t t = 0; t < cstream->pTableDir->uNumOfTables; ++t) {
    const zel_tableDesc *desc = zel_getTableDesc(cstream, t);
    if (desc->fEventTable) sum ^= zel_decIntA(cstream->pStream, desc->uEventDataOffset);
    zel_cursor *cursor = zel_createCursor(cstream);
    cursor->pTableDesc = zel_getTableDesc(cstream, t);
    // The cap bounds the time one table can take, whatever row count the input claims.
    for (std::uint32_t row = 0; zel_cursorValidRow(cursor) && row < 10000; ++row, zel_cursorNextRow(cursor)) {
      std::uint32_t id, value;
      int isString;
      for (; zel_cursorValidFixCol(cursor); zel_cursorNextFixCol(cursor))
        if (zel_accessEntryByCursor(cursor, &id, &isString, &value) && isString) {
          const char *text = zel_e2aCStream(cstream, zel_get_entry(cstream, value));
          sum ^= text ? static_cast<std::uint32_t>(std::strlen(text)) : 0;
        }
      for (zel_cursorFirstVarRpt(cursor); zel_cursorValidVarRpt(cursor); zel_cursorNextVarRpt(cursor))
        for (; zel_cursorValidVarCol(cursor); zel_cursorNextVarCol(cursor))
          if (zel_accessEntryByCursor(cursor, &id, &isString, &value)) sum ^= value ^ (zel_getTableVar(var_htab_l, id, 17) ? 1 : 0);
    }
    zel_deleteCursor(cursor);
  }
  // In a vector that was accepted, each procedure id must lead to a dictionary text; an index of 0
  // or out of range gives null and traps.
  for (std::uint32_t p = 0; p < cstream->pProcedureDir->uNumOfProcedures; ++p)
    if (!zel_get_entry(cstream, cstream->pProcedureDir->pProcedures[p].uIdIndex)) __builtin_trap();
  zel_deleteCStream(cstream);
  if (buffer != original) __builtin_trap();
  // The volatile store keeps the compiler from dropping the reads that feed sum.
  volatile std::uint32_t sink = sum;
  (void)sink;
  return 0;
}
