/*
 * Runs requests against class control points that are created on demand. submit queues a request
 * for the command threads, whose body is execute: it makes the response, finds the class control
 * point with getRccp and lets dispatch call the member named by the request table. Node data,
 * tree, router and notification sink are guarded by mutex_, the map of control points by the
 * recursive rccpsMutex_. cleanup ends the processing before it destroys the control points.
 */
#include "platform/rmf/RMRmcp.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRequestTable.h"
#include "platform/rmf/RMResponse.h"
#include "platform/rmf/internal/RMRowApplier.h"

namespace dorv_rmf2v {

RMRmcp::RMRmcp(const char *name, uint32_t, const char *const *, uint32_t, uint32_t)
    : name_(name ? name : ""),
      node_(RMNodeInfo::fromEnvironment()),
      observer_(std::make_unique<RMRowApplier>(*this)),
      pool_(QUEUE_LIMIT) {}

// Virtual calls made from here no longer reach a derived class. One that overrides unbindRCCP has
// to call cleanup in its own destructor to have its override run.
RMRmcp::~RMRmcp() { cleanup(); }

void RMRmcp::connectionChanged(int) {}

dorv_rmf::RMTree *RMRmcp::getTree() {
  dorv_base::MutexLock lock(mutex_);
  if (!tree_) {
    // The registry file is read from the node once, at the first call. A setNodeInfo that names
    // another file has to come before that, since the tree is not rebuilt.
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
  // Only the severe level ends the process; the other levels are ignored here, as are the code and
  // the error.
  if (level == RM_ASYNC_ERROR_SEVERE) std::abort();
}

void RMRmcp::RIRMessageReceived(const void *, uint32_t) {}

void RMRmcp::start(unsigned threads) { pool_.addThreads(threads); }

void RMRmcp::submit(RMRequest request, std::shared_ptr<RMReplySink> sink) {
  // Shared by both callbacks and this function, so that whichever ends the request can still read
  // it. After a successful post it must not be touched here, as a command thread may already have
  // moved it out.
  auto shared = std::make_shared<RMRequest>(std::move(request));
  bool queued = pool_.post([this, shared, sink] { execute(std::move(*shared), sink); },
                           [shared, sink] { RMAnswerRequestError(*shared, *sink, RMCommonError(RM_ERR_RM_GONE)); });
  if (!queued) RMAnswerRequestError(*shared, *sink, RMCommonError(RM_ERR_RM_NOT_READY));
}

void RMRmcp::cleanup() {
  // Comes before the lock and the clearing: requests being run hold plain pointers to the control
  // points and may need rccpsMutex_ to look one up.
  pool_.stop();
  dorv_base::RecursiveMutexLock lock(rccpsMutex_);
  // Makes getRccp refuse to create a class again, while bindings are being undone and afterwards.
  cleanedUp_ = true;
  for (auto &entry : rccps_) unbindRCCP(entry.second.get());
  rccps_.clear();
}

RMRccp *RMRmcp::getRccp(const char *className, cu_error_t **error) {
  if (error) *error = nullptr;
  // Stays held during the creation, so two threads asking for the same class get one control point
  // instead of creating it twice.
  dorv_base::RecursiveMutexLock lock(rccpsMutex_);
  auto found = rccps_.find(className ? className : "");
  if (found != rccps_.end()) return found->second.get();
  if (cleanedUp_) {
    if (error) RMPkgCommonError(RM_ERR_RM_GONE, nullptr, error);
    return nullptr;
  }
  // Collected locally because the caller may pass no error pointer. On failure the error is handed
  // to the caller or released here, and createRCCP returning null without an error is reported as
  // an unknown class.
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
  // The map takes ownership before bindRCCP runs, so a lookup made during the binding already
  // finds the control point; the recursive lock allows it on this thread.
  rccps_[rccp->getClassName()].reset(rccp);
  bindRCCP(rccp);
  return rccp;
}

// Finds only what getRccp has already created: null may also mean that the class was not used yet.
RMRccp *RMRmcp::findRccp(const char *className) {
  dorv_base::RecursiveMutexLock lock(rccpsMutex_);
  auto found = rccps_.find(className ? className : "");
  return found == rccps_.end() ? nullptr : found->second.get();
}

RMRccp *RMRmcp::findRccpById(uint16_t classId) {
  dorv_base::RecursiveMutexLock lock(rccpsMutex_);
  for (auto &entry : rccps_) {
    if (entry.second->getClassId() == classId) return entry.second.get();
  }
  return nullptr;
}

void RMRmcp::setNodeInfo(RMNodeInfo info) {
  dorv_base::MutexLock lock(mutex_);
  node_ = std::move(info);
}

uint32_t RMRmcp::getNodeNumber() {
  dorv_base::MutexLock lock(mutex_);
  return node_.nodeNumber;
}

uint64_t RMRmcp::getNodeId() {
  dorv_base::MutexLock lock(mutex_);
  return node_.nodeId;
}

std::string RMRmcp::getClusterName() {
  dorv_base::MutexLock lock(mutex_);
  return node_.clusterName;
}

void RMRmcp::setRouter(RMRequestRouter *router) {
  dorv_base::MutexLock lock(mutex_);
  router_ = router;
}

uint32_t RMRmcp::getDomainNodeCount() {
  dorv_base::MutexLock lock(mutex_);
  return static_cast<uint32_t>(node_.domainNodeIds.size());
}

bool RMRmcp::isDomainNode(uint64_t nodeId) {
  dorv_base::MutexLock lock(mutex_);
  const std::vector<uint64_t> &ids = node_.domainNodeIds;
  return ids.empty() || std::find(ids.begin(), ids.end(), nodeId) != ids.end();
}

bool RMRmcp::hasQuorum() { return true; }

RMRequestRouter *RMRmcp::getRouter() {
  dorv_base::MutexLock lock(mutex_);
  return router_;
}

void RMRmcp::setNotificationSink(RMNotificationSink *sink) {
  dorv_base::MutexLock lock(mutex_);
  notificationSink_ = sink;
}

// The sink is called after the lock is released, so it may use this object's getters, which take
// the same mutex. A sink being replaced can still get a notification that started earlier.
void RMRmcp::notify(const RMNotification &notification) {
  RMNotificationSink *sink = nullptr;
  {
    dorv_base::MutexLock lock(mutex_);
    sink = notificationSink_;
  }
  if (sink) sink->notify(notification);
}

RMApplyObserver *RMRmcp::getApplyObserver() { return observer_.get(); }

// The response keeps the router set at this moment; a later setRouter affects only requests whose
// response is not made yet.
std::shared_ptr<RMResponse> RMRmcp::makeResponse(const std::shared_ptr<const RMRequest> &request,
                                                 const std::shared_ptr<RMReplySink> &sink) {
  return RMRequestRowOf(request->kind).respond(request, sink, getRouter());
}

void RMRmcp::execute(RMRequest request, std::shared_ptr<RMReplySink> sink) {
  auto shared = std::make_shared<const RMRequest>(std::move(request));
  RMRequestScope scope(*shared);
  // Made outside the try block so that the handler can answer through it. If nobody kept a
  // reference with hold and it is still open, its destructor answers when this function returns.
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
    // Has no effect if the control point completed or redirected the request before it threw.
    response->errorResponse(error.get());
  }
}

void RMRmcp::dispatch(RMRccp &rccp, const RMRequest &r, RMResponse &response) {
  // A check is left to the class control point whatever the kind, before a row is chosen or a
  // resource reserved.
  if (r.check) return rccp.checkRequest(r, response);
  const RMRequestRow &row = RMRequestRowOf(r.kind);
  if (row.target == RMRequestTarget::Class) return row.callClass(rccp, r, response);
  // A missing first handle is treated like one that matches no resource: Online then answers
  // RM_ERR_NO_SUCH_RESOURCE, GetAttributeValues RM_ERR_UNKNOWN_HANDLE.
  RMRcp *rcp = r.handles.empty() ? nullptr : rccp.findAndReserveRcp(&r.handles[0]);
  if (!rcp) {
    RMErrorPtr error = RMCommonError(row.operation ? RM_ERR_NO_SUCH_RESOURCE : RM_ERR_UNKNOWN_HANDLE);
    response.errorResponse(error.get());
    return;
  }
  // Takes over the reservation made by the lookup, so it also ends when the call below throws.
  RMRcpReservation reservation(rcp);
  row.callResource(*rcp, r, response);
}

}  // namespace dorv_rmf2v
