/*
 * Runs a GroupMachine for clients in the same process. An input takes the services' mutex, changes
 * the machine and then, still under that mutex, has deliverLocked move the machine's outputs into
 * the connections' queues, where receive picks them up. The services' mutex comes before a
 * connection's own, so a connection must not hold its own while it calls the services. Connections
 * belong to the callers of connect; the map here holds bare pointers, which closing takes out.
 */
#include "platform/gs/LocalGroupServices.h"

namespace dorv_gs {

// The notification queue of one in-process connection, filled by LocalGroupServices.
class LocalGroupServices::Connection : public ClientTransport {
 public:
  Connection(LocalGroupServices &services, ClientId id) : services_(services), id_(id) {}
  ~Connection() override { close(); }

  Reply call(const Request &request) override {
    {
      // This lock ends before the call into the services, because push takes this mutex while the
      // services' mutex is held; keeping it would reverse that order and could deadlock.
      std::lock_guard lock(mutex_);
      if (closed_) return {HA_GS_NOT_OK, 0};
    }
    return services_.call(id_, request);
  }

  bool receive(ha_gs_notification_t &out) override {
    std::unique_lock lock(mutex_);
    // Closing does not discard what is queued: a receiver drains the queue first and gets false
    // only when the connection is closed and the queue is empty.
    arrived_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  void close() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    services_.closeClient(id_);
  }

  // Called with the services' mutex held.
  void push(ha_gs_notification_t notification) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(notification));
    arrived_.notify_all();
  }
  void markClosed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
  }

 private:
  LocalGroupServices &services_;
  const ClientId id_;
  std::mutex mutex_;  // guards queue_ and closed_
  std::condition_variable arrived_;
  std::deque<ha_gs_notification_t> queue_;
  bool closed_ = false;
};

LocalGroupServices::LocalGroupServices(uint32_t activeVersion) : machine_(activeVersion) {}

LocalGroupServices::~LocalGroupServices() {
  std::lock_guard lock(mutex_);
  // Wakes blocked receivers, and lets a connection that outlives the services return early from
  // close() instead of reaching through services_.
  for (auto &[id, connection] : connections_) connection->markClosed();
}

std::unique_ptr<ClientTransport> LocalGroupServices::connect(NodeNumber node) {
  std::lock_guard lock(mutex_);
  machine_.nodeUp(node);
  ClientId id = nextClient_++;
  machine_.connect(id, node);
  auto connection = std::make_unique<Connection>(*this, id);
  // Registered before deliverLocked, which drops notifications for clients that are not in the
  // map.
  connections_[id] = connection.get();
  nodes_[id] = node;
  deliverLocked();
  return connection;
}

Reply LocalGroupServices::call(ClientId client, const Request &request) {
  std::lock_guard lock(mutex_);
  Reply reply = machine_.request(client, request);
  deliverLocked();
  return reply;
}

void LocalGroupServices::closeClient(ClientId client) {
  std::lock_guard lock(mutex_);
  auto found = connections_.find(client);
  // A second close, or one after nodeDown, finds no entry and leaves the machine alone.
  if (found == connections_.end()) return;
  found->second->markClosed();
  connections_.erase(found);
  nodes_.erase(client);
  machine_.disconnect(client);
  deliverLocked();
}

void LocalGroupServices::deliverLocked() {
  Outputs out = machine_.takeOutputs();
  for (Delivery &d : out.deliveries) {
    auto found = connections_.find(d.client);
    if (found != connections_.end()) found->second->push(std::move(d.notification));
  }
  deactivations_.insert(deactivations_.end(), out.deactivations.begin(), out.deactivations.end());
  changed_.notify_all();
}

void LocalGroupServices::advanceTime(Millis now) {
  std::lock_guard lock(mutex_);
  machine_.advanceTime(now);
  deliverLocked();
}

void LocalGroupServices::nodeUp(NodeNumber node) {
  std::lock_guard lock(mutex_);
  machine_.nodeUp(node);
  deliverLocked();
}

void LocalGroupServices::nodeDown(NodeNumber node) {
  std::lock_guard lock(mutex_);
  machine_.nodeDown(node);
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->second != node) {
      ++it;
      continue;
    }
    // The entries go before the delivery below, so whatever the machine still has for these
    // clients is dropped.
    connections_.at(it->first)->markClosed();
    connections_.erase(it->first);
    it = nodes_.erase(it);
  }
  deliverLocked();
}

bool LocalGroupServices::partition(const std::vector<std::vector<NodeNumber>> &sides) {
  std::lock_guard lock(mutex_);
  bool done = machine_.partition(sides);
  deliverLocked();
  return done;
}

std::vector<NodeNumber> LocalGroupServices::heal() {
  std::lock_guard lock(mutex_);
  std::vector<NodeNumber> losers = machine_.heal();
  deliverLocked();
  return losers;
}

void LocalGroupServices::inspect(const std::function<void(const GroupMachine &)> &fn) const {
  std::lock_guard lock(mutex_);
  // fn runs with mutex_ held, and the mutex is not recursive, so fn must not call back into this
  // object.
  fn(machine_);
}

bool LocalGroupServices::waitUntil(const std::function<bool(const GroupMachine &)> &condition,
                                   std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return condition(machine_); });
}

std::vector<Deactivation> LocalGroupServices::deactivations() const {
  std::lock_guard lock(mutex_);
  return deactivations_;
}

}  // namespace dorv_gs
