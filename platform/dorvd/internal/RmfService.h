#pragma once
// The resource-manager channel of dorvd (CHANNEL_RMF): requests of any program reach the
// resource manager that serves the request's class on the named node, and its answers
// come back to the requester. The message layouts are those of
// platform/rmf/RMHubChannel.h:
//
//   - a resource manager (a program dorvd started) announces the classes it serves with
//     the RMF_ANNOUNCE request; a class is served by one manager per node; a class
//     announced for the whole cluster is held whole by the manager of every node;
//   - a requester sends an RMF_REQUEST request (tag != 0) naming node, class and the
//     request bytes; dorvd hands it to the manager as an RMF_REQUEST notification under a
//     request id of its own, with the identity of the requester's connection (uid and
//     gid by SO_PEERCRED, its node, and its program when dorvd started it), never an
//     identity the bytes carry; a redirected request keeps it;
//   - each RMF_ANSWER of the manager is one REPLY_PIECE (str: the answer bytes) to the
//     requester, RMF_COMPLETE is the REPLY;
//   - RMF_FORWARD hands the request to the manager of the same program on another node,
//     whose answers are relayed under the original request (at most MAX_FORWARDS times).
//
// Failures of the platform are ERROR answers with the hub's codes, which the framework
// maps to its own errors (RMErrorOfHubCode):
//   ERROR_UNKNOWN_NODE    no such node                       (node left the cluster)
//   ERROR_BAD_STATE       node down or cut off by a partition (node down)
//   ERROR_UNKNOWN_DAEMON  no manager serves the class there   (class not served)
//   ERROR_NOT_READY       the program runs there but has not announced yet
//   ERROR_DAEMON_ENDED    the manager ended before it completed the request
//   ERROR_BUSY            MAX_OUTSTANDING requests of the connection are waiting
// A manager that ends, or whose node goes down, fails every request it holds at once:
// a requester never waits for a manager that is gone.
//
// A request for a class that no manager serves on its node waits while a program dorvd
// started there runs and has not announced its classes yet, as a request waits for a
// resource manager that the platform is starting: the announcement that serves the class
// delivers it; once no program of the node is left to announce (or after STARTING_WAIT)
// it fails as not served. A program's requests never wait for an announcement of the
// same program (itself or its peer on another node).
//
// Other services of dorvd (WQT) route requests to resource managers through submit(),
// with the same routing, forwarding and failures; they bound their own requests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/SimulatedCluster.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/hubclient/HubProtocol.h"

namespace dorv_hub {

// A request for the resource manager serving `className` on `node`.
struct RmfCall {
  // The requester's node: a partition cuts it off from the nodes of the other sides.
  // Empty: the request comes from no node in particular and reaches every node that is up.
  std::string origin;
  std::string node;
  std::string className;
  std::string request;  // request bytes (platform/rmf/RMRequestCodec.h)
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string program;  // the requester's program when dorvd started it, else empty
};

// One event of a routed request: zero or more ANSWERs, then one COMPLETE or FAILED.
struct RmfReply {
  enum Kind { ANSWER, COMPLETE, FAILED };
  Kind kind = ANSWER;
  std::string answer;  // ANSWER: the answer bytes (RMRequestCodec)
  ErrorCode code = ERROR_DAEMON_ENDED;  // FAILED
  std::string message;                  // FAILED
};
using RmfReplyHandler = std::function<void(const RmfReply &)>;

class RmfService : public ChannelService {
 public:
  // Requests of one connection waiting for managers at the same time.
  static constexpr unsigned MAX_OUTSTANDING = 256;
  // Redirections of one request; beyond it the request fails (ERROR_DAEMON_ENDED).
  static constexpr unsigned MAX_FORWARDS = 8;
  // Classes one manager may announce.
  static constexpr uint32_t MAX_CLASSES = 256;

