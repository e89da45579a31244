// Requests of client processes and their connections.
#include <algorithm>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs {

namespace {

bool validPhases(ha_gs_num_phases_t phases) {
  return phases == HA_GS_ONE_PHASE || phases == HA_GS_N_PHASE;
}

bool validVote(ha_gs_vote_value_t vote) {
  return vote == HA_GS_VOTE_APPROVE || vote == HA_GS_VOTE_CONTINUE || vote == HA_GS_VOTE_REJECT;
}

// CONTINUE is not accepted as a default, so a voter that stays silent cannot by itself prolong a
// protocol.
bool validDefaultVote(ha_gs_vote_value_t vote) {
  return vote == HA_GS_VOTE_APPROVE || vote == HA_GS_VOTE_REJECT;
}

// An empty message is accepted as long as it is marked present, unlike an empty state.
bool validMessage(const Request &request) {
  return request.has_message && request.message.size() <= HA_GS_MAX_PROVIDER_MESSAGE;
}

bool validState(const Request &request) {
  return request.has_state && !request.state.empty() &&
         request.state.size() <= HA_GS_MAX_STATE_VALUE;
}

// Name errors are reported before errors in the other attributes. The host membership name is
// reserved, so no group in groups_ can bear it, and a source group is refused outright.
int32_t checkAttributes(const ha_gs_group_attributes_t &a) {
  if (a.gs_group_name.empty() || a.gs_group_name == HA_GS_HOST_MEMBERSHIP_GROUP) return HA_GS_BAD_PARAMETER;
  if (a.gs_group_name.size() > HA_GS_MAX_GROUP_NAME) return HA_GS_NAME_TOO_LONG;
  if (!a.gs_source_group_name.empty()) return HA_GS_INVALID_SOURCE_GROUP;
  bool valid = a.gs_sizeof_group_attributes != 0 && validPhases(a.gs_num_phases) &&
               validDefaultVote(a.gs_group_default_vote) &&
               (a.gs_merge_control == HA_GS_DISSOLVE_MERGE || a.gs_merge_control == HA_GS_NOTIFY_MERGE) &&
               a.gs_batch_control >= HA_GS_NO_BATCHING && a.gs_batch_control <= HA_GS_BATCH_BOTH;
  return valid ? HA_GS_OK : HA_GS_BAD_GROUP_ATTRIBUTES;
}

bool listsId(const std::vector<Member> &list, ha_gs_provider_t id) {
  return std::any_of(list.begin(), list.end(), [id](const Member &m) { return m.id == id; });
}

// Failed members are skipped, so a handle is free again as soon as its provider has failed. The
// pointer goes into the list and is invalid once the list changes.
const Member *findHandle(const std::vector<Member> &list, ClientId client, uint32_t handle) {
  for (const Member &m : list)
    if (m.client == client && m.handle == handle && !m.failed) return &m;
  return nullptr;
}

}  // namespace

// A client can connect just from a node that is up, and under an id not in use. Its entry starts
// uninitialized, so request() accepts nothing but Initialize from it at first.
bool GroupMachine::connect(ClientId client, NodeNumber node) {
  if (std::find(upOrder_.begin(), upOrder_.end(), node) == upOrder_.end()) return false;
  if (clients_.count(client) != 0) return false;
  clients_[client].node = node;
  return true;
}

void GroupMachine::disconnect(ClientId client) {
  // The client and its subscriptions go first, so the reports caused by the failures below neither
  // reach it nor look it up. A second disconnect does nothing.
  if (clients_.erase(client) == 0) return;
  std::erase_if(subscriptions_, [client](const Subscription &s) { return s.client == client; });
  failEverywhere([client](const Member &m) -> std::optional<ha_gs_leave_reason_t> {
    if (m.client == client) return HA_GS_PROCESS_DIED;
    return std::nullopt;
  });
}

