// Nodes and host membership, subscriptions, and partitions of the cluster.
#include <algorithm>

#include "platform/gs/GroupMachine.h"
#include "platform/gs/HealRule.h"

namespace dorv_gs {

namespace {

// Host membership reuses provider ids: a node appears as instance 0 of itself, so node 3 is
// ha_gs_make_provider(3, 0).
ha_gs_provider_t hostProvider(NodeNumber node) { return ha_gs_make_provider(node, 0); }

}  // namespace

// A whole cluster counts as side 0, and so does a node without an entry in side_. Group keys built
// from this result therefore work the same with and without a partition.
int GroupMachine::sideOf(NodeNumber node) const {
  if (!partitioned_) return 0;
  auto found = side_.find(node);
  return found == side_.end() ? 0 : found->second;
}

// The ids keep the order of upOrder_, so the node that has been up longest comes first.
ha_gs_membership_t GroupMachine::hostMembership(int side) const {
  ha_gs_membership_t ids;
  for (NodeNumber node : upOrder_)
    if (sideOf(node) == side) ids.push_back(hostProvider(node));
  return ids;
}

// Members marked failed are still listed, because they stay in the group until their failure leave
// is approved. A group that does not exist gives an empty list.
ha_gs_membership_t GroupMachine::membershipOf(const GroupKey &key) const {
  if (key.second == HA_GS_HOST_MEMBERSHIP_GROUP) return hostMembership(key.first);
  ha_gs_membership_t ids;
  auto found = groups_.find(key);
  if (found != groups_.end())
    for (const Member &m : found->second.members) ids.push_back(m.id);
  return ids;
}

// clients_.at throws for a subscription whose client is gone, so subscriptions must be removed
// together with their client, before anything is reported.
void GroupMachine::notifySubscribers(const GroupKey &key, uint32_t type, const ha_gs_membership_t &changing) {
  for (const Subscription &s : subscriptions_)
    if (s.group == key.second && sideOf(clients_.at(s.client).node) == key.first) report(s, key, type, changing);
}

// Builds one notification from the group as it stands now, so callers change membership or state
// first and report afterwards.
void GroupMachine::report(const Subscription &s, const GroupKey &key, uint32_t type, const ha_gs_membership_t &changing) {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_SUBSCRIPTION_NOTIFICATION;
  n.gs_request_type = HA_GS_SUBSCRIPTION;
  n.gs_handle = s.handle;
  if (type != HA_GS_SUBSCRIPTION_DISSOLVED) n.gs_current_membership = membershipOf(key);
  n.gs_subscription_type = type;
  bool delta = type == HA_GS_SUBSCRIPTION_DELTA_JOIN || type == HA_GS_SUBSCRIPTION_DELTA_LEAVE;
  // A subscriber that asked for this kind of delta gets the changed ids. One that did not, but
  // asked for membership, gets the same event as a plain membership report; one that asked for
  // neither gets nothing.
  if (delta) {
    uint32_t wanted = type == HA_GS_SUBSCRIPTION_DELTA_JOIN ? HA_GS_SUBSCRIBE_DELTA_JOINS : HA_GS_SUBSCRIBE_DELTA_LEAVES;
    if (s.control & wanted)
      n.gs_changing_members = changing;
    else if (s.control & HA_GS_SUBSCRIBE_MEMBERSHIP)
      n.gs_subscription_type = HA_GS_SUBSCRIPTION_MEMBERSHIP;
    else
      return;
  }
  // The host group has no entry in groups_, so it has no state to report.
  if (type == HA_GS_SUBSCRIPTION_STATE) {
    auto group = groups_.find(key);
    if (!(s.control & HA_GS_SUBSCRIBE_STATE) || group == groups_.end() || !group->second.state) return;
    n.gs_current_state = *group->second.state;
  }
  outputs_.deliveries.push_back({s.client, std::move(n)});
}

// Gives the starting picture to a new subscription and to one whose side lost a partition. The
// membership goes out whatever control bits were set, because deltas mean little without a list to
// apply them to.
void GroupMachine::reportFull(const Subscription &s, const GroupKey &key) {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_SUBSCRIPTION_NOTIFICATION;
  n.gs_request_type = HA_GS_SUBSCRIPTION;
  n.gs_handle = s.handle;
  n.gs_subscription_type = HA_GS_SUBSCRIPTION_MEMBERSHIP;
  n.gs_current_membership = membershipOf(key);
  auto group = groups_.find(key);
  if ((s.control & HA_GS_SUBSCRIBE_STATE) && group != groups_.end() && group->second.state) {
    n.gs_subscription_type |= HA_GS_SUBSCRIPTION_STATE;
    n.gs_current_state = *group->second.state;
  }
  outputs_.deliveries.push_back({s.client, std::move(n)});
}

void GroupMachine::nodeUp(NodeNumber node) {
  // known_ keeps nodes that go down again, and partition() demands a side for each of them.
  known_.insert(node);
  if (std::find(upOrder_.begin(), upOrder_.end(), node) != upOrder_.end()) return;
  upOrder_.push_back(node);
  // A node first seen during a partition lands on side 0, while one that comes back keeps the side
  // it had.
  if (partitioned_ && side_.count(node) == 0) side_[node] = 0;
  notifySubscribers({sideOf(node), HA_GS_HOST_MEMBERSHIP_GROUP}, HA_GS_SUBSCRIPTION_DELTA_JOIN, {hostProvider(node)});
}

void GroupMachine::nodeDown(NodeNumber node) {
  auto up = std::find(upOrder_.begin(), upOrder_.end(), node);
  if (up == upOrder_.end()) return;
  upOrder_.erase(up);
  std::set<ClientId> dead;
  for (const auto &[id, client] : clients_)
    if (client.node == node) dead.insert(id);
  // Subscriptions and clients go before the failures: approving a failure leave reports to
  // subscribers, whose clients must still be found. The test below works on client ids, as the
  // Client records are gone by then.
  std::erase_if(subscriptions_, [&dead](const Subscription &s) { return dead.count(s.client) != 0; });
  for (ClientId id : dead) clients_.erase(id);
  failEverywhere([&dead](const Member &m) -> std::optional<ha_gs_leave_reason_t> {
    if (dead.count(m.client) != 0) return HA_GS_NODE_DIED;
    return std::nullopt;
  });
  notifySubscribers({sideOf(node), HA_GS_HOST_MEMBERSHIP_GROUP}, HA_GS_SUBSCRIPTION_DELTA_LEAVE, {hostProvider(node)});
}

int32_t GroupMachine::subscribe(ClientId clientId, const Request &request) {
  const std::string &name = request.attributes.gs_group_name;
  if (handleInUse(clientId, request.handle)) return HA_GS_EXISTS;
  if (handlesHeld(clientId) >= HA_GS_MAX_HANDLES_PER_CLIENT) return HA_GS_NO_MEMORY;
  if (name.empty() || request.subscription_control == 0 || (request.subscription_control & ~HA_GS_SUBSCRIBE_ALL) != 0)
    return HA_GS_BAD_PARAMETER;
  if (name.size() > HA_GS_MAX_GROUP_NAME) return HA_GS_NAME_TOO_LONG;
  GroupKey key{sideOf(clients_.at(clientId).node), name};
  // The group must exist on the subscriber's own side.
  if (name != HA_GS_HOST_MEMBERSHIP_GROUP && groups_.count(key) == 0) return HA_GS_UNKNOWN_GROUP;
  subscriptions_.push_back({clientId, request.handle, name, request.subscription_control});
  reportFull(subscriptions_.back(), key);
  return HA_GS_OK;
}

// handleInUse() keeps a client's handles distinct, so at most one entry goes. A provider's handle
// is not found here and gives HA_GS_BAD_MEMBER_TOKEN.
int32_t GroupMachine::unsubscribe(ClientId clientId, uint32_t handle) {
  size_t removed = std::erase_if(subscriptions_, [&](const Subscription &s) {
    return s.client == clientId && s.handle == handle;
  });
  return removed != 0 ? HA_GS_OK : HA_GS_BAD_MEMBER_TOKEN;
}

// Each known node, up or down, must be on exactly one side. This is checked before the first
// change, so a false result leaves the cluster as it was.
bool GroupMachine::partition(const std::vector<std::vector<NodeNumber>> &sides) {
  if (partitioned_ || sides.size() < 2) return false;
  std::map<NodeNumber, int> assigned;
  for (size_t s = 0; s < sides.size(); ++s)
    for (NodeNumber node : sides[s])
      if (!assigned.emplace(node, static_cast<int>(s)).second) return false;
  for (NodeNumber node : known_)
    if (assigned.count(node) == 0) return false;

  partitioned_ = true;
  side_ = std::move(assigned);
  sideCount_ = sides.size();
  // Each side gets a full copy of each group, with its state, running protocol, ballots and held
  // requests: two groups over three sides become six entries.
  std::map<GroupKey, Group> copies;
  for (const auto &[key, group] : groups_)
    for (size_t s = 0; s < sides.size(); ++s) copies[{static_cast<int>(s), key.second}] = group;
  groups_ = std::move(copies);
  for (size_t s = 0; s < sides.size(); ++s) {
    int side = static_cast<int>(s);
    // With nodes 1, 2 and 3 up and sides {1, 2} and {3}, subscribers on side 0 hear that 3 left,
    // and those on side 1 hear that 1 and 2 left.
    ha_gs_membership_t cut;
    for (NodeNumber node : upOrder_)
      if (sideOf(node) != side) cut.push_back(hostProvider(node));
    if (!cut.empty()) notifySubscribers({side, HA_GS_HOST_MEMBERSHIP_GROUP}, HA_GS_SUBSCRIPTION_DELTA_LEAVE, cut);
  }
  // The keys are copied because failMembers() can end with finish() erasing the group. A side that
  // holds none of a group's members drops its copy this way.
  std::vector<GroupKey> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const GroupKey &key : keys) {
    failMembers(key, [this, side = key.first](const Member &m) -> std::optional<ha_gs_leave_reason_t> {
      if (sideOf(clients_.at(m.client).node) != side) return HA_GS_NODE_UNREACHABLE;
      return std::nullopt;
    });
  }
  return true;
}

