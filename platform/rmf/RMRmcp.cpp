#include "platform/rmf/RMRmcp.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMResponse.h"
#include "platform/rmf/internal/RMRowApplier.h"

namespace dorv_rmf2v {

RMRmcp::RMRmcp(const char *name, uint32_t, const char *const *, uint32_t, uint32_t)
    : name_(name ? name : ""),
      node_(RMNodeInfo::fromEnvironment()),
      observer_(std::make_unique<RMRowApplier>(*this)),
      pool_(QUEUE_LIMIT) {}

RMRmcp::~RMRmcp() { cleanup(); }

void RMRmcp::connectionChanged(int) {}

dorv_rmf::RMTree *RMRmcp::getTree() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tree_) {
    tree_ = node_.registryFile.empty() ? std::make_unique<dorv_rmf::RMTree>()
                                       : std::make_unique<dorv_rmf::RMTree>(node_.registryFile);
  }
  return tree_.get();
}

RMRccp *RMRmcp::createRCCP(const char *, cu_error_t **error) {
  if (error) RMPkgCommonError(RM_ERR_UNKNOWN_CLASS, nullptr, error);
  return nullptr;
}

void RMRmcp::bindRCCP(RMRccp *) {}
void RMRmcp::unbindRCCP(RMRccp *) {}

void RMRmcp::asyncError(rm_async_error_level level, int, cu_error_t *) {
  if (level == RM_ASYNC_ERROR_SEVERE) std::abort();
}

void RMRmcp::RIRMessageReceived(const void *, uint32_t) {}

void RMRmcp::start(unsigned threads) { pool_.addThreads(threads); }

void RMRmcp::submit(RMRequest request, std::shared_ptr<RMReplySink> sink) {
  auto shared = std::make_shared<RMRequest>(std::move(request));
  bool queued = pool_.post([this, shared, sink] { execute(std::move(*shared), sink); },
                           [shared, sink] { RMAnswerRequestError(*shared, *sink, RMCommonError(RM_ERR_RM_GONE)); });
  if (!queued) RMAnswerRequestError(*shared, *sink, RMCommonError(RM_ERR_RM_NOT_READY));
}

void RMRmcp::cleanup() {
  pool_.stop();
  std::lock_guard<std::recursive_mutex> lock(rccpsMutex_);
  cleanedUp_ = true;
  for (auto &entry : rccps_) unbindRCCP(entry.second.get());
  rccps_.clear();
}

RMRccp *RMRmcp::getRccp(const char *className, cu_error_t **error) {
  if (error) *error = nullptr;
  std::lock_guard<std::recursive_mutex> lock(rccpsMutex_);
  auto found = rccps_.find(className ? className : "");
  if (found != rccps_.end()) return found->second.get();
  if (cleanedUp_) {
    if (error) RMPkgCommonError(RM_ERR_RM_GONE, nullptr, error);
    return nullptr;
  }
  cu_error_t *failure = nullptr;
  RMRccp *rccp = createRCCP(className, &failure);
  if (!rccp) {
    if (!failure) RMPkgCommonError(RM_ERR_UNKNOWN_CLASS, nullptr, &failure);
    if (error) {
      *error = failure;
    } else {
      cu_rel_error_1(failure);
    }
    return nullptr;
  }
  cu_rel_error_1(failure);
  rccps_[rccp->getClassName()].reset(rccp);
  bindRCCP(rccp);
  return rccp;
}

RMRccp *RMRmcp::findRccp(const char *className) {
  std::lock_guard<std::recursive_mutex> lock(rccpsMutex_);
  auto found = rccps_.find(className ? className : "");
  return found == rccps_.end() ? nullptr : found->second.get();
}

RMRccp *RMRmcp::findRccpById(uint16_t classId) {
  std::lock_guard<std::recursive_mutex> lock(rccpsMutex_);
  for (auto &entry : rccps_) {
    if (entry.second->getClassId() == classId) return entry.second.get();
  }
  return nullptr;
}

void RMRmcp::setNodeInfo(RMNodeInfo info) {
  std::lock_guard<std::mutex> lock(mutex_);
  node_ = std::move(info);
}

