/*
 * Holds a compile-time table that turns a request kind into the code serving it. Constexpr helpers
 * build each row from a response type and a lambda, so the function that creates the response and
 * the one that casts it back agree on its type. RMRmcp makes the response through the row's
 * respond and, unless the request is a check, has dispatch call the row's class or resource
 * function. The lambdas unpack the request into the control point's arguments, and the control
 * point answers through the response.
 */
#include "platform/rmf/RMRequestTable.h"

#include <iterator>

#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRcp.h"

namespace dorv_rmf2v {
namespace {

// Gives the response types one common signature, so that a row can keep a plain function pointer
// to the instantiation creating its own type.
template <class Response>
std::shared_ptr<RMResponse> respond(const RMResponse::Source &request, const RMResponse::Sink &sink,
                                    RMRequestRouter *router) {
  return std::make_shared<Response>(request, sink, router);
}

// `Call` is a lambda without captures taking the control point, the request and the
// response as the row's response type.
template <class Response, class Call>
void callClass(RMRccp &rccp, const RMRequest &request, RMResponse &response) {
  // The callable is rebuilt from its type alone, which C++20 allows for a lambda without captures,
  // so the row stores no callable object. The cast is unchecked: it holds only because the
  // response came from the respond function of the same row. A response made for another kind
  // would be undefined behaviour here.
  Call{}(rccp, request, static_cast<Response &>(response));
}

// The resource form of callClass, with the same rule for the cast. dispatch keeps `rcp` reserved
// until this returns.
template <class Response, class Call>
void callResource(RMRcp &rcp, const RMRequest &request, RMResponse &response) {
  Call{}(rcp, request, static_cast<Response &>(response));
}

// The lambda argument is there to deduce Call; its value is dropped. The answer kind is read from
// Response, the same constant its constructor passes on as the form of whole-request errors, so
// the row and the response cannot differ.
template <class Response, class Call>
constexpr RMRequestRow classRequest(RMRequestKind kind, Call) {
  return {kind, RMRequestTarget::Class, Response::ANSWER, false, &respond<Response>, &callClass<Response, Call>,
          nullptr};
}

template <class Response, class Call>
constexpr RMRequestRow resourceRequest(RMRequestKind kind, Call) {
  return {kind, RMRequestTarget::Resource, Response::ANSWER, false, &respond<Response>, nullptr,
          &callResource<Response, Call>};
}

// Fixes the response type to RMSimpleResponse and sets the operation flag, by which dispatch picks
// the error for a first handle that finds no resource.
template <class Call>
constexpr RMRequestRow resourceOperation(RMRequestKind kind, Call) {
  return {kind, RMRequestTarget::Resource, RMSimpleResponse::ANSWER, true, &respond<RMSimpleResponse>, nullptr,
          &callResource<RMSimpleResponse, Call>};
}

const int32_t *idsOf(const RMRequest &r) { return r.ids.data(); }
uint32_t idCount(const RMRequest &r) { return static_cast<uint32_t>(r.ids.size()); }
uint32_t handleCount(const RMRequest &r) { return static_cast<uint32_t>(r.handles.size()); }
// The first handle is the resource operated on, so with handles {A, B, C} this points at B and
// supportingCount gives 2. With A alone the count is 0 and the pointer must not be read.
const zv_resource_handle_t *supporting(const RMRequest &r) { return r.handles.data() + 1; }
// Needs at least one handle, since 0 - 1 would wrap to the largest uint32_t. dispatch ensures this
// by answering an error for an empty list before it calls the row.
uint32_t supportingCount(const RMRequest &r) { return handleCount(r) - 1; }

using Kind = RMRequestKind;

// In the order of the kinds.
constexpr RMRequestRow ROWS[] = {
    classRequest<RMDefineResourceResponse>(Kind::DefineResource, [](RMRccp &c, const RMRequest &r, auto &s) {
      c.defineResource(&s, r.options, r.values.data(), r.values.count());
    }),
    classRequest<RMUndefineResourcesResponse>(Kind::UndefineResources, [](RMRccp &c, const RMRequest &r, auto &s) {
      c.undefineResources(&s, r.options, r.handles.data(), handleCount(r));
    }),
    classRequest<RMEnumResourcesResponse>(Kind::EnumerateResources, [](RMRccp &c, const RMRequest &r, auto &s) {
      // The flag decides, not the text: a request with hasSelect set and an empty select string
      // still takes the select call.
      if (r.hasSelect) {
        c.enumerateSelectResources(&s, r.select.c_str());
      } else {
        c.enumerateResources(&s);
      }
    }),
    classRequest<RMValidateResourceHandlesResponse>(
        Kind::ValidateResourceHandles,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.validateResourceHandles(&s, r.handles.data(), handleCount(r)); }),
    classRequest<RMAttributeValueResponse>(
        Kind::GetClassAttributeValues,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.getClassAttributeValues(&s, idsOf(r), idCount(r)); }),
    classRequest<RMAttributeIdResponse>(Kind::SetClassAttributeValues, [](RMRccp &c, const RMRequest &r, auto &s) {
      c.setClassAttributeValues(&s, r.values.data(), r.values.count());
    }),
    resourceRequest<RMAttributeValueResponse>(
        Kind::GetAttributeValues,
        [](RMRcp &c, const RMRequest &r, auto &s) { c.getAttributeValues(&s, idsOf(r), idCount(r)); }),
    resourceRequest<RMAttributeIdResponse>(Kind::SetAttributeValues, [](RMRcp &c, const RMRequest &r, auto &s) {
      c.setAttributeValues(&s, r.values.data(), r.values.count());
    }),
    classRequest<RMActionResponse>(
        Kind::InvokeClassAction,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.invokeClassAction(&s, r.actionId, r.input.get()); }),
    resourceRequest<RMActionResponse>(
        Kind::InvokeAction, [](RMRcp &c, const RMRequest &r, auto &s) { c.invokeAction(&s, r.actionId, r.input.get()); }),
    classRequest<RMAttributeValueResponse>(
        Kind::EnableClassNotification,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.enablePersClassAttrsNotification(&s, idsOf(r), idCount(r)); }),
    classRequest<RMAttributeValueResponse>(
        Kind::DisableClassNotification,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.disablePersClassAttrsNotification(&s, idsOf(r), idCount(r)); }),
    resourceRequest<RMAttributeValueResponse>(
        Kind::EnableResourceNotification,
        [](RMRcp &c, const RMRequest &r, auto &s) { c.enablePersResourceAttrsNotification(&s, idsOf(r), idCount(r)); }),
    resourceRequest<RMAttributeValueResponse>(
        Kind::DisableResourceNotification,
        [](RMRcp &c, const RMRequest &r, auto &s) { c.disablePersResourceAttrsNotification(&s, idsOf(r), idCount(r)); }),
    classRequest<RMAttributeValueResponse>(
        Kind::StartMonitoringClassAttrs,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.startMonitoringClassAttrs(&s, idsOf(r), idCount(r)); }),
    classRequest<RMAttributeValueResponse>(
        Kind::StopMonitoringClassAttrs,
        [](RMRccp &c, const RMRequest &r, auto &s) { c.stopMonitoringClassAttrs(&s, idsOf(r), idCount(r)); }),
    resourceRequest<RMAttributeValueResponse>(
        Kind::StartMonitoringResourceAttrs,
        [](RMRcp &c, const RMRequest &r, auto &s) { c.startMonitoringResourceAttrs(&s, idsOf(r), idCount(r)); }),
    resourceRequest<RMAttributeValueResponse>(
        Kind::StopMonitoringResourceAttrs,
        [](RMRcp &c, const RMRequest &r, auto &s) { c.stopMonitoringResourceAttrs(&s, idsOf(r), idCount(r)); }),
    resourceOperation(Kind::Online,
                      [](RMRcp &c, const RMRequest &r, auto &s) { c.online(&s, supporting(r), supportingCount(r)); }),
    resourceOperation(Kind::Offline,
                      [](RMRcp &c, const RMRequest &r, auto &s) { c.offline(&s, supporting(r), supportingCount(r)); }),
    resourceOperation(Kind::Reset,
                      [](RMRcp &c, const RMRequest &r, auto &s) { c.reset(&s, supporting(r), supportingCount(r)); }),
    classRequest<RMSimpleResponse>(Kind::RefreshConfig,
                                   [](RMRccp &c, const RMRequest &, auto &s) { c.refreshConfig(&s); }),
};

