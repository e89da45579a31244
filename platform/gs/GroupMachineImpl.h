#pragma once
// Inner state of GroupMachine. One object holds nodes, client processes, groups (one copy
// per partition side) and subscriptions; its member functions are spread over files by
// concern: requests and clients (GroupMachineImpl.cpp), protocols (GroupProtocols.cpp),
// time and responsiveness (GroupTime.cpp), host membership, subscriptions and partitions
// (GroupMembership.cpp).
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs {

// A provider: one handle of one client in one group.
struct Member {
  ClientId client = 0;
  uint32_t handle = 0;
  ha_gs_provider_t id = 0;
  bool failed = false;  // left by failure; stays listed until its failure leave is approved
};

struct Ballot {
  ha_gs_provider_t voter = 0;
  bool cast = false;
  ha_gs_vote_value_t value = HA_GS_NULL_VOTE;
  std::optional<std::vector<char>> state;
  std::optional<std::vector<char>> message;
};

struct Protocol {
  ha_gs_request_t type = HA_GS_NO_REQUEST;
  ha_gs_num_phases_t phases = HA_GS_N_PHASE;
  uint32_t timeLimit = 0;  // seconds per phase, 0 = none
  ha_gs_provider_t proposer = 0;
  std::vector<Member> changing;  // joiners, leavers or expelled members
  std::vector<ha_gs_leave_entry_t> leaveList;  // parallel to changing for leaves and expels
  uint32_t phase = 0;
  std::vector<Ballot> ballots;  // voters of the current phase, in recipient order
  std::optional<std::vector<char>> proposedState;  // latest proposed in the protocol
  std::optional<std::vector<char>> message;        // to deliver with the next notification
  std::optional<Millis> deadline;
  uint32_t deactivatePhase = 0;
  std::string deactivateFlag;
};

struct HeldLeave {
  ha_gs_provider_t id = 0;
  ha_gs_leave_entry_t entry;
};

struct Group {
  std::string name;
  ha_gs_group_attributes_t attributes;
  std::vector<Member> members;  // membership order, oldest first
  std::optional<std::vector<char>> state;
  std::optional<Protocol> running;
  std::vector<Member> heldJoins;
  std::vector<HeldLeave> heldLeaves;
};

struct Subscription {
  ClientId client = 0;
  uint32_t handle = 0;
  std::string group;
  uint32_t control = 0;
};

struct Client {
  NodeNumber node = 0;
  bool initialized = false;
  std::string deactivatePath;
  ha_gs_responsiveness_t responsiveness;
  std::optional<Millis> nextPing;
  std::optional<Millis> answerDue;  // a ping is outstanding until then
  uint32_t pingSequence = 0;
  bool reportedUnresponsive = false;
};

using GroupKey = std::pair<int, std::string>;  // partition side, group name

class GroupMachineImpl {
 public:
  explicit GroupMachineImpl(uint32_t activeVersion) : activeVersion_(activeVersion) {}

  // Inputs (see GroupMachine).
  void advanceTime(Millis now);
  std::optional<Millis> nextDeadline() const;
  void nodeUp(NodeNumber node);
  void nodeDown(NodeNumber node);
  bool connect(ClientId client, NodeNumber node);
  void disconnect(ClientId client);
  Reply request(ClientId client, const Request &request);
  bool partition(const std::vector<std::vector<NodeNumber>> &sides);
  std::vector<NodeNumber> heal();
  bool partitioned() const { return partitioned_; }
  void setActiveVersion(uint32_t version) { activeVersion_ = version; }
  Outputs takeOutputs() { return std::exchange(outputs_, Outputs{}); }
  ha_gs_membership_t members(NodeNumber onNode, const std::string &group) const;
  bool protocolRunning(NodeNumber onNode, const std::string &group) const;

 private:
  // Requests (GroupMachineImpl.cpp).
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

  // Protocols (GroupProtocols.cpp).
  void start(const GroupKey &key, Protocol protocol);
  void beginPhase(const GroupKey &key);
  void endPhase(const GroupKey &key, bool timedOut);
  void approve(const GroupKey &key);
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
  bool partitioned_ = false;
  std::map<ClientId, Client> clients_;
  std::map<GroupKey, Group> groups_;
  std::vector<Subscription> subscriptions_;
  Outputs outputs_;
};

}  // namespace dorv_gs