  // The longest a request waits for the announcements of its node's starting programs.
  static constexpr std::chrono::milliseconds STARTING_WAIT{5000};

  RmfService(SimulatedCluster &cluster, HubServer &server, TimerQueue &timers, EventLog &log)
      : cluster_(cluster), server_(server), timers_(timers), log_(log) {}

  void onFrame(Connection &connection, const Frame &frame) override;
  void onClose(Connection &connection) override;

  // Routes a request; `handler` gets its events on dorvd's loop thread. Returns the
  // request's id (for cancel), or 0 when it failed at once: then the handler got FAILED
  // before submit returned.
  uint32_t submit(RmfCall call, RmfReplyHandler handler);
  // Forgets the request (its submitter went away): later answers are dropped.
  void cancel(uint32_t id);

  // Called with the classes of every announce dorvd accepts (the WQT class table).
  void onAnnounce(std::function<void(const std::set<std::string> &)> observer) { announced_ = std::move(observer); }

  // The connection of the manager serving the class on the node, 0 when none.
  uint64_t managerOf(const std::string &node, const std::string &className) const;
  // True when a manager announced the class for the whole cluster: every node's manager
  // answers for all its resources.
  bool wholeCluster(const std::string &className) const { return wholeCluster_.count(className) != 0; }
  // True while a program dorvd started on the call's node, other than the caller's own
  // program, runs and has not announced its classes yet.
  bool announcing(const RmfCall &call);

 private:
  struct Manager {
    std::string node, program;
    std::set<std::string> classes;
  };
  struct Pending {
    uint64_t manager = 0;  // connection that holds the request now
    uint64_t requester = 0;  // client connection of a channel request, 0 for submit()
    uint32_t uid = 0, gid = 0;
    uint64_t originNode = 0;  // node id of the requester, 0 for none
    std::string program;
    unsigned forwards = 0;
    RmfReplyHandler handler;
    // While it waits for an announcement (manager 0): the call and its bound's timer.
    RmfCall waiting;
    uint64_t waitTimer = 0;
  };

  void announce(Connection &c, const Frame &frame);
  void request(Connection &c, const Frame &frame);
  void answer(Connection &c, const Frame &frame);
  void forward(Connection &c, const Frame &frame);
  // The manager holding request `id` as `c` sees it: null when `c` does not hold it.
  Pending *heldBy(const Connection &c, uint32_t id);
  // Why the node cannot take a request from `origin` now; OK (0 code) when it can.
  std::pair<ErrorCode, std::string> unreachable(const std::string &origin, const NodeState *target) const;
  // A new request of the call's requester with the handler; its id.
  uint32_t track(const RmfCall &call, RmfReplyHandler handler);
  void deliver(uint32_t id, Pending &p, uint64_t manager, const std::string &request);
  // Holds the call until an announcement of its node serves its class (its id, as submit's).
  uint32_t wait(RmfCall call, RmfReplyHandler handler);
  // Settles the waiting requests of `node`.
  void serveWaiting(const std::string &node);
  // Delivers the waiting request when its class is served now; fails it when its node is
  // out of reach, when no program of the node is left to announce, or once it `expired`.
  void settleWaiting(uint32_t id, bool expired);
  static std::string notServed(const RmfCall &call);
  void finish(uint32_t id, RmfReply reply);
  uint32_t newId();

  SimulatedCluster &cluster_;
  HubServer &server_;
  TimerQueue &timers_;
  EventLog &log_;
  std::map<uint64_t, Manager> managers_;  // by connection
  std::map<std::pair<std::string, std::string>, uint64_t> served_;  // (node, class) -> connection
  std::set<std::string> wholeCluster_;
  std::map<uint32_t, Pending> pending_;
  std::map<uint64_t, unsigned> outstanding_;  // channel requests waiting, by connection
  uint32_t nextId_ = 1;
  std::function<void(const std::set<std::string> &)> announced_;
};

}  // namespace dorv_hub
