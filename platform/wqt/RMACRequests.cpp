/*
 * Turns the C-style arguments of each client request into the fields of one WqtRequest, wire_,
 * which wire() hands out read-only. A derived constructor passes its request kind up to
 * RMACRequestV1 and fills in the fields that kind needs; setClassAttributes and setRegistration do
 * the part that several kinds share. Small helpers deal with null pointers and variadic values
 * before anything is stored. Registrations also keep a callback pointer, which stays outside
 * wire_.
 */
#include "platform/wqt/RMACRequests.h"

#include <cstdarg>
#include <string>

using dorv_wqt::WqtAttr;
using dorv_wqt::WqtRequestKind;
using dorv_wqt::WqtValue;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty string; after
// this the two can no longer be told apart.
std::string textOf(const char *text) { return text ? text : ""; }

// A null array gives an empty list whatever the count, while a null entry stays as an empty name
// so that later names keep their positions: {"Name", null, "Size"} with count 3 gives three
// entries.
std::vector<std::string> namesOf(char **names, uint32_t count) {
  std::vector<std::string> out;
  for (uint32_t i = 0; names && i < count; ++i) out.push_back(textOf(names[i]));
  return out;
}

// Null gives a default WqtValue, not a ZV_SD_PTR value with a null pointer inside.
WqtValue dataOf(const zv_structured_data_t *data) {
  if (!data) return {};
  zv_value_t value{};
  value.sd = const_cast<zv_structured_data_t *>(data);  // copied, never written
  return WqtValue(ZV_SD_PTR, value);
}

// One value of the class action's argument list, read as its type is passed.
zv_value_t argumentOf(zv_data_type_t type, va_list &args) {
  zv_value_t value{};
  // args comes by reference, so each read also moves the caller's list on. A type that does not
  // match what was passed is undefined behaviour and would upset the pairs after it as well.
  switch (type) {
    case ZV_INT32: value.i32 = va_arg(args, int); break;
    case ZV_UINT32: value.u32 = va_arg(args, unsigned); break;
    case ZV_INT64: value.i64 = va_arg(args, long long); break;
    // Read as signed and converted modulo 2^64, so a passed -1LL becomes 18446744073709551615.
    case ZV_UINT64: value.u64 = static_cast<uint64_t>(va_arg(args, long long)); break;
    // A float passed through an ellipsis is promoted to double; reading it back as float would be
    // undefined, so it is narrowed here.
    case ZV_FLOAT32: value.f32 = static_cast<float>(va_arg(args, double)); break;
    case ZV_FLOAT64: value.f64 = va_arg(args, double); break;
    // Any type not listed above is taken as a pointer, whatever it points to; cu_copy_value_1
    // later reads it according to the type.
    default: value.text = static_cast<char *>(va_arg(args, void *)); break;
  }
  return value;
}

}  // namespace

// The kind is fixed here; fields that a derived constructor does not set keep their defaults.
RMACRequestV1::RMACRequestV1(WqtRequestKind kind) { wire_.kind = kind; }
RMACRequestV1::~RMACRequestV1() = default;

// A null nodeNames sends an empty node list, even with a nonzero nodeCount.
RMACOnlineRequestV1::RMACOnlineRequestV1(const zv_resource_handle_t &handle, char **nodeNames,
                                         uint32_t nodeCount, const zv_structured_data_t *data)
    : RMACRequestOfV1(WqtRequestKind::Online) {
  wire_.handles = {handle};
  wire_.names = namesOf(nodeNames, nodeCount);
  wire_.data = dataOf(data);
}

RMACOfflineRequestV1::RMACOfflineRequestV1(const zv_resource_handle_t &handle, uint32_t options,
                                           const zv_structured_data_t *data)
    : RMACRequestOfV1(WqtRequestKind::Offline) {
  wire_.handles = {handle};
  wire_.options = options;
  wire_.data = dataOf(data);
}

RMACResetRequestV1::RMACResetRequestV1(const zv_resource_handle_t &handle,
                                       const zv_structured_data_t *data)
    : RMACRequestOfV1(WqtRequestKind::Reset) {
  wire_.handles = {handle};
  wire_.data = dataOf(data);
}