// Pending joiners are told as well as live members: those of a running join come from
// recipients(), the waiting ones are added here. Subscriptions to the group stay, so heal() can
// serve them again.
void GroupMachine::dissolve(const GroupKey &key) {
  Group &group = groups_.at(key);
  std::vector<Member> to = recipients(group);
  to.insert(to.end(), group.heldJoins.begin(), group.heldJoins.end());
  if (group.attributes.gs_merge_control == HA_GS_NOTIFY_MERGE) {
    for (const Member &m : to) {
      ha_gs_notification_t n;
      n.gs_notification_type = HA_GS_MERGE_NOTIFICATION;
      n.gs_request_type = HA_GS_MERGE;
      n.gs_handle = m.handle;
      outputs_.deliveries.push_back({m.client, std::move(n)});
    }
  }
  announce(to, HA_GS_GROUP_DISSOLVED, {});
  notifySubscribers(key, HA_GS_SUBSCRIPTION_DISSOLVED, {});
  groups_.erase(key);
}

std::vector<NodeNumber> GroupMachine::heal() {
  if (!partitioned_) return {};
  std::vector<std::vector<NodeNumber>> upBySide(sideCount_);
  // Nodes that are down do not count towards the choice of the winner.
  for (NodeNumber node : upOrder_) upBySide[static_cast<size_t>(sideOf(node))].push_back(node);
  return heal(healWinner(upBySide));
}

