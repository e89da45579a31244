#pragma once
// The control point of an agent resource manager: the framework's control point with the
// services agents use: group services (connectSubsystems), the scheduler of timed
// operations, the callback threads that run requests (startCallbackThread; agents never
// call start), the nodes of the cluster by number and id, and the quorum of this node's
// side of the peer domain as group services reports it (RMQuorumWatch).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/gs/GSController.h"
#include "platform/rmf/RMQuorumWatch.h"
#include "platform/rmf/RMRmcp.h"
#include "platform/rmf/RMScheduler.h"

namespace dorv_rmf2v {

class RMAgVerUpd;
class RMDaemon;

class RMRmcpGbl : public RMRmcp {
 public:
  RMRmcpGbl(const char *name, uint32_t flags, const char *const *classList = nullptr, uint32_t classCount = 0,
            uint32_t version = 2);
  ~RMRmcpGbl() override;

  // The connection to group services for connectSubsystems to use instead of the
  // installed transport (in-process clusters).
  void setGroupServices(std::unique_ptr<dorv_gs::ClientTransport> transport);
  // Connects to group services, follows the host membership of this node's side and
  // starts `dispatchThreads` dispatch threads (at least one). 0, or the group-services
  // return code.
  int connectSubsystems(RMDaemon *daemon, unsigned dispatchThreads = 2);
  // False before connectSubsystems when the domain is known.
  bool hasQuorum() override;
  // True when group services reports the node up on this node's side.
  bool isNodeUp(uint32_t nodeNumber);
  // Adds one thread that runs requests; the first opens the request queue.
  void startCallbackThread();

  dorv_gscl_V1::GSController *getController();
  RMScheduler &getScheduler() { return scheduler_; }
  // The client session of the resource-monitoring service, which this layer does not
  // hold: always null.
  void *getRMSession() { return nullptr; }

  // Nodes learnt from the coordination groups: number and id of each member's node.
  void learnNode(uint32_t nodeNumber, uint64_t nodeId);
  // The node number of a node id; 0 when unknown.
  uint32_t lookupNodeNumber(uint64_t nodeId);
  // The node id of a node number; 0 when unknown.
  uint64_t lookupNodeId(uint32_t nodeNumber);
  uint32_t getNumNodes();
  // Waits, at most `bound`, until `count` other nodes are known.
  bool waitForNodes(uint32_t count, std::chrono::milliseconds bound);

  // A coordination object held by a request while it runs: the object's removal waits
  // until every hold of it ended. Empty when the class has none or its object is going
  // or gone; ended() tells the latter apart, for a class whose requests must not fall
  // back to this node alone once its coordination ends.
  class CoordinationHold {
   public:
    CoordinationHold() = default;
    CoordinationHold(CoordinationHold &&other) noexcept;
    CoordinationHold &operator=(CoordinationHold &&) = delete;
    ~CoordinationHold();
    RMAgVerUpd *get() const { return coordination_; }
    RMAgVerUpd *operator->() const { return coordination_; }
    explicit operator bool() const { return coordination_ != nullptr; }
    // The class had a coordination object, which is going or gone.
    bool ended() const { return ended_; }

   private:
    friend class RMRmcpGbl;
    explicit CoordinationHold(bool ended) : ended_(ended) {}
    CoordinationHold(RMRmcpGbl *owner, std::string className, RMAgVerUpd *coordination)
        : owner_(owner), className_(std::move(className)), coordination_(coordination) {}
    RMRmcpGbl *owner_ = nullptr;
    std::string className_;
    RMAgVerUpd *coordination_ = nullptr;
    bool ended_ = false;
  };

  // The coordination objects by class name; each registers itself while it lives.
  // Removal waits until the holds of the object ended; no new hold or find gets it then,
  // and the class stays marked as ended until a new object registers.
  void addCoordination(const std::string &className, RMAgVerUpd *coordination);
  void removeCoordination(const std::string &className);
  RMAgVerUpd *findCoordination(const char *className);
  CoordinationHold holdCoordination(const char *className);

 private:
  class Connection;
  // Closes the connection, waits for the dispatch threads and destroys the controller.
  // The coordination objects (providers) must be gone by then.
  void stopDispatching();

  dorv_base::AnnotatedMutex mutex_;  // guards the fields below
  std::unique_ptr<dorv_gs::ClientTransport> transport_ GUARDED_BY(mutex_);  // until connectSubsystems
  Connection *connection_ GUARDED_BY(mutex_) = nullptr;                     // owned by controller_
  std::unique_ptr<dorv_gscl_V1::GSController> controller_ GUARDED_BY(mutex_);
  std::unique_ptr<RMQuorumWatch> quorum_ GUARDED_BY(mutex_);  // destroyed before controller_
  std::vector<std::thread> dispatchers_ GUARDED_BY(mutex_);
  std::condition_variable nodesChanged_;
  std::map<uint32_t, uint64_t> nodes_ GUARDED_BY(mutex_);
  struct Coordination {
    RMAgVerUpd *object = nullptr;
    size_t holds = 0;
    bool going = false;  // being removed (waits for its holds to end) or removed
  };
  std::map<std::string, Coordination> coordinations_ GUARDED_BY(mutex_);
  std::condition_variable holdsChanged_;
  RMScheduler scheduler_;
};

}  // namespace dorv_rmf2v
