#pragma once
// Group services of the simulated cluster: the group-services state machine fed, in one
// order, with the requests of every connection, the connections' ends (process death), the
// nodes going up and down, partitions, heals and time; its notifications go to each
// client connection in order, and its deactivations run the node's deactivate program.
//
// A client process is one connection; its node is the one the hello tied it to. Nodes
// outside the peer domain take no part: their requests answer HA_GS_NOT_OK.
//
// Traffic faults apply to notifications toward a node: a delay holds each one for the
// node's delay (keeping their order), a drop discards them. Requests from the node still
// reach group services, so a member on a dropping node misses its notifications and the
// phases it should vote in end by their time limit.
#include <deque>
#include <map>
#include <set>
#include <string>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/NodeObserver.h"
#include "platform/dorvd/internal/SimulatedCluster.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/gs/GroupMachine.h"

namespace dorv_hub {

class GsService : public ChannelService, public NodeObserver {
 public:
  GsService(SimulatedCluster &cluster, HubServer &server, TimerQueue &timers, EventLog &log);
  ~GsService() override;

  void onFrame(Connection &connection, const Frame &frame) override;
  void onClose(Connection &connection) override;

  void nodeUp(const NodeState &node) override;
  void nodeDown(const NodeState &node, bool killed) override;
  void partitioned() override;
  void healed(const HealOutcome &outcome) override;

 private:
  struct Held {
    TimerQueue::TimePoint due;
    std::string body;
  };
  dorv_gs::Millis elapsed() const;
  // Takes the machine's outputs, sends or holds the notifications, runs deactivations,
  // and sets the timer of the machine's next deadline.
  void flush();
  void send(uint64_t client, std::string body);
  void releaseHeld(uint64_t client);

  SimulatedCluster &cluster_;
  HubServer &server_;
  TimerQueue &timers_;
  EventLog &log_;
  dorv_gs::GroupMachine machine_;
  TimerQueue::TimePoint start_;
  uint64_t deadlineTimer_ = 0;
  std::set<uint64_t> clients_;  // connections the machine knows
  std::map<uint64_t, std::deque<Held>> held_;  // delayed notifications per client
  std::map<uint64_t, uint64_t> heldTimers_;
};

}  // namespace dorv_hub