RMACInvokeClassActionRequestV1::RMACInvokeClassActionRequestV1(const char *className,
                                                               const char *actionName,
                                                               uint32_t options, uint32_t,
                                                               uint32_t elementCount, ...)
    : RMACRequestOfV1(WqtRequestKind::ClassAction) {
  wire_.className = textOf(className);
  wire_.actionName = textOf(actionName);
  wire_.options = options;
  zv_structured_data_t *sd = cu_new_sd_1(elementCount);
  // Thrown before va_start, so no va_end is owed on this path.
  if (!sd) throw std::bad_alloc();
  va_list args;
  va_start(args, elementCount);
  // Each pass takes two arguments, the type and then its value: a count of 2 followed by ZV_INT32,
  // 5, ZV_FLOAT64, 1.5 reads int, int, int, double. A count larger than the pairs passed reads
  // past the arguments, which is undefined.
  for (uint32_t i = 0; i < elementCount; ++i) {
    const auto type = static_cast<zv_data_type_t>(va_arg(args, int));
    const zv_value_t value = argumentOf(type, args);
    sd->elements[i].data_type = type;
    // The element gets its own copy, since pointer arguments still belong to the caller. If the
    // copy fails, the element stays in place as ZV_UNKNOWN, so the count and the positions of the
    // others do not change; the constructor reports nothing.
    if (cu_copy_value_1(type, &value, &sd->elements[i].value) != 0) {
      sd->elements[i].data_type = ZV_UNKNOWN;
    }
  }
  va_end(args);
  zv_value_t holder{};
  holder.sd = sd;
  // WqtValue takes a copy of the structure, which is why sd is still freed just below.
  wire_.data = WqtValue(ZV_SD_PTR, holder);
  cu_free_sd_1(sd);
}

// The target is the handle alone; className stays unset, unlike in a class action, and the input
// comes as ready-made structured data.
RMACInvokeResourceActionRequestV1::RMACInvokeResourceActionRequestV1(
    const zv_resource_handle_t &handle, const char *actionName, const zv_structured_data_t *data)
    : RMACRequestOfV1(WqtRequestKind::ResourceAction) {
  wire_.handles = {handle};
  wire_.actionName = textOf(actionName);
  wire_.data = dataOf(data);
}

RMACQueryPersistentClassAttrsRequestV1::RMACQueryPersistentClassAttrsRequestV1(
    const char *className, char **attrNames, uint32_t count)
    : RMACRequestOfV1(WqtRequestKind::QueryClassAttrs) {
  setClassAttributes(className, 0, attrNames, count);
}

// Shared by the persistent attribute query and both attribute definition requests. A null
// attrNames ends as an empty list, the same as a count of 0, and so asks for all attributes.
void RMACRequestV1::setClassAttributes(const char *className, uint32_t options, char **attrNames,
                                       uint32_t count) {
  wire_.className = textOf(className);
  wire_.options = options;
  wire_.names = namesOf(attrNames, count);
}

// Sets only what handle and select registrations have in common; the constructor itself must say
// which resources are meant. A null rearm is stored as an empty string.
void RMACRequestV1::setRegistration(uint32_t options, char **attrNames, uint32_t count,
                                    const char *expression, const char *rearm) {
  wire_.options = options;
  wire_.names = namesOf(attrNames, count);
  wire_.expression = textOf(expression);
  wire_.rearmExpression = textOf(rearm);
}

RMACQdefPAttrRequestV1::RMACQdefPAttrRequestV1(const char *className, uint32_t options, uint32_t,
                                               char **attrNames, uint32_t count)
    : RMACRequestOfV1(WqtRequestKind::QdefPAttr) {
  setClassAttributes(className, options, attrNames, count);
}

// Fills the same fields as RMACQdefPAttrRequestV1; only the kind and the response class differ.
RMACQdefDAttrRequestV1::RMACQdefDAttrRequestV1(const char *className, uint32_t options, uint32_t,
                                               char **attrNames, uint32_t count)
    : RMACRequestOfV1(WqtRequestKind::QdefDAttr) {
  setClassAttributes(className, options, attrNames, count);
}