// The second value of the reply is 0 except for a join, which returns the new provider id, and for
// ActiveVersion, which returns the version.
Reply GroupMachine::request(ClientId clientId, const Request &request) {
  auto found = clients_.find(clientId);
  if (found == clients_.end()) return {HA_GS_NOT_OK, 0};
  Client &client = found->second;
  // Checked before the initialized test, which would otherwise turn away the one request that can
  // set the flag.
  if (request.kind == RequestKind::Initialize) return {initialize(client, request), 0};
  if (!client.initialized) return {HA_GS_NO_INIT, 0};
  switch (request.kind) {
    case RequestKind::Join:
      return join(clientId, request);
    case RequestKind::Leave:
    case RequestKind::Expel:
    case RequestKind::SendMessage:
    case RequestKind::ChangeState:
      return {propose(clientId, request), 0};
    case RequestKind::Vote:
      return {vote(clientId, request), 0};
    case RequestKind::Goodbye:
      return {goodbye(clientId, request.handle), 0};
    case RequestKind::Subscribe:
      return {subscribe(clientId, request), 0};
    case RequestKind::Unsubscribe:
      return {unsubscribe(clientId, request.handle), 0};
    case RequestKind::PingAnswer:
      answerPing(clientId, request.ping_sequence);
      return {HA_GS_OK, 0};
    case RequestKind::ActiveVersion:
      return {HA_GS_OK, activeVersion_};
    case RequestKind::Initialize:
      break;
  }
  return {HA_GS_BAD_PARAMETER, 0};
}

// Nothing is stored until the checks have passed, so a client refused for bad parameters can try
// again.
int32_t GroupMachine::initialize(Client &client, const Request &request) {
  if (client.initialized) return HA_GS_EXISTS;
  const ha_gs_responsiveness_t &r = request.responsiveness;
  if (r.gs_responsiveness_type == HA_GS_PING_RESPONSIVENESS &&
      (r.gs_responsiveness_interval == 0 || r.gs_responsiveness_response_time_limit == 0))
    return HA_GS_BAD_PARAMETER;
  if (r.gs_responsiveness_type != HA_GS_PING_RESPONSIVENESS && r.gs_responsiveness_type != HA_GS_NO_RESPONSIVENESS)
    return HA_GS_BAD_PARAMETER;
  client.initialized = true;
  client.deactivatePath = request.deactivate_path;
  client.responsiveness = r;
  // The first ping comes one full interval after initialization: with an interval of 10 at 3 s, it
  // is due at 13 s.
  if (r.gs_responsiveness_type == HA_GS_PING_RESPONSIVENESS)
    client.nextPing = now_ + std::chrono::seconds(r.gs_responsiveness_interval);
  return HA_GS_OK;
}

// A live handle is in one of three places: among the members, the held joins or the joiners of a
// running join. During a partition, the copies on other sides hold the client's members as failed,
// so the match is on its own side.
std::optional<GroupKey> GroupMachine::keyOf(ClientId client, uint32_t handle) const {
  for (const auto &[key, group] : groups_) {
    bool joining = group.running && group.running->type == HA_GS_JOIN &&
                   findHandle(group.running->changing, client, handle) != nullptr;
    if (joining || findHandle(group.members, client, handle) || findHandle(group.heldJoins, client, handle))
      return key;
  }
  return std::nullopt;
}

// The pointer holds until the group is erased or groups_ is rebuilt, which a protocol step,
// partition() or heal() can do.
Group *GroupMachine::groupOf(ClientId client, uint32_t handle, GroupKey *key) {
  std::optional<GroupKey> found = keyOf(client, handle);
  if (!found) return nullptr;
  if (key) *key = *found;
  return &groups_.at(*found);
}

// Subscriptions and providers share one range of handles per client, so a handle used for one
// cannot be used for the other.
bool GroupMachine::handleInUse(ClientId client, uint32_t handle) const {
  for (const Subscription &s : subscriptions_)
    if (s.client == client && s.handle == handle) return true;
  return keyOf(client, handle).has_value();
}

// Pending joins count as well: one subscription, two memberships and one held join make 4. Failed
// members do not count, so a membership copied to several sides by a partition is counted once.
size_t GroupMachine::handlesHeld(ClientId client) const {
  auto ofClient = [client](const Member &m) { return m.client == client && !m.failed; };
  size_t count = static_cast<size_t>(std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                                   [client](const Subscription &s) { return s.client == client; }));
  for (const auto &[key, group] : groups_) {
    count += static_cast<size_t>(std::count_if(group.members.begin(), group.members.end(), ofClient));
    count += static_cast<size_t>(std::count_if(group.heldJoins.begin(), group.heldJoins.end(), ofClient));
    if (group.running && group.running->type == HA_GS_JOIN)
      count += static_cast<size_t>(std::count_if(group.running->changing.begin(), group.running->changing.end(), ofClient));
  }
  return count;
}

