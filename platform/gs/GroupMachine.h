#pragma once
// Group services of one cluster as one deterministic state machine: ordered inputs (node
// up and down, client connect and disconnect, requests, time, partition and heal) in,
// notifications per client and deactivations out. It never reads a clock, a socket or a
// thread: whoever runs it (dorvd, LocalGroupServices) feeds every input in one order under
// one lock, then takes the outputs and delivers each client's notifications in order.
//
// Guarantees:
// - one protocol at a time per group; a member's proposal while one runs answers
//   HA_GS_COLLIDE; a join while one runs is held and batched into the next join protocol;
// - one-phase proposals are approved at once; n-phase protocols ask every member to vote
//   in every phase (joiners too), except the proposer of a voluntary leave and members that
//   leave by failure or are expelled; any REJECT rejects, all APPROVE approves, otherwise a
//   further phase; a phase whose time limit passes counts missing votes as the group's
//   default vote and announces HA_GS_TIME_LIMIT_EXCEEDED with the late members;
// - message and state rule: of the votes of one phase that carry a provider message (or a
//   state value), the one of the member first in membership order (then joiners in join
//   order) is delivered with the next notification and the others are dropped; the latest
//   proposed state value of the protocol is delivered with every later notification and
//   becomes the group's state value at approval;
// - process death, goodbye, node death and partition are failure leaves (batched, with a
//   leave list); a failing member no longer votes; a protocol whose proposer failed, or a
//   join whose joiners all failed, is rejected with HA_GS_PROPOSER_LEFT;
// - membership order: oldest member first, joiners of one protocol by time of request;
//   in a join's notifications every joiner sees itself as the proposer (each asked for it),
//   the other members see no proposer (0);
// - an expel runs the deactivate program registered by the expelled member's process on its
//   node, with the expel's flag, when the deactivate phase is reached (a Deactivation output).
// - Partitions: each side keeps its own copy of every group. At heal the side with more up
//   nodes wins (a tie: the side holding the lowest node number); the groups of the other
//   sides dissolve: their members get HA_GS_GROUP_DISSOLVED (dissolve-merge groups) or a
//   merge notification and then the dissolve, and heal() names the losing nodes.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gs/GsTransport.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gs {

using ClientId = uint64_t;
using NodeNumber = uint32_t;  // below 65536
// Virtual time: milliseconds from any fixed origin, as the caller's clock reads it.
using Millis = std::chrono::milliseconds;

struct Delivery {
  ClientId client = 0;
  ha_gs_notification_t notification;
};

// The deactivate program to run on a node, with its argument.
struct Deactivation {
  NodeNumber node = 0;
  ClientId client = 0;  // the process whose member was expelled
  std::string program;  // as the client registered it (a system path: resolve under the node root)
  std::string flag;
};

struct Outputs {
  std::vector<Delivery> deliveries;  // in delivery order per client
  std::vector<Deactivation> deactivations;
};

class GroupMachineImpl;

class GroupMachine {
 public:
  explicit GroupMachine(uint32_t activeVersion = HA_GS_DEFAULT_ACTIVE_VERSION);
  ~GroupMachine();
  GroupMachine(const GroupMachine &) = delete;
  GroupMachine &operator=(const GroupMachine &) = delete;

  // Time moves forward only; phases whose time limit passed end, pings go out.
  void advanceTime(Millis now);
  // The earliest time at which advanceTime has something to do, if any.
  std::optional<Millis> nextDeadline() const;

  // Nodes: up nodes form the host membership; a node death removes all its members.
  void nodeUp(NodeNumber node);
  void nodeDown(NodeNumber node);

  // A client process on a node. disconnect() is its death: every member of it fails.
  // A node must be up to connect; false otherwise.
  bool connect(ClientId client, NodeNumber node);
  void disconnect(ClientId client);

  // One request of a connected client; the answer is immediate.
  Reply request(ClientId client, const Request &request);

  // Cuts the cluster into sides (every up or known node on exactly one side); false when
  // already partitioned or the sides are not a partition of the known nodes.
  bool partition(const std::vector<std::vector<NodeNumber>> &sides);
  // Joins the sides again; answers the nodes of the losing sides (ascending).
  std::vector<NodeNumber> heal();
  bool partitioned() const;

  void setActiveVersion(uint32_t version);

  // Takes every output produced since the last call.
  Outputs takeOutputs();

  // Inspection, for dorvd's listings and for tests.
  ha_gs_membership_t members(NodeNumber onNode, const std::string &group) const;
  bool protocolRunning(NodeNumber onNode, const std::string &group) const;

 private:
  std::unique_ptr<GroupMachineImpl> impl_;
};

}  // namespace dorv_gs
