/*
 * Sorts event rows by family and type, rewrites their names in place and tells the caller whether
 * to publish them. checkEventAttributes runs the steps in a fixed order: category, names, common
 * states for category 21, then the reasons, with a chance to ignore the row along the way. Later
 * steps read cells that earlier ones wrote, so the order matters. An ignored row is only traced
 * here; the cells already added or changed stay in it.
 */
#include "event/publisher/PubFilter.h"

#include <cstring>
#include <string>

#include "event/publisher/PublisherSupport.h"

namespace {

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

bool startsWith(const char *text, const char *prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string cellText(const PubData::DVS_Table_Row *row, int index) {
  const char *text = PubData::getDVSTableRowStrVal(row, index);
  return text != nullptr ? text : "";
}

// The resource kind named by the beginning of a class.
int natureOfClass(const std::string &resourceClass) {
  // The kinds are separate bits, and a class that matches no prefix gets 0.
  static const struct {
    const char *prefix;
    int nature;
  } kinds[] = {{"Fixed", 1}, {"Float", 2}, {"Concurrent", 4}, {"ResGroup", 8},
               {"Equivalency", 16}, {"Node", 32}, {"Cluster", 64}};
  for (const auto &kind : kinds)
    if (startsWith(resourceClass, kind.prefix)) return kind.nature;
  return 0;
}

// The published name of a relationship of the binder, "bind/<kind>".
std::string publishedBindName(const std::string &rest) {
  // Only the beginning is compared and the whole name is replaced, so DependsOn and DependsOnAny
  // both become DependsOnAny.
  static const struct {
    const char *from;
    const char *to;
  } names[] = {{"DependsOn", "DependsOnAny"}, {"StartsAfter", "StartAfter"}, {"StopsAfter", "StopAfter"},
               {"ForceDown", "ForcedDownBy"}};
  for (const auto &name : names)
    if (startsWith(rest, name.from)) return name.to;
  return rest;
}

// These are compared as prefixes too, which is why AntiCollocated needs its own entry beside
// Collocated.
const char *const kPublishedRelationships[] = {"StartAfter", "DependsOnAny", "HasMember",   "Collocated",
                                               "AntiCollocated", "Affinity",  "AntiAffinity", "StopAfter",
                                               "ForcedDownBy"};

}  // namespace

void PubFilter::ignore(const PubData::DVS_Table_Row *row, const std::string &why) {
  publisher_trace("checkEventAttributes() printDVSTableRow start ----");
  PubData::printDVSTableRow(row);
  publisher_trace("checkEventAttributes() printDVSTableRow end   ----");
  publisher_trace(why.c_str());
}

int PubFilter::translateResourceName(const std::string &in, std::string *out, std::string *resourceClass) {
  // A search that finds nothing passes npos on, so the later positions are npos as well.
  const auto first = in.find('/');
  const auto second = first == std::string::npos ? first : in.find('/', first + 1);
  const auto third = second == std::string::npos ? second : in.find('/', second + 1);
  // At least two slashes and a non-empty first part are needed: "a/b" and "/b/c" are refused. A
  // name already in the form "c:a" has no slash and is left alone.
  if (first == 0 || second == std::string::npos) {
    publisher_trace(("translateResourceName() res name: " + in + " not translated").c_str());
    return 1;
  }
  const std::string a = in.substr(0, first);
  // The class is appended, not assigned, so callers pass an empty string.
  resourceClass->append(in.substr(first + 1, second - first - 1));
  *out = in.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1) + ":" + a;
  // Everything after the third slash stays whole: "n/Class/r/x/y" gives "r:n:x/y". The input is
  // still read here after the output was written, so the two must not be the same string.
  if (third != std::string::npos) *out += ":" + in.substr(third + 1);
  publisher_trace(("translateResourceName() old res name: " + in + " new res name: " + *out).c_str());
  return 0;
}

void PubFilter::translateCell(PubData::DVS_Table_Row *row, int index) {
  const char *name = PubData::getDVSTableRowStrVal(row, index);
  if (name == nullptr) return;
  std::string translated, resourceClass;
  if (translateResourceName(name, &translated, &resourceClass) == 0)
    PubData::setDVSTableRowStrVal(row, index, translated.c_str());
}