RMACQdefResClassRequestV1::RMACQdefResClassRequestV1(const char *className, uint32_t options)
    : RMACRequestOfV1(WqtRequestKind::QdefClass) {
  wire_.className = textOf(className);
  wire_.options = options;
}

RMACEnumerateResourcesRequestV1::RMACEnumerateResourcesRequestV1(const char *className,
                                                                 const char *selectString)
    : RMACRequestOfV1(WqtRequestKind::Enumerate) {
  wire_.className = textOf(className);
  wire_.selectString = textOf(selectString);
}

// Null handles leave the list empty whatever the count. Otherwise order and duplicates are kept,
// so a handle given twice is sent twice.
RMACValidateRHRequestV1::RMACValidateRHRequestV1(const zv_resource_handle_t *handles, uint32_t count)
    : RMACRequestOfV1(WqtRequestKind::ValidateHandles) {
  if (handles) wire_.handles.assign(handles, handles + count);
}

RMACDefineResourceRequestV1::RMACDefineResourceRequestV1(const char *className,
                                                         const mc_attribute_t *attrs,
                                                         uint32_t count, uint32_t options)
    : RMACRequestOfV1(WqtRequestKind::Define) {
  wire_.className = textOf(className);
  wire_.options = options;
  // Each attribute carries both its name and its id, and a null name is sent as empty. mc_at_dtype
  // must match the member set in mc_at_value, because the value is interpreted by that type.
  for (uint32_t i = 0; attrs && i < count; ++i) {
    wire_.attrs.push_back(
        WqtAttr{textOf(attrs[i].mc_at_name), attrs[i].mc_at_id, WqtValue(attrs[i].mc_at_dtype, attrs[i].mc_at_value)});
  }
}

RMACUndefineResourceRequestV1::RMACUndefineResourceRequestV1(const zv_resource_handle_t &handle, uint32_t options)
    : RMACRequestOfV1(WqtRequestKind::Undefine) {
  wire_.handles = {handle};
  wire_.options = options;
}

// Sends a list of one handle, so it has the same form as the list registration below. callback_ is
// only a borrowed pointer, reached through eventCallback().
RMACEventRegHandleRequestV1::RMACEventRegHandleRequestV1(uint32_t options,
                                                         zv_resource_handle_t handle,
                                                         char **attrNames, uint32_t count,
                                                         const char *expression,
                                                         const char *rearm,
                                                         RMACEventCallbackV1 *callback)
    : RMACRequestOfV1(WqtRequestKind::RegisterHandle), callback_(callback) {
  wire_.handles = {handle};
  setRegistration(options, attrNames, count, expression, rearm);
}

RMACEventRegHandleRequestV1::RMACEventRegHandleRequestV1(uint32_t options,
                                                         const zv_resource_handle_t *handles,
                                                         uint32_t handleCount, char **attrNames,
                                                         uint32_t count, const char *expression,
                                                         const char *rearm,
                                                         RMACEventCallbackV1 *callback)
    : RMACRequestOfV1(WqtRequestKind::RegisterHandle), callback_(callback) {
  // The list keeps the caller's order, on which the order of events across resources depends.
  if (handles) wire_.handles.assign(handles, handles + handleCount);
  setRegistration(options, attrNames, count, expression, rearm);
}

// Names its resources by class and select string and leaves wire_.handles empty.
RMACEventRegSelectRequestV1::RMACEventRegSelectRequestV1(uint32_t options, const char *className,
                                                         const char *selectString,
                                                         char **attrNames, uint32_t count,
                                                         const char *expression,
                                                         const char *rearm,
                                                         RMACEventCallbackV1 *callback)
    : RMACRequestOfV1(WqtRequestKind::RegisterSelect), callback_(callback) {
  wire_.className = textOf(className);
  wire_.selectString = textOf(selectString);
  setRegistration(options, attrNames, count, expression, rearm);
}

// The id alone names the registration, so one request class serves both handle and select
// registrations.
RMACUnregEventRequestV1::RMACUnregEventRequestV1(mc_registration_id_t registrationId)
    : RMACRequestOfV1(WqtRequestKind::Unregister) {
  wire_.registrationId = registrationId;
}
