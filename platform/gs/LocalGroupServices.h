#pragma once
// Group services in one process: a GroupMachine under one lock, and in-process transports
// whose notification queues are filled from the machine's outputs. Used by unit tests of
// the client library; dorvd runs the machine over its own connections instead.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/gs/GroupMachine.h"
#include "platform/gs/GsTransport.h"

namespace dorv_gs {

class LocalGroupServices {
 public:
  explicit LocalGroupServices(uint32_t activeVersion = HA_GS_DEFAULT_ACTIVE_VERSION);
  ~LocalGroupServices();

  // A new client process on a node (the node is brought up if needed).
  std::unique_ptr<ClientTransport> connect(NodeNumber node);

  // Inputs to the machine, each followed by the delivery of its outputs.
  void advanceTime(Millis now);
  void nodeUp(NodeNumber node);
  void nodeDown(NodeNumber node);  // also closes that node's connections
  bool partition(const std::vector<std::vector<NodeNumber>> &sides);
  std::vector<NodeNumber> heal();

  // Runs fn on the machine under its lock (inspection in tests).
  void inspect(const std::function<void(const GroupMachine &)> &fn) const;
  // Waits until the condition on the machine holds, re-testing after every input; false
  // when the bound passes first.
  bool waitUntil(const std::function<bool(const GroupMachine &)> &condition, std::chrono::milliseconds bound) const;

  // Deactivations produced so far.
  std::vector<Deactivation> deactivations() const;

 private:
  class Connection;
  friend class Connection;
  Reply call(ClientId client, const Request &request);
  void closeClient(ClientId client);
  void deliverLocked();  // needs mutex_

  mutable std::mutex mutex_;  // guards machine_, connections_, nodes_, deactivations_, nextClient_
  mutable std::condition_variable changed_;  // after every input
  GroupMachine machine_;
  std::map<ClientId, Connection *> connections_;
  std::map<ClientId, NodeNumber> nodes_;
  std::vector<Deactivation> deactivations_;
  ClientId nextClient_ = 1;
};

}  // namespace dorv_gs