// Success means that the join was accepted, not that it was approved; the client learns the
// outcome from its notifications.
Reply GroupMachine::join(ClientId clientId, const Request &request) {
  if (handleInUse(clientId, request.handle)) return {HA_GS_EXISTS, 0};
  if (handlesHeld(clientId) >= HA_GS_MAX_HANDLES_PER_CLIENT) return {HA_GS_NO_MEMORY, 0};
  // The instance number must fit in 16 bits: 65535 is accepted, 65536 is not.
  if (request.instance > 0xffffu) return {HA_GS_BAD_PARAMETER, 0};
  if (int32_t rc = checkAttributes(request.attributes); rc != HA_GS_OK) return {rc, 0};
  const Client &client = clients_.at(clientId);
  Member joiner{clientId, request.handle, ha_gs_make_provider(client.node, request.instance), false};
  GroupKey key{sideOf(client.node), request.attributes.gs_group_name};
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    // The entry is made after all checks, so a refused join leaves no empty group behind. The
    // first joiner's attributes become those of the group, and its join runs like later ones, with
    // itself as the sole recipient.
    Group &group = groups_[key];
    group.name = key.second;
    group.attributes = request.attributes;
    group.heldJoins.push_back(joiner);
    runHeld(key);
    return {HA_GS_OK, joiner.id};
  }
  Group &group = found->second;
  // Later joiners must give exactly the attributes the group was created with.
  if (!(group.attributes == request.attributes)) return {HA_GS_BAD_GROUP_ATTRIBUTES, 0};
  // The id of a failed member may be used again at once: the new join is held, and runHeld()
  // removes the failed member first.
  bool duplicate = std::any_of(group.members.begin(), group.members.end(),
                               [&](const Member &m) { return m.id == joiner.id && !m.failed; }) ||
                   listsId(group.heldJoins, joiner.id) ||
                   (group.running && group.running->type == HA_GS_JOIN && listsId(group.running->changing, joiner.id));
  if (duplicate) return {HA_GS_DUPLICATE_INSTANCE_NUMBER, 0};
  group.heldJoins.push_back(joiner);
  // Does nothing while a protocol is running; finish() then takes up the held join. As the group
  // may be gone after this call, the reply uses the local joiner.
  runHeld(key);
  return {HA_GS_OK, joiner.id};
}

// All checks come before start(), so a refused proposal changes nothing in the group.
int32_t GroupMachine::propose(ClientId clientId, const Request &request) {
  GroupKey key;
  Group *group = groupOf(clientId, request.handle, &key);
  // A joiner whose join is not yet approved is found by groupOf() but not among the members, so it
  // cannot propose.
  const Member *self = group ? findHandle(group->members, clientId, request.handle) : nullptr;
  if (!self) return HA_GS_NOT_A_MEMBER;
  // Proposals are not queued, unlike joins and failures: the client has to try again after the
  // running protocol.
  if (group->running) return HA_GS_COLLIDE;
  Protocol p;
  p.proposer = self->id;
  p.phases = request.phases;
  p.timeLimit = request.time_limit;
  switch (request.kind) {
    case RequestKind::Leave:
      p.type = HA_GS_LEAVE;
      p.changing.push_back(*self);
      // The leave list must stay parallel to changing, so both get an entry together.
      p.leaveList.push_back({request.leave_code, HA_GS_LEFT_VOLUNTARILY});
      break;
    case RequestKind::SendMessage:
      if (!validMessage(request)) return HA_GS_BAD_PARAMETER;
      p.type = HA_GS_PROVIDER_MESSAGE;
      p.message = request.message;
      break;
    case RequestKind::ChangeState:
      if (!validState(request)) return HA_GS_BAD_PARAMETER;
      p.type = HA_GS_STATE_VALUE_CHANGE;
      p.proposedState = request.state;
      break;
    default: {  // Expel
      const ha_gs_expel_request_t &e = request.expel;
      p.type = HA_GS_EXPEL;
      // An expel brings its own phases and time limit, which replace those taken from the request
      // above.
      p.phases = e.gs_num_phases;
      p.timeLimit = e.gs_time_limit;
      if (e.gs_expel_list.empty()) return HA_GS_BAD_PARAMETER;
      // Each id must name a live member other than the proposer, and appear once. A member that
      // has failed but is still listed counts as unknown.
      for (ha_gs_provider_t id : e.gs_expel_list) {
        auto m = std::find_if(group->members.begin(), group->members.end(),
                              [id](const Member &x) { return x.id == id && !x.failed; });
        if (m == group->members.end()) return HA_GS_UNKNOWN_PROVIDER;
        if (listsId(p.changing, id)) return HA_GS_PROVIDER_APPEARS_TWICE;
        if (id == self->id) return HA_GS_BAD_PARAMETER;
        p.changing.push_back(*m);
        p.leaveList.push_back({0, HA_GS_EXPELLED});
      }
      // With one phase, 0 for no deactivation and 1 are the possible values; a later phase would
      // not be reached.
      if (e.gs_num_phases == HA_GS_ONE_PHASE && e.gs_deactivate_phase > 1) return HA_GS_INVALID_DEACTIVATE_PHASE;
      p.deactivatePhase = e.gs_deactivate_phase;
      p.deactivateFlag = e.gs_deactivate_flag;
    }
  }
  if (!validPhases(p.phases)) return HA_GS_BAD_PARAMETER;
  // A limit of 0 means the group's own limit; if that is 0 too, the phases have no deadline.
  if (p.timeLimit == 0) p.timeLimit = group->attributes.gs_time_limit;
  start(key, std::move(p));
  return HA_GS_OK;
}