std::vector<NodeNumber> GroupMachine::heal(size_t winningSide) {
  if (!partitioned_) return {};
  // A side number past the last one matches no side: with two sides, 9 becomes 2, all groups
  // dissolve and all nodes are returned as losers.
  const int winner = static_cast<int>(std::min(winningSide, sideCount_));
  std::vector<NodeNumber> losers;
  for (const auto &[node, side] : side_)
    if (side != winner) losers.push_back(node);
  // Losing copies are dissolved while the partition still stands, because notifySubscribers()
  // picks its subscribers by side.
  std::vector<GroupKey> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const GroupKey &key : keys)
    if (key.first != winner) dissolve(key);

  // The sides join; every report from here on is built on the joined cluster, and each
  // subscriber hears what its side did not see.
  std::vector<int> subscriberSides;
  // Taken before side_ is emptied; afterwards sideOf() gives 0 for all nodes.
  for (const Subscription &s : subscriptions_) subscriberSides.push_back(sideOf(clients_.at(s.client).node));
  const std::map<NodeNumber, int> sides = std::exchange(side_, {});
  std::map<GroupKey, Group> joined;
  // Just the winner's copies are left, so no two of them can claim the same key on side 0.
  for (auto &[key, group] : groups_) joined[{0, key.second}] = std::move(group);
  groups_ = std::move(joined);
  partitioned_ = false;
  sideCount_ = 0;
  for (size_t i = 0; i < subscriptions_.size(); ++i) {
    const Subscription &s = subscriptions_[i];
    const GroupKey key{0, s.group};
    if (s.group == HA_GS_HOST_MEMBERSHIP_GROUP) {
      ha_gs_membership_t back;
      for (NodeNumber node : upOrder_) {
        auto side = sides.find(node);
        // The fallback to 0 mirrors sideOf(). After sides {1, 2} and {3}, a subscriber on node 1
        // hears that 3 joined, and one on node 3 hears that 1 and 2 did.
        if ((side == sides.end() ? 0 : side->second) != subscriberSides[i]) back.push_back(hostProvider(node));
      }
      if (!back.empty()) report(s, key, HA_GS_SUBSCRIPTION_DELTA_JOIN, back);
    } else if (subscriberSides[i] != winner && groups_.count(key) != 0) {
      // This side's copy was dissolved, so the subscriber gets the winner's copy in full rather
      // than a delta against a list that no longer holds.
      reportFull(s, key);
    }
  }
  return losers;
}

}  // namespace dorv_gs
