#pragma once
// The resource manager control point: the framework's object for one resource manager
// process. It creates the class control points by name (createRCCP), runs each request
// on a command thread with the control point the request is for, keeps the node's
// registry tree, and applies the rows of versioned updates to the control points.
//
// Requests that arrive before start() wait in a bounded queue and run once the command
// threads start; the daemon calls start() when it reaches its configuration. An
// exception that leaves a control point during a request becomes the request's error
// answer. During a request the control point finds its client with RMRequestContext.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/ThreadSafety.h"
#include "platform/registry/store/RMTree.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMCommandPool.h"
#include "platform/rmf/RMNodeInfo.h"
#include "platform/rmf/RMNotification.h"
#include "platform/rmf/RMRequest.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

class RMRccp;
class RMRcp;
class RMResponse;
class RMRowApplier;

enum rm_async_error_level { RM_ASYNC_ERROR_WARNING = 0, RM_ASYNC_ERROR_SEVERE = 1, RM_ASYNC_INFORMATION = 2 };

class RMRmcp : public RMVerUpdHost {
 public:
  // Requests that may wait for the command threads.
  static constexpr size_t QUEUE_LIMIT = 1024;
  static constexpr unsigned COMMAND_THREADS = 4;

  // `flags` and `version` are accepted for the callers' sake. The node comes from the
  // environment until setNodeInfo gives another.
  RMRmcp(const char *name, uint32_t flags, const char *const *classList = nullptr, uint32_t classCount = 0,
         uint32_t version = 1);
  RMRmcp(const RMRmcp &) = delete;
  RMRmcp &operator=(const RMRmcp &) = delete;
  virtual ~RMRmcp();

  // Virtual operations in slot order.
  virtual void connectionChanged(int state);                                         // 1
  virtual dorv_rmf::RMTree *getTree() override;                                      // 2
  // A new class control point for the name, or null with *error set.
  virtual RMRccp *createRCCP(const char *className, cu_error_t **error);             // 3
  virtual void bindRCCP(RMRccp *rccp);                                               // 4
  virtual void unbindRCCP(RMRccp *rccp);                                             // 5
  virtual void asyncError(rm_async_error_level level, int code, cu_error_t *error);  // 6
  virtual void RIRMessageReceived(const void *message, uint32_t length);             // 7

  // Starts the command threads; queued requests run from now on.
  void start(unsigned threads = COMMAND_THREADS);
  bool isStarted() { return pool_.isOpen(); }
  // Takes a request: queued for a command thread, or refused with RM_ERR_RM_NOT_READY
  // when the queue is full or the control point stopped.
  void submit(RMRequest request, std::shared_ptr<RMReplySink> sink);
  // Runs a request on the calling thread (the command threads' body).
  void execute(RMRequest request, std::shared_ptr<RMReplySink> sink);
  // Stops the command threads and destroys the class control points; requests still
  // queued are answered RM_ERR_RM_GONE.
  void cleanup();

  // The class control point of a name, created through createRCCP on first use; null
  // with *error set (when error is not null) when the class is not served, or after
  // cleanup.
  RMRccp *getRccp(const char *className, cu_error_t **error = nullptr);
  RMRccp *findRccp(const char *className);
  RMRccp *findRccpById(uint16_t classId);

  const char *getName() const { return name_.c_str(); }
  void setNodeInfo(RMNodeInfo info);
  uint32_t getNodeNumber();
  uint64_t getNodeId();
  std::string getClusterName();
  // The number of nodes defined in the peer domain; 0 when not known.
  uint32_t getDomainNodeCount();
  // True when the id names a node of the peer domain, or the domain is not known.
  bool isDomainNode(uint64_t nodeId);
  // Whether this node's side of the peer domain has quorum now: with N nodes defined in
  // the domain and A of them up on this side, 2A > N, as the platform reports it. This
  // control point knows no membership and answers true; RMRmcpGbl follows group services.
  virtual bool hasQuorum();

  void setRouter(RMRequestRouter *router);
  RMRequestRouter *getRouter();
  void setNotificationSink(RMNotificationSink *sink);
  void notify(const RMNotification &notification);

  RMApplyObserver *getApplyObserver() override;

 protected:
  // The response of the request's kind.
  std::shared_ptr<RMResponse> makeResponse(const std::shared_ptr<const RMRequest> &request,
                                           const std::shared_ptr<RMReplySink> &sink);

 private:
  // The request's row of RMRequestTable.h: its class control point's member, or that of the
  // resource control point of its first handle, which stays reserved for the call.
  void dispatch(RMRccp &rccp, const RMRequest &request, RMResponse &response);

  std::string name_;
  dorv_base::AnnotatedMutex mutex_;
  RMNodeInfo node_ GUARDED_BY(mutex_);
  std::unique_ptr<dorv_rmf::RMTree> tree_ GUARDED_BY(mutex_);
  RMRequestRouter *router_ GUARDED_BY(mutex_) = nullptr;
  RMNotificationSink *notificationSink_ GUARDED_BY(mutex_) = nullptr;
  dorv_base::AnnotatedRecursiveMutex rccpsMutex_;  // creation may look up other classes
  std::map<std::string, std::unique_ptr<RMRccp>> rccps_ GUARDED_BY(rccpsMutex_);
  bool cleanedUp_ GUARDED_BY(rccpsMutex_) = false;
  std::unique_ptr<RMRowApplier> observer_;
  RMCommandPool pool_;
};

}  // namespace dorv_rmf2v