uint32_t RMRmcp::getNodeNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  return node_.nodeNumber;
}

uint64_t RMRmcp::getNodeId() {
  std::lock_guard<std::mutex> lock(mutex_);
  return node_.nodeId;
}

std::string RMRmcp::getClusterName() {
  std::lock_guard<std::mutex> lock(mutex_);
  return node_.clusterName;
}

void RMRmcp::setRouter(RMRequestRouter *router) {
  std::lock_guard<std::mutex> lock(mutex_);
  router_ = router;
}

uint32_t RMRmcp::getDomainNodeCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<uint32_t>(node_.domainNodeIds.size());
}

bool RMRmcp::isDomainNode(uint64_t nodeId) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<uint64_t> &ids = node_.domainNodeIds;
  return ids.empty() || std::find(ids.begin(), ids.end(), nodeId) != ids.end();
}

bool RMRmcp::hasQuorum() { return true; }

RMRequestRouter *RMRmcp::getRouter() {
  std::lock_guard<std::mutex> lock(mutex_);
  return router_;
}

void RMRmcp::setNotificationSink(RMNotificationSink *sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  notificationSink_ = sink;
}

void RMRmcp::notify(const RMNotification &notification) {
  RMNotificationSink *sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = notificationSink_;
  }
  if (sink) sink->notify(notification);
}

RMApplyObserver *RMRmcp::getApplyObserver() { return observer_.get(); }

std::shared_ptr<RMResponse> RMRmcp::makeResponse(const std::shared_ptr<const RMRequest> &request,
                                                 const std::shared_ptr<RMReplySink> &sink) {
  RMRequestRouter *router = getRouter();
  switch (request->kind) {
    case RMRequestKind::DefineResource:
      return std::make_shared<RMDefineResourceResponse>(request, sink, router);
    case RMRequestKind::UndefineResources:
      return std::make_shared<RMUndefineResourcesResponse>(request, sink, router);
    case RMRequestKind::EnumerateResources:
      return std::make_shared<RMEnumResourcesResponse>(request, sink, router);
    case RMRequestKind::ValidateResourceHandles:
      return std::make_shared<RMValidateResourceHandlesResponse>(request, sink, router);
    case RMRequestKind::SetClassAttributeValues:
    case RMRequestKind::SetAttributeValues:
      return std::make_shared<RMAttributeIdResponse>(request, sink, router);
    case RMRequestKind::InvokeClassAction:
    case RMRequestKind::InvokeAction:
      return std::make_shared<RMActionResponse>(request, sink, router);
    case RMRequestKind::Online:
    case RMRequestKind::Offline:
    case RMRequestKind::Reset:
    case RMRequestKind::RefreshConfig:
      return std::make_shared<RMSimpleResponse>(request, sink, router);
    default:
      return std::make_shared<RMAttributeValueResponse>(request, sink, router);
  }
}

void RMRmcp::execute(RMRequest request, std::shared_ptr<RMReplySink> sink) {
  auto shared = std::make_shared<const RMRequest>(std::move(request));
  RMRequestScope scope(*shared);
  std::shared_ptr<RMResponse> response = makeResponse(shared, sink);
  try {
    cu_error_t *failure = nullptr;
    RMRccp *rccp = getRccp(shared->className.c_str(), &failure);
    if (!rccp) {
      RMErrorPtr error(failure);
      response->errorResponse(error.get());
      return;
    }
    dispatch(*rccp, *shared, *response);
  } catch (...) {
    RMErrorPtr error = RMMapExceptionToError(std::current_exception());
    response->errorResponse(error.get());
  }
}

namespace {
template <class Response>
Response &as(RMResponse &response) {
  return static_cast<Response &>(response);
}
const int32_t *idsOf(const RMRequest &r) { return r.ids.data(); }
uint32_t idCount(const RMRequest &r) { return static_cast<uint32_t>(r.ids.size()); }
}  // namespace

