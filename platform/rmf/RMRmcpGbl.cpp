/*
 * Holds what an agent's control point shares between its threads: the group-services controller
 * with its dispatch threads and quorum watch, the table of other nodes, and the coordination
 * objects with their hold counts. connectSubsystems builds the controller, the watch and the
 * threads in that order, and stopDispatching takes them down in reverse. One mutex guards this
 * state, and two condition variables wait on it, one for nodes being learnt and one for holds
 * ending.
 */
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {
using namespace dorv_gscl_V1;

// The connection handed to the controller, which the control point can close to end
// the dispatch threads.
class RMRmcpGbl::Connection : public dorv_gs::ClientTransport {
 public:
  explicit Connection(std::unique_ptr<dorv_gs::ClientTransport> inner) : inner_(std::move(inner)) {}
  dorv_gs::Reply call(const dorv_gs::Request &request) override {
    // Without an inner transport a call answers HA_GS_CONNECT_FAILED and receive returns false, so
    // the controller gets an error code instead of a null dereference here.
    if (!inner_) {
      dorv_gs::Reply none;
      none.rc = HA_GS_CONNECT_FAILED;
      return none;
    }
    return inner_->call(request);
  }
  bool receive(ha_gs_notification_t &out) override { return inner_ && inner_->receive(out); }
  void close() override {
    if (inner_) inner_->close();
  }

 private:
  std::unique_ptr<dorv_gs::ClientTransport> inner_;
};

RMRmcpGbl::RMRmcpGbl(const char *name, uint32_t flags, const char *const *classList, uint32_t classCount,
                     uint32_t version)
    : RMRmcp(name, flags, classList, classCount, version) {}

RMRmcpGbl::~RMRmcpGbl() {
  // Runs while the controller and its dispatch threads still exist; they go only in the next call.
  cleanup();
  stopDispatching();
}

void RMRmcpGbl::stopDispatching() {
  std::vector<std::thread> dispatchers;
  std::unique_ptr<dorv_gscl_V1::GSController> controller;
  std::unique_ptr<RMQuorumWatch> quorum;
  {
    // The members are moved out under the lock but joined and destroyed after it. A dispatch
    // thread inside a callback may need mutex_, and joining it with the lock held would then block
    // both for good. A second call finds nothing to stop.
    dorv_base::MutexLock lock(mutex_);
    dispatchers.swap(dispatchers_);
    controller.swap(controller_);
    quorum.swap(quorum_);
    // Closing lets a blocking dispatch return. The pointer is borrowed from the controller, so it
    // is cleared before the controller goes.
    if (connection_) connection_->close();
    connection_ = nullptr;
  }
  // The threads use the controller through a raw pointer and the quorum watch holds a reference to
  // it, so the controller is destroyed last.
  for (std::thread &t : dispatchers) t.join();
  quorum.reset();
  controller.reset();
}

void RMRmcpGbl::setGroupServices(std::unique_ptr<dorv_gs::ClientTransport> transport) {
  dorv_base::MutexLock lock(mutex_);
  transport_ = std::move(transport);
}

int RMRmcpGbl::connectSubsystems(RMDaemon *, unsigned dispatchThreads) {
  dorv_base::MutexLock lock(mutex_);
  // Already connected: the call succeeds and the number of threads stays as it was.
  if (!dispatchers_.empty()) return 0;
  if (!controller_) {
    auto connection = std::make_unique<Connection>(transport_ ? std::move(transport_) : dorv_gs::makeTransport());
    connection_ = connection.get();
    controller_ = std::make_unique<dorv_gscl_V1::GSController>(0, std::move(connection));
  }
  ha_gs_rc_t rc = controller_->initialize();
  // HA_GS_EXISTS counts as success, so a controller that is already initialised can be used
  // further.
  if (rc != HA_GS_OK && rc != HA_GS_EXISTS) return rc;
  if (!quorum_) {
    quorum_ = std::make_unique<RMQuorumWatch>(*controller_, getDomainNodeCount());
    if ((rc = quorum_->start()) != HA_GS_OK) return rc;
  }
  // The threads capture the controller alone and so dispatch without taking mutex_. The pointer
  // stays valid because stopDispatching joins them before it destroys the controller.
  dorv_gscl_V1::GSController *controller = controller_.get();
  for (unsigned i = 0; i < (dispatchThreads ? dispatchThreads : 1); ++i) {
    dispatchers_.emplace_back([controller] {
      while (controller->dispatch(HA_GS_BLOCKING) == HA_GS_OK) {
      }
    });
  }
  return 0;
}

void RMRmcpGbl::startCallbackThread() { start(1); }

bool RMRmcpGbl::hasQuorum() {
  {
    dorv_base::MutexLock lock(mutex_);
    if (quorum_) return quorum_->hasQuorum();
  }
  // Without a quorum watch, only a node with no known domain (node count 0) has quorum.
  return getDomainNodeCount() == 0;
}

bool RMRmcpGbl::isNodeUp(uint32_t nodeNumber) {
  dorv_base::MutexLock lock(mutex_);
  return quorum_ && quorum_->isUp(nodeNumber);
}

dorv_gscl_V1::GSController *RMRmcpGbl::getController() {
  dorv_base::MutexLock lock(mutex_);
  return controller_.get();
}

void RMRmcpGbl::learnNode(uint32_t nodeNumber, uint64_t nodeId) {
  // This node is left out, so nodes_ counts the others: in a cluster of three, waitForNodes(2)
  // waits for all.
  if (nodeNumber == getNodeNumber()) return;
  dorv_base::MutexLock lock(mutex_);
  nodes_[nodeNumber] = nodeId;
  nodesChanged_.notify_all();
}

bool RMRmcpGbl::waitForNodes(uint32_t count, std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock lock(mutex_);
  // The condition is tested before waiting, so enough known nodes return true at once; after the
  // bound the result is the condition's last value.
  return nodesChanged_.wait_for(lock.waitable(), bound, [&]() REQUIRES(mutex_) { return nodes_.size() >= count; });
}

uint32_t RMRmcpGbl::lookupNodeNumber(uint64_t nodeId) {
  if (nodeId == getNodeId()) return getNodeNumber();
  dorv_base::MutexLock lock(mutex_);
  for (auto &[number, id] : nodes_) {
    if (id == nodeId) return number;
  }
  return 0;
}

uint64_t RMRmcpGbl::lookupNodeId(uint32_t nodeNumber) {
  if (nodeNumber == getNodeNumber()) return getNodeId();
  dorv_base::MutexLock lock(mutex_);
  auto found = nodes_.find(nodeNumber);
  return found == nodes_.end() ? 0 : found->second;
}

uint32_t RMRmcpGbl::getNumNodes() {
  dorv_base::MutexLock lock(mutex_);
  return static_cast<uint32_t>(nodes_.size());
}

void RMRmcpGbl::addCoordination(const std::string &className, RMAgVerUpd *coordination) {
  dorv_base::MutexLock lock(mutex_);
  // Reuses the entry that a removal leaves behind; clearing going makes the class available again.
  Coordination &entry = coordinations_[className];
  entry.object = coordination;
  entry.going = false;
}

void RMRmcpGbl::removeCoordination(const std::string &className) {
  dorv_base::UniqueMutexLock lock(mutex_);
  auto found = coordinations_.find(className);
  if (found == coordinations_.end()) return;
  // Set before the wait, so no new hold can start while the old ones run out. The wait releases
  // mutex_, which the ending holds need. A caller that itself has a hold of this class would wait
  // forever.
  found->second.going = true;
  holdsChanged_.wait(lock.waitable(), [&]() REQUIRES(mutex_) { return found->second.holds == 0; });
  // The entry stays in the map, which is how holdCoordination tells an ended class from one that
  // had no object.
  found->second.object = nullptr;
}

RMAgVerUpd *RMRmcpGbl::findCoordination(const char *className) {
  dorv_base::MutexLock lock(mutex_);
  auto found = coordinations_.find(className ? className : "");
  // The pointer comes without a hold, so a removal does not wait for whoever uses it.
  return found == coordinations_.end() || found->second.going ? nullptr : found->second.object;
}

RMRmcpGbl::CoordinationHold RMRmcpGbl::holdCoordination(const char *className) {
  dorv_base::MutexLock lock(mutex_);
  auto found = coordinations_.find(className ? className : "");
  if (found == coordinations_.end()) return CoordinationHold(false);
  if (found->second.going) return CoordinationHold(true);
  ++found->second.holds;
  return CoordinationHold(this, found->first, found->second.object);
}

RMRmcpGbl::CoordinationHold::CoordinationHold(CoordinationHold &&other) noexcept
    : owner_(other.owner_),
      className_(std::move(other.className_)),
      coordination_(other.coordination_),
      ended_(other.ended_) {
  // The source loses its owner, so its destructor does not count the same hold down again.
  other.owner_ = nullptr;
  other.coordination_ = nullptr;
}

RMRmcpGbl::CoordinationHold::~CoordinationHold() {
  if (!owner_) return;
  dorv_base::MutexLock lock(owner_->mutex_);
  auto found = owner_->coordinations_.find(className_);
  // Only the last hold wakes the removal: with two holds the count goes 2, 1, 0 and the notice
  // comes at 0.
  if (found != owner_->coordinations_.end() && --found->second.holds == 0) owner_->holdsChanged_.notify_all();
}

}  // namespace dorv_rmf2v
