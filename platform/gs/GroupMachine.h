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
//   failure leaves held meanwhile run before held joins;
// - one-phase proposals are approved at once; n-phase protocols ask every member to vote
//   in every phase (joiners too), except the proposer of a voluntary leave and members that
//   leave by failure or are expelled; any REJECT rejects (summary HA_GS_EXPLICIT_REJECT when
//   a member voted it, HA_GS_TIME_LIMIT_EXCEEDED when only default votes did), all APPROVE
//   approves, otherwise a further phase; a phase whose time limit passes counts missing
//   votes as the group's default vote and announces HA_GS_TIME_LIMIT_EXCEEDED with the late
//   members;
// - a failure leave is never rejected: its phases run and carry votes, messages and state
//   values as any protocol's do, but a REJECT (cast, or the default vote of a late member)
//   counts as APPROVE for it, so it is approved at the end of the first phase in which no
//   member votes CONTINUE; its approval's summary code names what was overruled
//   (HA_GS_EXPLICIT_REJECT, HA_GS_TIME_LIMIT_EXCEEDED, or both). A failed member stays
//   listed, and votes no more, until its failure leave is approved: this holds as well for
//   a member named by an expel that fails before the expel ends, whatever its outcome. A
//   group whose members have all failed thus ends;
// - message and state rule: of the votes of one phase that carry a provider message (or a
//   state value), the one of the member first in membership order (then joiners in join
//   order) is delivered with the next notification and the others are dropped; the latest
//   proposed state value of the protocol is delivered with every later notification and
//   becomes the group's state value at approval;
// - process death, goodbye, node death and partition are failure leaves (batched, with a
//   leave list); a protocol whose proposer failed, or a join whose joiners all failed, is
//   rejected with HA_GS_PROPOSER_LEFT;
// - membership order: oldest member first, joiners of one protocol by time of request;
//   in a join's notifications every joiner sees itself as the proposer (each asked for it),
//   the other members see no proposer (0). No provider id is ever twice in a view: a
//   restarted process that joins with the instance number of a failed member is held
//   until that member's failure leave is approved;
// - an expel runs the deactivate program registered by the expelled member's process on its
//   node, with the expel's flag, when the deactivate phase is reached (a Deactivation output;
//   none for a process already gone); group services never expels on its own;
// - pings: a process that asked for ping responsiveness is pinged every interval; when it
//   has not answered within the response time limit, every group it is a member of gets
//   HA_GS_RESPONSIVENESS_NO_RESPONSE listing its members; when it answers again later, the
//   same groups get HA_GS_RESPONSIVENESS_RESPONSE listing them;
// - a join into a group that does not exist on the joiner's side creates it with the
//   joiner's attributes; later joiners must give equal attributes; the group ends when its
//   last member is gone, and its state value with it, even when joins are held: the first
//   held join then founds the group again, without a state value;
// - subscriptions: the first report is the full membership (with the state value when asked
//   for); every later change of the membership or the state value is reported as it was
//   asked for, each report carrying the membership after the change; a dissolved group's
//   report (HA_GS_SUBSCRIPTION_DISSOLVED) carries no membership.
// - Partitions: each side keeps its own copy of every group. At heal one side wins: by
//   default the side with the most nodes up (a tie: the side holding the lowest node number
//   that is up; HealRule.h), or the side the caller names. The groups of the other sides
//   dissolve: their members get HA_GS_GROUP_DISSOLVED (dissolve-merge groups) or a merge
//   notification and then the dissolve, and heal() names the nodes of the losing sides.
//   Every report at a heal is built after the sides are joined: host-membership subscribers
//   get the nodes of the other sides as a delta join (or the full membership) with the
//   joined membership; a group subscriber on a losing side gets the dissolve of its side's
//   group (when it had one) and then the surviving group's full membership (when there is
//   one) before any delta.
//
// The member functions are spread over files by concern: GroupRequests.cpp (requests and
// clients), GroupProtocols.cpp, GroupTime.cpp (time limits, pings) and GroupMembership.cpp
// (host membership, subscriptions, partitions).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "platform/gs/GroupState.h"
#include "platform/gs/GsTransport.h"
#include "platform/gs/GsTypes.h"

namespace dorv_gs {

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

class GroupMachine {
 public:
  explicit GroupMachine(uint32_t activeVersion = HA_GS_DEFAULT_ACTIVE_VERSION) : activeVersion_(activeVersion) {}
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