// A vote counts for the current phase and can be given once in it. A voter without a ballot, such
// as a member that is leaving, gets HA_GS_VOTE_NOT_EXPECTED.
int32_t GroupMachine::vote(ClientId clientId, const Request &request) {
  GroupKey key;
  Group *group = groupOf(clientId, request.handle, &key);
  if (!group || !group->running) return HA_GS_VOTE_NOT_EXPECTED;
  Protocol &p = *group->running;
  const Member *self = findHandle(group->members, clientId, request.handle);
  // During a join the voter may be one of the joiners, who are not among the members yet.
  if (!self) self = findHandle(p.changing, clientId, request.handle);
  if (!self) return HA_GS_VOTE_NOT_EXPECTED;
  auto ballot = std::find_if(p.ballots.begin(), p.ballots.end(),
                             [self](const Ballot &b) { return b.voter == self->id; });
  if (ballot == p.ballots.end() || ballot->cast) return HA_GS_VOTE_NOT_EXPECTED;
  if (!validVote(request.vote) || !validDefaultVote(request.default_vote)) return HA_GS_BAD_PARAMETER;
  if ((request.has_message && !validMessage(request)) || (request.has_state && !validState(request)))
    return HA_GS_BAD_PARAMETER;
  // Set after all checks, so a malformed vote does not use up the ballot and can be sent again.
  ballot->cast = true;
  ballot->value = request.vote;
  if (request.has_state) ballot->state = request.state;
  if (request.has_message) ballot->message = request.message;
  // The last missing vote ends the phase within this call, which clears the ballots; ballot and p
  // must not be used after it.
  settle(key);
  return HA_GS_OK;
}

// Goodbye is treated as a failure, so it works while another protocol is running, where a
// voluntary leave would collide. A member goes by a failure leave; a joiner is just dropped.
int32_t GroupMachine::goodbye(ClientId clientId, uint32_t handle) {
  GroupKey key;
  Group *group = groupOf(clientId, handle, &key);
  if (!group) return HA_GS_NOT_A_MEMBER;
  const Member *self = findHandle(group->members, clientId, handle);
  if (!self) self = findHandle(group->heldJoins, clientId, handle);
  // The handle was found by groupOf() but is in neither list above, so a join must be running and
  // hold it.
  if (!self) self = findHandle(group->running->changing, clientId, handle);
  failMember(key, self->id, HA_GS_SAID_GOODBYE);
  return HA_GS_OK;
}

// The keys are copied first, because failMembers() can erase the group it works on and so break a
// loop over groups_.
void GroupMachine::failEverywhere(const FailureTest &gone) {
  std::vector<GroupKey> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const GroupKey &key : keys)
    if (groups_.count(key) != 0) failMembers(key, gone);
}

// Answers for the side the node is on, so during a partition two nodes can get different lists for
// the same name. Failed members are included until their failure leave is approved.
ha_gs_membership_t GroupMachine::members(NodeNumber onNode, const std::string &name) const {
  ha_gs_membership_t ids;
  if (name == HA_GS_HOST_MEMBERSHIP_GROUP) return hostMembership(sideOf(onNode));
  auto found = groups_.find({sideOf(onNode), name});
  if (found != groups_.end())
    for (const Member &m : found->second.members) ids.push_back(m.id);
  return ids;
}

// A group that does not exist on the node's side counts as having no protocol running.
bool GroupMachine::protocolRunning(NodeNumber onNode, const std::string &name) const {
  auto found = groups_.find({sideOf(onNode), name});
  return found != groups_.end() && found->second.running.has_value();
}

}  // namespace dorv_gs
