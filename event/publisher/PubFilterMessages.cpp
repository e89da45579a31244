/*
 * Composes the catalogue message of an event and builds the complete row for the automation
 * manager's start and stop. The message number decides which cells supply the values and whether a
 * second text with details follows. Both parts are joined and stored as pub.Message, so the cells
 * they draw on must be filled beforehand. The work strings are members of the filter, so two
 * threads must not use the same filter at once.
 */
#include <initializer_list>
#include <string>

#include "event/publisher/PubFilter.h"
#include "event/publisher/PublisherSupport.h"

namespace {

// Fills the "%s" of a catalogue text in order ("%%" is a percent sign); every other
// conversion stays as written, so that no text of the catalogue can read past the values.
std::string fill(const char *format, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (const char *c = format; *c != '\0'; ++c) {
    // Looking one character ahead stays inside the text, since after the last character comes the
    // NUL. With the values r and d, "%s on %s" gives "r on d".
    if (c[0] == '%' && c[1] == 's') {
      // A "%s" without a value left disappears, and surplus values are ignored.
      if (next != values.end()) out += *next++;
      ++c;
    } else if (c[0] == '%' && c[1] == '%') {
      out += '%';
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

std::string cellText(const PubData::DVS_Table_Row *row, int index) {
  const char *text = PubData::getDVSTableRowStrVal(row, index);
  return text != nullptr ? text : "";
}

// A missing or unknown state gives the first entry's name.
std::string statusText(const Status *table, int size, const PubData::DVS_Table_Row *row, int index) {
  return PubData::getStatus(table, size, PubData::getDVSTableRowIntVal(row, index))->string;
}

std::string commonStates(const PubData::DVS_Table_Row *row) {
  // The order must match the catalogue text: observed, desired, operational. The operational cell
  // already has its brackets.
  return fill(publisher_catmsg(151), {cellText(row, ATTR_STATUS_COMMON_OBSERVED),
                                      cellText(row, ATTR_STATUS_COMMON_DESIRED),
                                      cellText(row, ATTR_STATUS_COMMON_OPERATIONAL)});
}

}  // namespace

void PubFilter::createAttributeEventMessage(PubData::DVS_Table_Row *row, int number) {
  const std::string domain = cellText(row, ATTR_DOMAIN_NAME);
  const std::string resource = cellText(row, ATTR_RESOURCE_NAME);
  const char *text = publisher_catmsg(number);
  // The string still holds the details of the previous message, which would otherwise be added to
  // messages that have none.
  cv_tempStr2.clear();
  switch (number) {
    case 118: case 120: case 121:
      cv_tempStr1 = fill(text, {domain});
      break;
    case 119:
      cv_tempStr1 = fill(text, {domain});
      cv_tempStr2 = fill(publisher_catmsg(153), {statusText(STATUS_QUORUM, 2, row, ATTR_CLUSTER_QUORUM)});
      break;
    case 123: case 125: {
      cv_tempStr1 = fill(text, {domain});
      const int category = PubData::getDVSTableRowIntVal(row, ATTR_EVENT_CATEGORY);
      // The details depend on the category: 22 names the resource, 12 the relationship with both
      // its ends, and any other category gets none.
      if (category == 22) {
        cv_tempStr2 = fill(publisher_catmsg(number == 123 ? 148 : 149), {resource});
      } else if (category == 12) {
        cv_tempStr2 = fill(publisher_catmsg(number == 123 ? 146 : 147),
                           {cellText(row, ATTR_RELATIONSHIP_NAME), cellText(row, ATTR_DEPENDENT_RESOURCE_NAME),
                            cellText(row, ATTR_SUPPORT_RESOURCE_NAME)});
      }
      break;
    }
    case 124:
      cv_tempStr1 = fill(text, {domain});
      cv_tempStr2 = fill(publisher_catmsg(150), {resource, statusText(STATUS_DESIRED, 4, row, ATTR_STATUS_NOMINAL)});
      break;
    // This group's texts take the resource before the domain, the group from 136 on the domain
    // before the resource; a number in the wrong group would swap the two names.
    case 126: case 127: case 128: case 131: case 132: case 133:
      cv_tempStr1 = fill(text, {resource, domain});
      cv_tempStr2 = commonStates(row);
      break;
    case 129: case 130: case 134: case 135:
      cv_tempStr1 = fill(text, {resource, domain});
      break;
    case 136: case 137: case 138: case 139: case 140: case 141: case 142: case 143: case 144:
      cv_tempStr1 = fill(text, {domain, resource});
      cv_tempStr2 = commonStates(row);
      break;
    case 145:
      cv_tempStr1 = fill(text, {domain, resource});
      break;
    default:
      // Taken as it is, so a "%s" in such a text stays visible.
      cv_tempStr1 = text;
      break;
  }
  cv_tempStr = cv_tempStr1;
  // The space is added only with details, so a message without them has no trailing blank.
  if (!cv_tempStr2.empty()) cv_tempStr += " " + cv_tempStr2;
  // The cell keeps at most 1023 bytes, cut at a character boundary.
  PubData::addCell(row, "pub.Message", 0, cv_tempStr.c_str());
}

void PubFilter::createAutomationManagerEventAttributes(PubData::DVS_Table_Row *row, int which, const char *domain) {
  // Any value other than 0 selects the stopped entry.
  const EventReason &reason = EVENT_REASON_TABLE[which == ZR_STARTED_AUTOMATION_MANAGER ? 0 : 1];
  PubData::addCell(row, "cols.EventFamily", 2, nullptr);
  PubData::addCell(row, "cols.EventType", 3, nullptr);
  // 23 follows from family 2 and type 3 by the same rule checkEventAttributes uses, 2 * 10 + 3.
  PubData::addCell(row, "pub.EventCategory", 23, nullptr);
  PubData::addCell(row, "pub.EventReason", 0, (std::string("[") + reason.reasonStr + "]").c_str());
  PubData::addCell(row, "pub.Severity", reason.eventSeverity, nullptr);
  PubData::addCell(row, "status/publish", 1, nullptr);
  PubData::addCell(row, "pub.DomainName", 0, domain != nullptr && *domain != '\0' ? domain : "N/A");
  // 64 is the kind that natureOfClass gives to a Cluster class.
  PubData::addCell(row, "resource/nature", 64, nullptr);
  // Comes last because the message takes the domain from the row, not from the parameter.
  createAttributeEventMessage(row, reason.msgId);
}