  // Cuts the cluster into sides, numbered by their place in `sides`: every node seen up on
  // exactly one side; nodes not seen up yet may be named and take their side when they come
  // up (a node no side names comes up on the first). False when already partitioned, with
  // fewer than two sides, or when a node seen up is on no side or on two.
  bool partition(const std::vector<std::vector<NodeNumber>> &sides);
  // Joins the sides again; the winner keeps its groups (by the heal rule, or the side with
  // that number; a number that names no side leaves no winner). Answers the nodes named on
  // or come up on the losing sides (ascending); nothing when not partitioned.
  std::vector<NodeNumber> heal();
  std::vector<NodeNumber> heal(size_t winner);
  bool partitioned() const { return partitioned_; }

  void setActiveVersion(uint32_t version) { activeVersion_ = version; }

  // Takes every output produced since the last call.
  Outputs takeOutputs() { return std::exchange(outputs_, Outputs{}); }

  // Inspection, for dorvd's listings and for tests.
  ha_gs_membership_t members(NodeNumber onNode, const std::string &group) const;
  bool protocolRunning(NodeNumber onNode, const std::string &group) const;

 private:
  // Requests (GroupRequests.cpp).
  int32_t initialize(Client &client, const Request &request);
  Reply join(ClientId client, const Request &request);
  int32_t propose(ClientId client, const Request &request);
  int32_t vote(ClientId client, const Request &request);
  int32_t goodbye(ClientId client, uint32_t handle);
  int32_t subscribe(ClientId client, const Request &request);
  int32_t unsubscribe(ClientId client, uint32_t handle);
  void answerPing(ClientId client, uint32_t sequence);
  std::optional<GroupKey> keyOf(ClientId client, uint32_t handle) const;
  Group *groupOf(ClientId client, uint32_t handle, GroupKey *key = nullptr);
  bool handleInUse(ClientId client, uint32_t handle) const;
  // Groups (as member, held or joining) and subscriptions the client holds.
  size_t handlesHeld(ClientId client) const;

  // Protocols (GroupProtocols.cpp).
  void start(const GroupKey &key, Protocol protocol);
  void beginPhase(const GroupKey &key);
  void endPhase(const GroupKey &key, bool timedOut);
  void approve(const GroupKey &key, uint32_t summary);
  void reject(const GroupKey &key, uint32_t summary);
  void finish(const GroupKey &key);  // after a protocol: start what is held, drop empty groups
  void runHeld(const GroupKey &key);
  // Members (and joiners) for which the test yields a reason fail together: one batch.
  using FailureTest = std::function<std::optional<ha_gs_leave_reason_t>(const Member &)>;
  void failMembers(const GroupKey &key, const FailureTest &gone);
  void failMember(const GroupKey &key, ha_gs_provider_t id, ha_gs_leave_reason_t reason);
  void failEverywhere(const FailureTest &gone);
  void settle(const GroupKey &key);  // a running phase may be complete after a failure
  std::vector<Member> recipients(const Group &group) const;
  void notifyProtocol(const Group &group, const std::vector<Member> &to, ha_gs_notification_type_t type,
                      uint32_t summary, uint32_t updated = 0);
  void announce(const std::vector<Member> &to, uint32_t summary, ha_gs_membership_t listed);
  void deactivate(const Group &group);

  // Host membership, subscriptions and sides (GroupMembership.cpp).
  int sideOf(NodeNumber node) const;
  ha_gs_membership_t hostMembership(int side) const;
  void notifyHost(int side, uint32_t type, const ha_gs_membership_t &changing);
  void notifySubscribers(const GroupKey &key, uint32_t type, const ha_gs_membership_t &changing);
  void report(const Subscription &s, const GroupKey &key, uint32_t type, const ha_gs_membership_t &changing);
  void reportFull(const Subscription &s, const GroupKey &key);  // the full membership, as at the first report
  ha_gs_membership_t membershipOf(const GroupKey &key) const;
  void dissolve(const GroupKey &key);

  // Time (GroupTime.cpp).
  void runDue(Millis at);
  void checkResponsiveness(ClientId clientId, Client &client, Millis at);
  void reportResponsiveness(ClientId client, uint32_t summary);

  uint32_t activeVersion_;
  Millis now_{0};
  std::vector<NodeNumber> upOrder_;  // up nodes, first up first
  std::set<NodeNumber> known_;
  std::map<NodeNumber, int> side_;  // only while partitioned
  size_t sideCount_ = 0;            // only while partitioned
  bool partitioned_ = false;
  std::map<ClientId, Client> clients_;
  std::map<GroupKey, Group> groups_;
  std::vector<Subscription> subscriptions_;
  Outputs outputs_;
};

}  // namespace dorv_gs
