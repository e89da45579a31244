/*
 * Builds WQT answers from a class schema or from the resources an event evaluator holds.
 * querySelect picks handles with a select string and turns each into a record through
 * resourceRecord, while attributeDefinitions needs the schema alone. Throughout, an empty name
 * list asks for all attributes, and trouble with a single name or handle goes into that item's
 * error without failing the whole answer.
 */
#include "platform/dorvd/internal/WqtLocalAnswers.h"

#include <algorithm>

#include "platform/wqt/WqtErrors.h"

namespace dorv_hub {

using dorv_wqt::WqtAnswer;
using dorv_wqt::WqtAnswerItem;

namespace {
bool named(const std::vector<std::string> &names, const std::string &name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

WqtAnswer attributeDefinitions(const dorv_wqt::WqtClassSchema &schema, bool dynamic,
                               const std::vector<std::string> &names) {
  WqtAnswer answer;
  std::vector<std::string> found;
  uint32_t position = 0;
  for (const dorv_wqt::WqtAttrSchema &a : schema.attrs) {
    if (a.dynamic != dynamic) continue;
    // An attribute without an id of its own is numbered by its place among those of the same kind,
    // counted before the name filter, so the number does not depend on what was asked. Asking
    // VEK.PeerNode for NodeIDs alone still gives 2, after Name 0 and NodeList 1.
    const uint32_t number = a.id >= 0 ? static_cast<uint32_t>(a.id) : position;
    ++position;
    if (!named(names, a.name)) continue;
    WqtAnswerItem &item = answer.items.emplace_back();
    item.name = a.name;
    item.number = number;
    item.dataType = a.type;
    // The fields of structured data, each as an empty value of its type, so that a client
    // can build a value of the attribute.
    for (const auto &[field, type] : a.fields) item.attrs.push_back({field, -1, dorv_wqt::WqtValue(type, zv_value_t{})});
    found.push_back(a.name);
  }
  // Names not found follow as items with just a name and an error; a dynamic attribute asked for
  // as persistent, or the reverse, counts as not found.
  for (const std::string &name : names) {
    if (std::find(found.begin(), found.end(), name) != found.end()) continue;
    WqtAnswerItem &item = answer.items.emplace_back();
    item.name = name;
    item.error = {MC_ERR_UNKNOWN_ATTRIBUTE, "class " + schema.name + " has no " + (dynamic ? "dynamic" : "persistent") +
                                                " attribute " + name};
  }
  return answer;
}

WqtAnswerItem resourceRecord(const dorv_wqt::WqtEventEvaluator &evaluator, const std::string &className,
                             const zv_resource_handle_t &handle, const std::vector<std::string> &names) {
  WqtAnswerItem item;
  item.handle = handle;
  item.name = className;
  const dorv_wqt::WqtAttrValues *values = evaluator.values(handle);
  if (!values) {
    item.error = {MC_ERR_UNKNOWN_RESOURCE, "the handle names no resource of " + className};
    return item;
  }
  for (const auto &[name, value] : *values) {
    if (named(names, name)) item.attrs.push_back({name, -1, value});
  }
  for (const std::string &name : names) {
    // The attributes found stay in the item; with several unknown names, the last one gives the
    // error.
    if (!values->count(name)) item.error = {MC_ERR_UNKNOWN_ATTRIBUTE, "class " + className + " has no attribute " + name};
  }
  return item;
}

WqtAnswer querySelect(const dorv_wqt::WqtEventEvaluator &evaluator, const std::string &className,
                      const std::string &selectString, const std::vector<std::string> &names) {
  std::vector<zv_resource_handle_t> handles;
  const dorv_wqt::WqtError error = evaluator.select(className, selectString, handles);
  if (error.number != 0) return WqtAnswer::failure(error.number, error.message);
  WqtAnswer answer;
  for (const zv_resource_handle_t &h : handles) answer.items.push_back(resourceRecord(evaluator, className, h, names));
  // No match is a failure for the caller, not an empty answer.
  if (answer.items.empty()) return WqtAnswer::failure(MC_ERR_NO_MATCH, "no resource of " + className + " matches");
  return answer;
}

}  // namespace dorv_hub
