/*
 * Translates between WQT and the resource manager framework in both directions. On the way out, a
 * request's attribute and action names become the numeric ids learnt for its class, and the first
 * name that cannot be resolved ends the translation with an error. On the way back, a manager's
 * answer becomes one WQT answer item, and framework errors or hub codes are reduced to error
 * numbers a WQT client can be given. Nothing is kept between calls.
 */
#include "platform/dorvd/internal/WqtRmTranslation.h"

#include <algorithm>

#include "platform/base/CuError.h"
#include "platform/dorvd/internal/WqtRequestTable.h"
#include "platform/rmf/RMRequestTable.h"
#include "platform/wqt/WqtErrors.h"

namespace dorv_hub {

using dorv_rmf2v::RMAnswer;
using dorv_rmf2v::RMAnswerKind;
using dorv_rmf2v::RMRequest;
using dorv_rmf2v::RMRequestKind;
using dorv_wqt::WqtAnswerItem;
using dorv_wqt::WqtError;
using dorv_wqt::WqtRequest;
using dorv_wqt::WqtRequestKind;

namespace {

// The handles an online's structured data names as its supporting resources: element 0 an
// unsigned 32 with the value 1, element 1 an array of resource handles. Other data names none.
std::vector<zv_resource_handle_t> supportingHandles(const dorv_wqt::WqtValue &data) {
  std::vector<zv_resource_handle_t> handles;
  // The value is a union, so its sd member is read only after the type says that it is the one in
  // use.
  const zv_structured_data_t *sd = data.type() == ZV_SD_PTR ? data.value().sd : nullptr;
  if (!sd || sd->element_count < 2 || sd->elements[0].data_type != ZV_UINT32 || sd->elements[0].value.u32 != 1 ||
      sd->elements[1].data_type != ZV_RSRC_HANDLE_PTR_ARRAY || !sd->elements[1].value.array)
    return handles;
  const zv_array_t &array = *sd->elements[1].value.array;
  // Entries without a handle are skipped, so the result can be shorter than the array.
  for (uint32_t i = 0; i < array.element_count; ++i)
    if (array.elements[i].handle) handles.push_back(*array.elements[i].handle);
  return handles;
}

}  // namespace

// The kind must have a framework row, since its optional is dereferenced unchecked. That is why
// route() turns a QuerySelect into an Enumerate before it calls this.
std::variant<RMRequest, WqtError> toRmRequest(const WqtRequest &request, const std::string &className,
                                              const WqtClassTable &classes) {
  RMRequest rm;
  rm.kind = *wqtRequestRow(request.kind).framework;
  const dorv_rmf2v::RMRequestRow &framework = dorv_rmf2v::RMRequestRowOf(rm.kind);
  rm.className = className;
  rm.handles = request.handles;
  // An operation acts on one resource. An Online with the handles A and B whose data names S is
  // sent with A and S: B is cut off, for the manager would take it as a supporting resource.
  if (framework.operation) {
    // The manager takes the handles after the resource's own as its supporting resources.
    rm.handles.resize(std::min<size_t>(rm.handles.size(), 1));
    if (rm.kind == RMRequestKind::Online) {
      for (const zv_resource_handle_t &h : supportingHandles(request.data)) rm.handles.push_back(h);
    }
  }
  rm.options = request.options;
  if (rm.kind == RMRequestKind::EnumerateResources) {
    rm.select = request.selectString;
    rm.hasSelect = !request.selectString.empty();
  }
  // Class attributes and resource attributes have separate id tables, so the kind decides where
  // names are looked up.
  const bool classAttrs = rm.kind == RMRequestKind::SetClassAttributeValues;
  for (const dorv_wqt::WqtAttr &attr : request.attrs) {
    // An id of 0 or more is taken as it stands, without a look at the class. A negative id means
    // that the attribute is given by name.
    std::optional<int32_t> id = attr.id >= 0 ? std::optional<int32_t>(attr.id)
                                : classAttrs ? classes.classAttributeId(className, attr.name)
                                             : classes.attributeId(className, attr.name);
    if (!id)
      return WqtError{MC_ERR_UNKNOWN_ATTRIBUTE,
                      "class " + className + " has no " + (classAttrs ? "class attribute " : "attribute ") + attr.name};
    rm.values.add(*id, attr.value.type(), attr.value.value());
  }
  // A query of class attributes asks for those named, or for all the class has.
  if (rm.kind == RMRequestKind::GetClassAttributeValues) {
    for (const std::string &name : request.names) {
      std::optional<int32_t> id = classes.classAttributeId(className, name);
      if (!id) return WqtError{MC_ERR_UNKNOWN_ATTRIBUTE, "class " + className + " has no class attribute " + name};
      rm.ids.push_back(*id);
    }
    // Without names the request lists the ids learnt so far for the class. If none are learnt,
    // rm.ids stays empty.
    if (request.names.empty())
      for (const auto &[id, name] : classes.classAttributes(className)) rm.ids.push_back(id);
  } else if (framework.answer == RMAnswerKind::AttributeValue) {
    // The other requests answered with attribute values ask for the attributes named.
    for (const std::string &name : request.names) {
      std::optional<int32_t> id = classes.attributeId(className, name);
      if (!id) return WqtError{MC_ERR_UNKNOWN_ATTRIBUTE, "class " + className + " has no attribute " + name};
      rm.ids.push_back(*id);
    }
  }
  if (framework.answer == RMAnswerKind::Action) {
    std::optional<int32_t> id = classes.actionId(className, request.actionName);
    if (!id) return WqtError{MC_ERR_UNKNOWN_ACTION, "class " + className + " has no action " + request.actionName};
    rm.actionId = *id;
  }
  if (request.data.type() == ZV_SD_PTR) rm.input = dorv_rmf2v::RMCopySd(request.data.value().sd);
  return rm;
}

// The kind is the one that was sent to the manager, so a select query comes back here as
// Enumerate. It decides which error numbers may pass to the client.
WqtAnswerItem fromRmAnswer(const RMAnswer &answer, WqtRequestKind kind) {
  WqtAnswerItem item;
  if (answer.error) {
    const int32_t id = answer.errorId();
    const std::optional<RMRequestKind> framework = wqtRequestRow(kind).framework;
    const bool operation = framework && dorv_rmf2v::RMRequestRowOf(*framework).operation;
    // A manager's own error id passes if it is positive and, for an operation, if
    // wqt_is_action_error accepts it as well. An id of 0 or below becomes MC_ERR_RM_FAILED, and
    // the message is kept either way.
    const bool passes = id > 0 && (!operation || wqt_is_action_error(static_cast<uint32_t>(id)));
    item.error.number = passes ? static_cast<uint32_t>(id) : MC_ERR_RM_FAILED;
    item.error.message = cu_get_errmsg_1(answer.error.get());
  }
  item.handle = answer.handle;
  for (uint32_t i = 0; i < answer.values.count(); ++i) {
    const rm_attribute_value_t &v = answer.values[i];
    // The manager answers with ids alone, so the name is left empty. For class attributes
    // collectClassAttrs() fills it in.
    item.attrs.push_back({"", v.attribute_id, dorv_wqt::WqtValue(v.data_type, v.value)});
  }
  if (answer.kind == RMAnswerKind::AttributeId) item.number = static_cast<uint32_t>(answer.attributeId);
  if (answer.output) {
    zv_value_t sd{};
    sd.sd = answer.output.get();
    item.data = dorv_wqt::WqtValue(ZV_SD_PTR, sd);
  }
  return item;
}

// Used when a call fails without an answer from a manager. Codes not listed, which may come from
// later additions to the hub, count as no answer.
uint32_t wqtErrorOfHubCode(ErrorCode code) {
  switch (code) {
    case ERROR_UNKNOWN_NODE: return MC_ERR_NODE_NOT_IN_DOMAIN;
    case ERROR_BAD_STATE: return MC_ERR_NODE_DOWN;
    case ERROR_UNKNOWN_DAEMON:
    case ERROR_NOT_READY: return MC_ERR_RM_NOT_RUNNING;
    case ERROR_DAEMON_ENDED: return MC_ERR_RM_GONE;
    default: return MC_ERR_RM_NO_ANSWER;
  }
}

}  // namespace dorv_hub