// Proves at compile time that the row at index i has kind i + 1, which RMRequestRowOf relies on
// when it indexes without comparing kinds. A new kind therefore needs its row at the matching
// position.
constexpr bool inKindOrder() {
  for (uint32_t i = 0; i < std::size(ROWS); ++i) {
    if (static_cast<uint32_t>(ROWS[i].kind) != i + 1) return false;
  }
  // Catches rows missing at the end, which the loop cannot notice: without the last kind's row,
  // the remaining ones would still be in order.
  return std::size(ROWS) == RM_REQUEST_KIND_LAST;
}
static_assert(inKindOrder(), "one row per request kind, in the order of the kinds");

// Kind{} is the value 0, which no row of the table has because the kinds start at 1. The lambda
// takes the base class since it needs nothing but errorResponse, which also completes the request.
constexpr RMRequestRow UNSUPPORTED = classRequest<RMAttributeValueResponse>(
    Kind{}, [](RMRccp &, const RMRequest &, RMResponse &s) {
      RMErrorPtr error = RMCommonError(RM_ERR_NOT_SUPPORTED);
      s.errorResponse(error.get());
    });

}  // namespace

// Kind 1 gives index 0. Kind 0 wraps to 4294967295, so the single comparison turns away values
// below the table as well as those past its end.
const RMRequestRow &RMRequestRowOf(RMRequestKind kind) {
  const uint32_t index = static_cast<uint32_t>(kind) - 1;
  return index < std::size(ROWS) ? ROWS[index] : UNSUPPORTED;
}

}  // namespace dorv_rmf2v