bool PubFilter::translateRelationship(PubData::DVS_Table_Row *row) {
  std::string name = cellText(row, ATTR_RELATIONSHIP_NAME);
  // "bind/StopsAfter" loses its five leading characters and is stored as "StopAfter", the form the
  // list of published names is compared with.
  if (startsWith(name, "bind/")) {
    name = publishedBindName(name.substr(5));
    PubData::setDVSTableRowStrVal(row, ATTR_RELATIONSHIP_NAME, name.c_str());
  }
  bool known = false;
  for (const char *published : kPublishedRelationships) known = known || startsWith(name, published);
  if (!known) {
    ignore(row, "checkEventAttributes() ignore relationship event: " + name);
    return false;
  }
  translateCell(row, ATTR_SUPPORT_RESOURCE_NAME);
  translateCell(row, ATTR_DEPENDENT_RESOURCE_NAME);
  return true;
}

int PubFilter::checkEventAttributes(PubData::DVS_Table_Row *row) {
  // A row that already has a category, such as an automation manager event with 23, is accepted as
  // it stands and its names are not translated again.
  if (PubData::getDVSTableRowIntVal(row, ATTR_EVENT_CATEGORY) >= 1) return 0;
  const int family = PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY);
  const int type = PubData::getDVSTableRowIntVal(row, ATTR_EVENT_TYPE);
  // Families and types are the engine's, any 32-bit value: the product is taken wide.
  const long long product = family * 10LL + type;
  // Family 2 with type 1 gives 21. When both cells are missing they read as -1 and give -11, so
  // the row is ignored.
  if (product != 11 && product != 12 && product != 21 && product != 23) {
    ignore(row, "checkEventAttributes() ignore event: Family: " + std::to_string(family) +
                    ", Type: " + std::to_string(type) + ", Category: " + std::to_string(product));
    return 1;
  }
  // 11 is published as 22; the other three values are kept, and all fit an int.
  const int category = product == 11 ? 22 : static_cast<int>(product);
  PubData::addCell(row, "pub.EventCategory", category, "");

  if (category == 21 || category == 22) {
    std::string translated, resourceClass;
    const char *name = PubData::getDVSTableRowStrVal(row, ATTR_RESOURCE_NAME);
    if (name != nullptr && translateResourceName(name, &translated, &resourceClass) == 0)
      PubData::setDVSTableRowStrVal(row, ATTR_RESOURCE_NAME, translated.c_str());
    // Category 21 relies on the kind already in its row. For 22 the class comes from the name, so
    // a name that was not translated leaves it empty and the kind 0.
    if (category == 22) PubData::addCell(row, "resource/nature", natureOfClass(resourceClass), nullptr);
  }
  if (category == 12 && !translateRelationship(row)) return 1;
  if (category == 22) {
    const char *domain = PubData::getDVSTableRowStrVal(row, ATTR_DOMAIN_NAME);
    const char *resource = PubData::getDVSTableRowStrVal(row, ATTR_RESOURCE_NAME);
    // The prefix test covers every domain whose name begins with TOLVA, and applies only to
    // category 22.
    if (domain != nullptr && resource != nullptr && startsWith(domain, "TOLVA")) {
      ignore(row, std::string("checkEventAttributes() ignore cluster event: ") + resource);
      return 1;
    }
  }
  if (category == 21) {
    createCommonAttributes(row);
    const int nature = PubData::getDVSTableRowIntVal(row, ATTR_RESOURCE_NATURE);
    // For kinds 2, 4 and 16 (Float, Concurrent, Equivalency) a status event counts only if the
    // observed state changed. Two missing states both read as -1 and so count as unchanged.
    if ((nature == 2 || nature == 4 || nature == 16) &&
        PubData::getDVSTableRowIntVal(row, ATTR_STATUS_OBSERVED) ==
            PubData::getDVSTableRowIntVal(row, ATTR_STATUS_OBSERVED_OLD)) {
      ignore(row, "checkEventAttributes() ignore status event. ");
      return 1;
    }
  }
  createAttributeEventReason(row);
  // Only the start of the reason text is tested; a row without a reason cell passes.
  if (startsWith(PubData::getDVSTableRowStrVal(row, ATTR_EVENT_REASON), "[Unknown")) {
    ignore(row, "checkEventAttributes() ignore event with unknown reason");
    return 1;
  }
  return 0;
}
