// Fuzz target of an event vector through its rows, the filter and the event text: every
// row of every input that opens is read, filtered and formatted without a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/language/Translate.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/PubFilter.h"

using namespace ZelDataVector;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Most inputs get a fitting check word, so that they reach the checks behind it.
  std::vector<unsigned char> buffer(data, data + size);
  if (size < 12) return 0;
  if (size >= cv_checkWordOffset + 4 && buffer[cv_checkWordOffset + 1] != 0xFF) {
    storeWord(buffer.data() + cv_checkWordOffset, 0);
    Word total = loadWord(buffer.data() + cv_prefixTotalLengthOffset, loadWord(buffer.data()) == cv_uEncodingSwapped);
    storeWord(buffer.data() + cv_checkWordOffset, checkWord(buffer.data(), std::min<std::size_t>(total, size)));
  }
  if (PubDVSAccess::getDVSSize(buffer.data()) > size) return 0;
  PubDVSAccess access;
  if (access.createDVSAccess(buffer.data()) != 0) return 0;
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  PubFilter filter;
  for (int t = 0; t < access.getNumberTables(); ++t)
    for (int r = 0; r < access.getNumberRows(t) && r < 1000; ++r) {
      PubData::resetDVSTableRow(row);
      access.getDVSTableRow(row, t, r);
      if (filter.checkEventAttributes(row) != 0) continue;
      std::string text;
      PubData::addAttributes(EVENT_BASE_ATTR_TABLE, 7, row, &text, 1);
      PubData::addAttributes(EVENT_RESOURCE_STATUS_ATTR_TABLE, 11, row, &text, 1);
      PubData::addAttributes(EVENT_RELATIONSHIP_CONFIG_ATTR_TABLE, 3, row, &text, 1);
      PubData::addAttributes(EVENT_DOMAIN_STATUS_ATTR_TABLE, 3, row, &text, 1);
    }
  PubData::deleteDVSTableRow(row);
  return 0;
}
