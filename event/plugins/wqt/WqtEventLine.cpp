/*
 * Walks the cells of an event row once, in index order, to build its text.
 */
#include "event/plugins/wqt/WqtEventLine.h"

namespace wqt_publisher {

bool eventLine(const PubData::DVS_Table_Row *row, std::string *line) {
  const int family = PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY);
  if (family == -1) return false;
  *line = "event " + std::to_string(family) + "/" + std::to_string(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_TYPE));
  // Starting behind the type column keeps the two numbers of the heading from being listed twice.
  for (int i = ATTR_EVENT_TYPE + 1; i < row->capacity && i < PubData::DVS_ATTR_TABLE_SIZE; ++i) {
    const PubData::DVS_Table_Col &col = row->cols[i];
    if (col.attrIndex == -1) continue;
    line->append(" ").append(col.name).append("=");
    line->append(col.strVal[0] != '\0' ? std::string(col.strVal) : std::to_string(col.intVal));
  }
  // Five cells of 1000 characters come out as exactly 4096 bytes.
  line->resize(PubData::utf8Prefix(line->c_str(), MAX_LINE));
  return true;
}

}  // namespace wqt_publisher