void RMRmcp::dispatch(RMRccp &rccp, const RMRequest &r, RMResponse &response) {
  if (r.check) return rccp.checkRequest(r, response);
  if (isResourceRequest(r.kind)) {
    RMRcp *rcp = r.handles.empty() ? nullptr : rccp.findAndReserveRcp(&r.handles[0]);
    if (!rcp) {
      bool operation = r.kind == RMRequestKind::Online || r.kind == RMRequestKind::Offline ||
                       r.kind == RMRequestKind::Reset;
      RMErrorPtr error = RMCommonError(operation ? RM_ERR_NO_SUCH_RESOURCE : RM_ERR_UNKNOWN_HANDLE);
      response.errorResponse(error.get());
      return;
    }
    RMRcpReservation reservation(rcp);
    dispatchResource(*rcp, r, response);
    return;
  }
  const uint32_t handles = static_cast<uint32_t>(r.handles.size());
  switch (r.kind) {
    case RMRequestKind::DefineResource:
      rccp.defineResource(&as<RMDefineResourceResponse>(response), r.options, r.values.data(), r.values.count());
      break;
    case RMRequestKind::UndefineResources:
      rccp.undefineResources(&as<RMUndefineResourcesResponse>(response), r.options, r.handles.data(), handles);
      break;
    case RMRequestKind::EnumerateResources:
      if (r.hasSelect) {
        rccp.enumerateSelectResources(&as<RMEnumResourcesResponse>(response), r.select.c_str());
      } else {
        rccp.enumerateResources(&as<RMEnumResourcesResponse>(response));
      }
      break;
    case RMRequestKind::ValidateResourceHandles:
      rccp.validateResourceHandles(&as<RMValidateResourceHandlesResponse>(response), r.handles.data(), handles);
      break;
    case RMRequestKind::GetClassAttributeValues:
      rccp.getClassAttributeValues(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::SetClassAttributeValues:
      rccp.setClassAttributeValues(&as<RMAttributeIdResponse>(response), r.values.data(), r.values.count());
      break;
    case RMRequestKind::InvokeClassAction:
      rccp.invokeClassAction(&as<RMActionResponse>(response), r.actionId, r.input.get());
      break;
    case RMRequestKind::EnableClassNotification:
      rccp.enablePersClassAttrsNotification(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::DisableClassNotification:
      rccp.disablePersClassAttrsNotification(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::StartMonitoringClassAttrs:
      rccp.startMonitoringClassAttrs(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::StopMonitoringClassAttrs:
      rccp.stopMonitoringClassAttrs(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::RefreshConfig:
      rccp.refreshConfig(&as<RMSimpleResponse>(response));
      break;
    default: {
      RMErrorPtr error = RMCommonError(RM_ERR_NOT_SUPPORTED);
      response.errorResponse(error.get());
    }
  }
}

void RMRmcp::dispatchResource(RMRcp &rcp, const RMRequest &r, RMResponse &response) {
  const zv_resource_handle_t *supporting = r.handles.data() + 1;
  const uint32_t supportingCount = static_cast<uint32_t>(r.handles.size() - 1);
  switch (r.kind) {
    case RMRequestKind::GetAttributeValues:
      rcp.getAttributeValues(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::SetAttributeValues:
      rcp.setAttributeValues(&as<RMAttributeIdResponse>(response), r.values.data(), r.values.count());
      break;
    case RMRequestKind::InvokeAction:
      rcp.invokeAction(&as<RMActionResponse>(response), r.actionId, r.input.get());
      break;
    case RMRequestKind::EnableResourceNotification:
      rcp.enablePersResourceAttrsNotification(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::DisableResourceNotification:
      rcp.disablePersResourceAttrsNotification(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::StartMonitoringResourceAttrs:
      rcp.startMonitoringResourceAttrs(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::StopMonitoringResourceAttrs:
      rcp.stopMonitoringResourceAttrs(&as<RMAttributeValueResponse>(response), idsOf(r), idCount(r));
      break;
    case RMRequestKind::Online:
      rcp.online(&as<RMSimpleResponse>(response), supporting, supportingCount);
      break;
    case RMRequestKind::Offline:
      rcp.offline(&as<RMSimpleResponse>(response), supporting, supportingCount);
      break;
    default:
      rcp.reset(&as<RMSimpleResponse>(response), supporting, supportingCount);
      break;
  }
}

}  // namespace dorv_rmf2v
