/*
 * Builds the text of one event row: the base attributes come first, then those of the table chosen
 * by the row's category, gathered in the same string.
 */
#include "event/plugins/console/ConsoleEventText.h"

namespace console_publisher {

std::string consoleEventText(const PubData::DVS_Table_Row *row) {
  std::string text;
  PubData::addAttributes(EVENT_BASE_ATTR_TABLE, tableSize(EVENT_BASE_ATTR_TABLE), row, &text, 1);
  switch (PubData::getDVSTableRowIntVal(row, ATTR_EVENT_CATEGORY)) {
    case 21:
      PubData::addAttributes(EVENT_RESOURCE_STATUS_ATTR_TABLE, tableSize(EVENT_RESOURCE_STATUS_ATTR_TABLE), row,
                             &text, 1);
      break;
    case 12:
      PubData::addAttributes(EVENT_RELATIONSHIP_CONFIG_ATTR_TABLE, tableSize(EVENT_RELATIONSHIP_CONFIG_ATTR_TABLE),
                             row, &text, 1);
      break;
    case 23:
      PubData::addAttributes(EVENT_DOMAIN_STATUS_ATTR_TABLE, tableSize(EVENT_DOMAIN_STATUS_ATTR_TABLE), row, &text, 1);
      break;
    // A category other than these three leaves the text with the base attributes alone.
    default:
      break;
  }
  return text;
}

}  // namespace console_publisher
