#pragma once
// A session of the WQT client: requests to the platform's resource monitoring and control
// service, alone (blocking) or in command groups, and the events of its registrations.
//
// Threads. Every answer of a group, every event and every completion callback of the
// session runs on its one dispatch thread: the thread that calls dispatchAndStay, or the
// session's own after startDispatchThread. A blocking submitRequest delivers its own answer
// on the calling thread, also when nobody dispatches the session; only a blocking
// submitRequest on the session's dispatch thread is refused (MC_ERR_DISPATCH_THREAD, given
// to the response or callback and returned). The blocking mc_*_bp_1 calls
// (WqtBlockingCalls.h) work on any thread, dispatch threads included. Events always need a
// dispatch thread: on a session nobody dispatches they wait in its queue.
//
// Objects. The caller owns requests, responses and callbacks (see RMACCallbacks.h for
// groups and completion callbacks). A request may be deleted once submitRequest returned; a
// response or callback must live until its answer has been delivered or its group deleted.
#include <cstdint>
#include <memory>

#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/RMACRequests.h"
#include "platform/wqt/WqtTransport.h"

namespace dorv_wqt {
class SessionCore;
}

class RMACSessionV1 {
 public:
  // A session to the local node (host null or empty) or to the node of that name or
  // address (see MC_SESSION_OPTS_* in WqtDefs.h for `options`); `port` is not used (0).
  // The transport comes from the installed factory (WqtTransport.h; dorvd's resolves the
  // host through the cluster's hosts file); without one, or for a host that names no node,
  // the session answers every request with MC_ERR_SESSION_LOST.
  RMACSessionV1(rmac_trace_level_t traceLevel, const char *host, uint32_t port, uint32_t options);
  // A session over a given transport.
  explicit RMACSessionV1(std::unique_ptr<dorv_wqt::WqtTransport> transport);
  // Stops dispatching (dispatchAndStay returns), fails blocking calls still waiting with
  // MC_ERR_SESSION_LOST and ends the transport.
  ~RMACSessionV1();
  RMACSessionV1(const RMACSessionV1 &) = delete;
  RMACSessionV1 &operator=(const RMACSessionV1 &) = delete;

  // Adds a request to an open (unsent) group: 0, MC_ERR_UNKNOWN_GROUP, MC_ERR_GROUP_FULL or
  // MC_ERR_BAD_ARGUMENT (a null request or target, or a registration without callback).
  int submitRequest(uint32_t groupIndex, RMACRequestV1 *request, RMACResponseBaseV1 *response);
  int submitRequest(uint32_t groupIndex, RMACRequestV1 *request, RMACCallbackBaseV1 *callback);
  // Sends a group. With a completion callback its answers wait for the last one and are
  // then processed through it; with none each answer is delivered when it arrives.
  int sendCommandGroup(uint32_t groupIndex, RMACCompletionCallbackV1 *completion);

  // Blocking: returns once the answer has been handed to the response (processResponse)
  // or the callback (handleCallback) on this thread; 0, or the error that kept the request
  // from being answered (MC_ERR_DISPATCH_THREAD, MC_ERR_SESSION_LOST, MC_ERR_BAD_ARGUMENT),
  // which the response or callback has then received as its answer. The caller deletes
  // request and response afterwards.
  int submitRequest(RMACRequestV1 *request, RMACResponseBaseV1 *response);
  int submitRequest(RMACRequestV1 *request, RMACCallbackBaseV1 *callback);

  // Makes the calling thread the dispatch thread and runs the session's callbacks until
  // the session is deleted; MC_ERR_DISPATCH_THREAD when another thread dispatches it.
  int dispatchAndStay();
  // Dispatches on a thread of the session's own (for sessions of resource managers).
  void startDispatchThread();
  // Whether the calling thread is the session's dispatch thread (a caller that would
  // wait there for the session's answers would wait for itself).
  bool onDispatchThread();

  dorv_wqt::SessionCore &core() { return *core_; }

 private:
  friend class RMACCommandGroupV1;
  std::shared_ptr<dorv_wqt::SessionCore> core_;
};
