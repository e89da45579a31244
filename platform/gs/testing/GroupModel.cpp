/*
 * Plays out group services in memory: requests are answered with the refusals that apply or with a
 * reply, and the resulting notifications are queued per stream in deliveries_. A group lives in
 * groups_ under its side and name, with at most one protocol run at a time. A run goes from
 * startNext or propose through begin to nextPhase, which opens ballots; votes, failures and
 * deadlines lead to conclude, which approves, rejects or opens another phase. approve and reject
 * end in afterward, which drops an empty group or starts the next queued leave or join. A
 * partition copies the groups to each side, and heal keeps one side's copies.
 */
#include "platform/gs/testing/GroupModel.h"

#include <algorithm>

namespace dorv_gs::checking {

namespace {

bool changesMembership(ha_gs_request_t type) {
  return type == HA_GS_JOIN || type == HA_GS_LEAVE || type == HA_GS_FAILURE_LEAVE || type == HA_GS_EXPEL;
}

bool goodMessage(const Request &r) { return r.has_message && r.message.size() <= HA_GS_MAX_PROVIDER_MESSAGE; }
// Unlike a message, which may have no bytes, a state value must not be empty.
bool goodState(const Request &r) {
  return r.has_state && !r.state.empty() && r.state.size() <= HA_GS_MAX_STATE_VALUE;
}
bool goodPhases(ha_gs_num_phases_t p) { return p == HA_GS_ONE_PHASE || p == HA_GS_N_PHASE; }
// A default vote has to be one of these two; continue is accepted only as a vote that is cast.
bool decidingVote(ha_gs_vote_value_t v) { return v == HA_GS_VOTE_APPROVE || v == HA_GS_VOTE_REJECT; }
bool anyVote(ha_gs_vote_value_t v) { return decidingVote(v) || v == HA_GS_VOTE_CONTINUE; }

// The refusals a join's attributes earn on their own.
std::set<int32_t> attributeFaults(const ha_gs_group_attributes_t &a) {
  std::set<int32_t> faults;
  // The host membership group cannot be joined; it can only be subscribed to.
  if (a.gs_group_name.empty() || a.gs_group_name == HA_GS_HOST_MEMBERSHIP_GROUP) faults.insert(HA_GS_BAD_PARAMETER);
  if (a.gs_group_name.size() > HA_GS_MAX_GROUP_NAME) faults.insert(HA_GS_NAME_TOO_LONG);
  if (!a.gs_source_group_name.empty()) faults.insert(HA_GS_INVALID_SOURCE_GROUP);
  bool merge = a.gs_merge_control == HA_GS_DISSOLVE_MERGE || a.gs_merge_control == HA_GS_NOTIFY_MERGE;
  bool batch = a.gs_batch_control >= HA_GS_NO_BATCHING && a.gs_batch_control <= HA_GS_BATCH_BOTH;
  if (a.gs_sizeof_group_attributes == 0 || !goodPhases(a.gs_num_phases) || !decidingVote(a.gs_group_default_vote) ||
      !merge || !batch)
    faults.insert(HA_GS_BAD_GROUP_ATTRIBUTES);
  return faults;
}

// Host membership lists a node as the provider with instance 0 on it, so node 3 appears as
// ha_gs_make_provider(3, 0).
ha_gs_provider_t hostId(NodeNumber node) { return ha_gs_make_provider(node, 0); }

// How a subscriber that asked for `control` hears of a change: the type of its report, or
// nothing. A full-membership subscriber hears of joins and leaves by the full membership.
std::optional<uint32_t> heardAs(uint32_t control, uint32_t change) {
  // The delta form wins when both were asked for. A join reaches a control of DELTA_JOINS and
  // MEMBERSHIP as a delta, one of MEMBERSHIP alone as the full membership, and one of DELTA_LEAVES
  // alone not at all.
  auto either = [control](uint32_t asked, uint32_t type) -> std::optional<uint32_t> {
    if (control & asked) return type;
    if (control & HA_GS_SUBSCRIBE_MEMBERSHIP) return HA_GS_SUBSCRIPTION_MEMBERSHIP;
    return std::nullopt;
  };
  switch (change) {
    case HA_GS_SUBSCRIPTION_DELTA_JOIN: return either(HA_GS_SUBSCRIBE_DELTA_JOINS, change);
    case HA_GS_SUBSCRIPTION_DELTA_LEAVE: return either(HA_GS_SUBSCRIBE_DELTA_LEAVES, change);
    case HA_GS_SUBSCRIPTION_STATE:
      if (control & HA_GS_SUBSCRIBE_STATE) return change;
      return std::nullopt;
    // Other types, such as the dissolution sent by heal, get through whatever the subscriber asked
    // for.
    default: return change;
  }
}

Expected refused(std::set<int32_t> faults) { return Expected{std::move(faults), {}}; }
Expected answered(uint32_t value = 0) { return Expected{{}, Reply{HA_GS_OK, value}}; }

}  // namespace

// Without a partition every node counts as side 0, which is why groups are then keyed by side 0
// and heal moves the surviving copies there.
int GroupModel::sideOf(NodeNumber node) const {
  if (!partitioned_) return 0;
  auto found = sides_.find(node);
  return found == sides_.end() ? 0 : found->second;
}

ha_gs_membership_t GroupModel::hostView(int side) const {
  ha_gs_membership_t ids;
  // The list follows the order in which nodes came up, not their numbers; a node that goes down
  // and returns moves to the end.
  for (NodeNumber node : up_)
    if (sideOf(node) == side) ids.push_back(hostId(node));
  return ids;
}

ha_gs_membership_t GroupModel::view(int side, const std::string &group) const {
  if (group == HA_GS_HOST_MEMBERSHIP_GROUP) return hostView(side);
  ha_gs_membership_t ids;
  auto found = groups_.find({side, group});
  // Members marked failed are still listed here until an approved leave takes them out.
  if (found != groups_.end())
    for (const Entry &e : found->second.view) ids.push_back(e.who.id);
  return ids;
}

// ---- nodes and processes --------------------------------------------------------------------

void GroupModel::nodeUp(NodeNumber node) {
  // Recorded even if the node is already up, and kept when it goes down, because partition demands
  // a place for each node ever seen.
  seen_.insert(node);
  if (std::find(up_.begin(), up_.end(), node) != up_.end()) return;
  up_.push_back(node);
  // A node first seen during a partition lands on side 0; one that was placed before returns to
  // its own side.
  if (partitioned_ && sides_.count(node) == 0) sides_[node] = 0;
  const int side = sideOf(node);
  for (const Subscriber &s : subscribers_)
    if (s.group == HA_GS_HOST_MEMBERSHIP_GROUP && sideOf(nodeOf(s.stream.first)) == side)
      report(s, HA_GS_SUBSCRIPTION_DELTA_JOIN, {hostId(node)}, hostView(side), std::nullopt);
}

void GroupModel::nodeDown(NodeNumber node) {
  auto at = std::find(up_.begin(), up_.end(), node);
  if (at == up_.end()) return;
  const int side = sideOf(node);
  // Removed before the reports at the end, so that hostView no longer lists the node.
  up_.erase(at);
  std::set<ClientId> dead;
  for (const auto &[id, p] : clients_)
    if (p.node == node) dead.insert(id);
  // The node's subscriptions and processes go before its members fail, so the leaves that follow
  // are not reported to subscribers that died with it.
  std::erase_if(subscribers_, [&](const Subscriber &s) { return dead.count(s.stream.first) != 0; });
  for (ClientId id : dead) clients_.erase(id);
  failAll([&](const Who &w) -> std::optional<ha_gs_leave_reason_t> {
    if (dead.count(w.client) != 0) return HA_GS_NODE_DIED;
    return std::nullopt;
  });
  for (const Subscriber &s : subscribers_)
    if (s.group == HA_GS_HOST_MEMBERSHIP_GROUP && sideOf(nodeOf(s.stream.first)) == side)
      report(s, HA_GS_SUBSCRIPTION_DELTA_LEAVE, {hostId(node)}, hostView(side), std::nullopt);
}

bool GroupModel::connect(ClientId client, NodeNumber node) {
  // The node must be up already and the client number unused; connecting does not bring a node up
  // here.
  if (std::find(up_.begin(), up_.end(), node) == up_.end() || clients_.count(client) != 0) return false;
  clients_[client].node = node;
  return true;
}

void GroupModel::disconnect(ClientId client) {
  if (clients_.erase(client) == 0) return;
  // Its subscriptions go first, so the failure leaves started below are not reported to the
  // process that is gone.
  std::erase_if(subscribers_, [&](const Subscriber &s) { return s.stream.first == client; });
  failAll([&](const Who &w) -> std::optional<ha_gs_leave_reason_t> {
    if (w.client == client) return HA_GS_PROCESS_DIED;
    return std::nullopt;
  });
}

std::vector<ClientId> GroupModel::clients() const {
  std::vector<ClientId> ids;
  for (const auto &entry : clients_) ids.push_back(entry.first);
  return ids;
}

// ---- requests --------------------------------------------------------------------------------

Expected GroupModel::request(ClientId client, const Request &r) {
  auto found = clients_.find(client);
  if (found == clients_.end()) return refused({HA_GS_NOT_OK});
  Process &p = found->second;
  // Handled ahead of the NO_INIT check, as it is the one request a new process may make.
  if (r.kind == RequestKind::Initialize) {
    if (p.initialized) return refused({HA_GS_EXISTS});
    const ha_gs_responsiveness_t &ping = r.responsiveness;
    bool pinged = ping.gs_responsiveness_type == HA_GS_PING_RESPONSIVENESS;
    // Pinging needs both an interval and a response limit above zero; without pinging, only the
    // explicit no-responsiveness type passes.
    if ((pinged && (ping.gs_responsiveness_interval == 0 || ping.gs_responsiveness_response_time_limit == 0)) ||
        (!pinged && ping.gs_responsiveness_type != HA_GS_NO_RESPONSIVENESS))
      return refused({HA_GS_BAD_PARAMETER});
    p.initialized = true;
    p.deactivatePath = r.deactivate_path;
    return answered();
  }
  if (!p.initialized) return refused({HA_GS_NO_INIT});
  switch (r.kind) {
    case RequestKind::Join:
      return join(client, r);
    case RequestKind::Leave:
    case RequestKind::Expel:
    case RequestKind::SendMessage:
    case RequestKind::ChangeState:
      return propose(client, r);
    case RequestKind::Vote:
      return vote(client, r);
    case RequestKind::Goodbye:
      return goodbye(client, r.handle);
    case RequestKind::Subscribe:
      return subscribe(client, r);
    case RequestKind::Unsubscribe: {
      size_t gone = std::erase_if(subscribers_, [&](const Subscriber &s) { return s.stream == Stream{client, r.handle}; });
      return gone != 0 ? answered() : refused({HA_GS_BAD_MEMBER_TOKEN});
    }
    case RequestKind::PingAnswer:
      // An answer to a ping changes no state in the model.
      return answered();
    case RequestKind::ActiveVersion:
      return answered(activeVersion_);
    case RequestKind::Initialize:
      break;
  }
  return refused({HA_GS_BAD_PARAMETER});
}

// Only live members count: a waiting or joining provider has no key yet, and a failed one has lost
// it, so both get NOT_A_MEMBER from propose.
std::optional<GroupModel::Key> GroupModel::memberKey(ClientId client, uint32_t handle) const {
  for (const auto &[key, g] : groups_)
    for (const Entry &e : g.view)
      if (!e.failed && e.who.client == client && e.who.handle == handle) return key;
  return std::nullopt;
}

// A handle can be held by a subscription, a live member, a waiting joiner or a joiner in the
// current run. The run is searched for joins only, because the members that other protocols change
// are in the view already. A failed member no longer holds its handle.
bool GroupModel::handleTaken(ClientId client, uint32_t handle) const {
  auto same = [&](const Who &w) { return w.client == client && w.handle == handle; };
  for (const Subscriber &s : subscribers_)
    if (s.stream == Stream{client, handle}) return true;
  for (const auto &[key, g] : groups_) {
    for (const Entry &e : g.view)
      if (!e.failed && same(e.who)) return true;
    if (std::any_of(g.waiting.begin(), g.waiting.end(), same)) return true;
    if (g.run && g.run->type == HA_GS_JOIN && std::any_of(g.run->changing.begin(), g.run->changing.end(), same))
      return true;
  }
  return false;
}

// Counts the same four places as handleTaken. Without the test for a join, a member that is
// leaving would count twice, once in the view and once in the run.
size_t GroupModel::handlesOf(ClientId client) const {
  size_t count = 0;
  for (const Subscriber &s : subscribers_) count += s.stream.first == client;
  for (const auto &[key, g] : groups_) {
    for (const Entry &e : g.view) count += !e.failed && e.who.client == client;
    for (const Who &w : g.waiting) count += w.client == client;
    if (g.run && g.run->type == HA_GS_JOIN)
      for (const Who &w : g.run->changing) count += w.client == client;
  }
  return count;
}

Expected GroupModel::join(ClientId client, const Request &r) {
  // Faults are gathered rather than returned at the first one, so a join with too long a name and
  // a taken handle yields both NAME_TOO_LONG and EXISTS.
  std::set<int32_t> faults = attributeFaults(r.attributes);
  if (handleTaken(client, r.handle)) faults.insert(HA_GS_EXISTS);
  if (handlesOf(client) >= HA_GS_MAX_HANDLES_PER_CLIENT) faults.insert(HA_GS_NO_MEMORY);
  if (r.instance > 0xffffu) faults.insert(HA_GS_BAD_PARAMETER);
  const NodeNumber node = nodeOf(client);
  const Who joiner{client, r.handle, ha_gs_make_provider(node, r.instance)};
  const Key key{sideOf(node), r.attributes.gs_group_name};
  auto group = groups_.find(key);
  if (group != groups_.end()) {
    const Copy &g = group->second;
    // Later joiners must bring the same attributes as the join that created this copy of the
    // group.
    if (!(g.attributes == r.attributes)) faults.insert(HA_GS_BAD_GROUP_ATTRIBUTES);
    auto sameId = [&](const Who &w) { return w.id == joiner.id; };
    // An id is taken by a live member, a waiting joiner or one in the current run. A failed holder
    // does not block it: startNext runs queued leaves before joins, so the old entry is out of the
    // view before the new one enters.
    bool twice = std::any_of(g.view.begin(), g.view.end(), [&](const Entry &e) { return !e.failed && sameId(e.who); }) ||
                 std::any_of(g.waiting.begin(), g.waiting.end(), sameId) ||
                 (g.run && g.run->type == HA_GS_JOIN && std::any_of(g.run->changing.begin(), g.run->changing.end(), sameId));
    if (twice) faults.insert(HA_GS_DUPLICATE_INSTANCE_NUMBER);
  }
  if (!faults.empty()) return refused(faults);
  // The group is created only once nothing is refused, so a refused join leaves no empty group
  // behind.
  if (group == groups_.end()) groups_[key].attributes = r.attributes;
  groups_.at(key).waiting.push_back(joiner);
  // Does nothing while a run is active; the joiner then waits until afterward starts the next one.
  // In an idle one-phase group the join is approved before this call returns.
  startNext(key);
  return answered(joiner.id);
}

Expected GroupModel::propose(ClientId client, const Request &r) {
  std::set<int32_t> faults;
  std::optional<Key> key = memberKey(client, r.handle);
  const Copy *g = key ? &groups_.at(*key) : nullptr;
  if (!g) faults.insert(HA_GS_NOT_A_MEMBER);
  if (g && g->run) faults.insert(HA_GS_COLLIDE);
  // Stays null when the client is not a member. The code below then goes on collecting faults,
  // which is why it tests self and g each time.
  const Who *self = nullptr;
  if (g)
    for (const Entry &e : g->view)
      if (!e.failed && e.who.client == client && e.who.handle == r.handle) self = &e.who;

  Run run;
  run.proposer = self ? self->id : 0;
  run.phases = r.phases;
  run.limit = r.time_limit;
  switch (r.kind) {
    case RequestKind::Leave:
      run.type = HA_GS_LEAVE;
      if (self) run.changing.push_back(*self);
      run.leaves.push_back({r.leave_code, HA_GS_LEFT_VOLUNTARILY});
      break;
    case RequestKind::SendMessage:
      run.type = HA_GS_PROVIDER_MESSAGE;
      if (!goodMessage(r)) faults.insert(HA_GS_BAD_PARAMETER);
      run.message = r.message;
      break;
    case RequestKind::ChangeState:
      run.type = HA_GS_STATE_VALUE_CHANGE;
      if (!goodState(r)) faults.insert(HA_GS_BAD_PARAMETER);
      run.proposed = r.state;
      break;
    default: {
      const ha_gs_expel_request_t &e = r.expel;
      run.type = HA_GS_EXPEL;
      // An expel brings its own phase count and time limit, which replace the ones copied from the
      // request above.
      run.phases = e.gs_num_phases;
      run.limit = e.gs_time_limit;
      run.deactivateAt = e.gs_deactivate_phase;
      run.flag = e.gs_deactivate_flag;
      if (e.gs_expel_list.empty()) faults.insert(HA_GS_BAD_PARAMETER);
      // A one-phase expel has just phase 1, so a deactivate phase of 2 is refused, while 1 passes
      // and 0 matches no phase and deactivates nobody.
      if (e.gs_num_phases == HA_GS_ONE_PHASE && e.gs_deactivate_phase > 1) faults.insert(HA_GS_INVALID_DEACTIVATE_PHASE);
      for (size_t i = 0; i < e.gs_expel_list.size(); ++i) {
        ha_gs_provider_t id = e.gs_expel_list[i];
        // Looks for the id among the entries before position i: in the list 7, 9, 7 the third
        // entry finds the first.
        if (std::find(e.gs_expel_list.begin(), e.gs_expel_list.begin() + static_cast<long>(i), id) !=
            e.gs_expel_list.begin() + static_cast<long>(i))
          faults.insert(HA_GS_PROVIDER_APPEARS_TWICE);
        if (self && id == self->id) faults.insert(HA_GS_BAD_PARAMETER);
        const Entry *named = nullptr;
        if (g)
          for (const Entry &x : g->view)
            if (!x.failed && x.who.id == id) named = &x;
        // Reported only if the group is known; otherwise NOT_A_MEMBER covers the request.
        if (g && !named) faults.insert(HA_GS_UNKNOWN_PROVIDER);
        // Each target is taken once, which keeps run.changing and run.leaves in step, entry by
        // entry.
        if (named && (!self || id != self->id) && std::none_of(run.changing.begin(), run.changing.end(),
                                                               [id](const Who &w) { return w.id == id; })) {
          run.changing.push_back(named->who);
          run.leaves.push_back({0, HA_GS_EXPELLED});
        }
      }
    }
  }
  if (!goodPhases(run.phases)) faults.insert(HA_GS_BAD_PARAMETER);
  if (!faults.empty()) return refused(faults);
  // A limit of 0 takes the group's limit; if that is 0 too, the phases have no deadline. g cannot
  // be null here, because a missing group has already been refused.
  if (run.limit == 0) run.limit = g->attributes.gs_time_limit;
  begin(*key, std::move(run));
  return answered();
}

Expected GroupModel::vote(ClientId client, const Request &r) {
  std::set<int32_t> faults;
  if (!anyVote(r.vote) || !decidingVote(r.default_vote)) faults.insert(HA_GS_BAD_PARAMETER);
  if ((r.has_message && !goodMessage(r)) || (r.has_state && !goodState(r))) faults.insert(HA_GS_BAD_PARAMETER);
  std::optional<Key> key;
  // Ballots name voters by provider id, so the client and handle are first turned into an id
  // through recipients. A voter that has already voted in this phase, or was spared a ballot,
  // finds none open and gets VOTE_NOT_EXPECTED.
  Ballot *ballot = nullptr;
  for (auto &[k, g] : groups_) {
    if (!g.run) continue;
    ha_gs_provider_t id = 0;
    for (const Who &w : recipients(g))
      if (w.client == client && w.handle == r.handle) id = w.id;
    for (Ballot &b : g.run->ballots)
      if (id != 0 && b.voter == id && !b.vote) {
        ballot = &b;
        key = k;
      }
  }
  if (!ballot) faults.insert(HA_GS_VOTE_NOT_EXPECTED);
  if (!faults.empty()) return refused(faults);
  // Nothing is written until all checks have passed, so a refused vote leaves the ballot open for
  // another try.
  ballot->vote = r.vote;
  if (r.has_message) ballot->message = r.message;
  if (r.has_state) ballot->state = r.state;
  const std::vector<Ballot> &all = groups_.at(*key).run->ballots;
  // The last missing vote settles the phase at once, before the voter gets its answer.
  if (std::all_of(all.begin(), all.end(), [](const Ballot &b) { return b.vote.has_value(); })) conclude(*key, false);
  return answered();
}

Expected GroupModel::goodbye(ClientId client, uint32_t handle) {
  auto same = [&](const Who &w) { return w.client == client && w.handle == handle; };
  for (const auto &[key, g] : groups_) {
    bool held = std::any_of(g.view.begin(), g.view.end(), [&](const Entry &e) { return !e.failed && same(e.who); }) ||
                std::any_of(g.waiting.begin(), g.waiting.end(), same) ||
                (g.run && g.run->type == HA_GS_JOIN && std::any_of(g.run->changing.begin(), g.run->changing.end(), same));
    if (!held) continue;
    // A copy is needed because fail can erase the group, and with it the map entry that key refers
    // to. For the same reason the loop ends right after the call.
    Key k = key;
    // Saying goodbye is handled as a failure with its own reason: a member leaves by a failure
    // leave, and a provider still waiting or joining is simply dropped.
    fail(k, [&](const Who &w) -> std::optional<ha_gs_leave_reason_t> {
      if (same(w)) return HA_GS_SAID_GOODBYE;
      return std::nullopt;
    });
    return answered();
  }
  return refused({HA_GS_NOT_A_MEMBER});
}

Expected GroupModel::subscribe(ClientId client, const Request &r) {
  std::set<int32_t> faults;
  const std::string &name = r.attributes.gs_group_name;
  if (handleTaken(client, r.handle)) faults.insert(HA_GS_EXISTS);
  if (handlesOf(client) >= HA_GS_MAX_HANDLES_PER_CLIENT) faults.insert(HA_GS_NO_MEMORY);
  // At least one kind of report must be asked for, and no bit outside SUBSCRIBE_ALL may be set.
  if (name.empty() || r.subscription_control == 0 || (r.subscription_control & ~HA_GS_SUBSCRIBE_ALL) != 0)
    faults.insert(HA_GS_BAD_PARAMETER);
  if (name.size() > HA_GS_MAX_GROUP_NAME) faults.insert(HA_GS_NAME_TOO_LONG);
  const Key key{sideOf(nodeOf(client)), name};
  // The group has to exist on the subscriber's own side; the host membership group needs no such
  // check.
  if (name != HA_GS_HOST_MEMBERSHIP_GROUP && !exists(key.first, name)) faults.insert(HA_GS_UNKNOWN_GROUP);
  if (!faults.empty()) return refused(faults);
  subscribers_.push_back({{client, r.handle}, name, r.subscription_control});
  // A new subscriber starts from the full membership, so later deltas have a base to apply to.
  reportFull(subscribers_.back(), key);
  return answered();
}

// ---- protocols -------------------------------------------------------------------------------

std::vector<GroupModel::Who> GroupModel::recipients(const Copy &g) const {
  // Live members in view order, then the joiners of the current run. Ballots are made in this
  // order, so it also decides whose message or state conclude picks.
  std::vector<Who> to;
  for (const Entry &e : g.view)
    if (!e.failed) to.push_back(e.who);
  if (g.run && g.run->type == HA_GS_JOIN) to.insert(to.end(), g.run->changing.begin(), g.run->changing.end());
  return to;
}

void GroupModel::startNext(const Key &key) {
  Copy &g = groups_.at(key);
  if (g.run) return;
  Run run;
  run.phases = g.attributes.gs_num_phases;
  run.limit = g.attributes.gs_time_limit;
  const ha_gs_batch_control_t batch = g.attributes.gs_batch_control;
  // Queued failure leaves go before joins, so newcomers never enter a group that still has failed
  // members waiting to be removed.
  if (!g.leaving.empty()) {
    run.type = HA_GS_FAILURE_LEAVE;
    // Without batching one entry is taken per run: of three waiting joiners the first goes now,
    // and the other two follow through afterward.
    size_t n = (batch & HA_GS_BATCH_LEAVES) ? g.leaving.size() : 1;
    for (size_t i = 0; i < n; ++i) {
      auto [id, reason] = g.leaving[i];
      // The queue holds only ids, so the member's client and handle come from the view, where
      // failed members remain for this.
      for (const Entry &e : g.view)
        if (e.who.id == id) run.changing.push_back(e.who);
      run.leaves.push_back({0, static_cast<uint32_t>(reason)});
    }
    g.leaving.erase(g.leaving.begin(), g.leaving.begin() + static_cast<long>(n));
  } else if (!g.waiting.empty()) {
    run.type = HA_GS_JOIN;
    size_t n = (batch & HA_GS_BATCH_JOINS) ? g.waiting.size() : 1;
    run.changing.assign(g.waiting.begin(), g.waiting.begin() + static_cast<long>(n));
    g.waiting.erase(g.waiting.begin(), g.waiting.begin() + static_cast<long>(n));
  } else {
    return;
  }
  begin(key, std::move(run));
}

void GroupModel::begin(const Key &key, Run run) {
  Copy &g = groups_.at(key);
  g.run = std::move(run);
  if (g.run->phases == HA_GS_ONE_PHASE) {
    // One phase means no voting: the change is approved as soon as it is proposed.
    g.run->phase = 1;
    approve(key, 0);
  } else {
    nextPhase(key);
  }
}

void GroupModel::nextPhase(const Key &key) {
  Copy &g = groups_.at(key);
  Run &run = *g.run;
  ++run.phase;
  // Votes count for one phase only; each voter has to vote again in the next.
  run.ballots.clear();
  auto changing = [&](ha_gs_provider_t id) {
    return std::any_of(run.changing.begin(), run.changing.end(), [id](const Who &w) { return w.id == id; });
  };
  for (const Who &w : recipients(g)) {
    // A member that asked to leave and members about to be expelled get no ballot, but they are
    // still notified through recipients. The proposer of an expel does vote.
    bool spared = (run.type == HA_GS_LEAVE && w.id == run.proposer) ||
                  ((run.type == HA_GS_FAILURE_LEAVE || run.type == HA_GS_EXPEL) && changing(w.id));
    if (!spared) run.ballots.push_back(Ballot{w.id, std::nullopt, std::nullopt, std::nullopt});
  }
  // Each phase gets the full limit afresh: with a limit of 30 and a phase opened at second 10, it
  // falls due at second 40.
  run.deadline.reset();
  if (run.limit != 0) run.deadline = now_ + std::chrono::seconds(run.limit);
  tell(g, recipients(g), HA_GS_N_PHASE_NOTIFICATION, 0, 0);
  // The message goes out once, with the phase that follows the proposal or the votes that carried
  // it; votes in this phase may set a new one.
  run.message.reset();
  if (run.deactivateAt == run.phase) deactivate(run);
  // With nobody to vote there is nothing to wait for. When the only member leaves, its ballot is
  // spared and the leave is approved at once.
  if (run.ballots.empty()) conclude(key, false);
}

void GroupModel::conclude(const Key &key, bool timedOut) {
  Copy &g = groups_.at(key);
  Run &run = *g.run;
  ha_gs_membership_t late;
  for (const Ballot &b : run.ballots)
    if (!b.vote) late.push_back(b.voter);
  // Open ballots keep the phase going until its deadline has passed.
  if (!late.empty() && !timedOut) return;
  const ha_gs_vote_value_t fallback = g.attributes.gs_group_default_vote;
  bool castReject = false;
  // A reject that was cast is kept apart from one that the default supplies, because the two give
  // different summary codes.
  for (const Ballot &b : run.ballots) castReject = castReject || b.vote == HA_GS_VOTE_REJECT;
  // The announcement naming the late voters is queued ahead of the outcome they caused.
  if (!late.empty()) announce(recipients(g), HA_GS_TIME_LIMIT_EXCEEDED, late);
  bool defaultReject = !late.empty() && fallback == HA_GS_VOTE_REJECT;

  std::optional<Bytes> message, state;
  bool anyReject = castReject || defaultReject, allApprove = true;
  // A missing vote counts as the group's default. The first ballot with a message and the first
  // with a state supply them, in ballot order and not in order of arrival.
  for (const Ballot &b : run.ballots) {
    ha_gs_vote_value_t v = b.vote.value_or(fallback);
    allApprove = allApprove && v == HA_GS_VOTE_APPROVE;
    if (!message && b.message) message = b.message;
    if (!state && b.state) state = b.state;
  }
  run.message = message;
  // A proposed state from the request or an earlier phase stands unless a voter brings a new one,
  // whereas the message is replaced even by none.
  if (state) run.proposed = state;

  // A failure leave cannot be turned down, since the members are already gone. Rejects only show
  // in the summary code, and one continue that was cast is enough for another phase.
  if (run.type == HA_GS_FAILURE_LEAVE) {
    bool continued = std::any_of(run.ballots.begin(), run.ballots.end(),
                                 [](const Ballot &b) { return b.vote == HA_GS_VOTE_CONTINUE; });
    if (continued) {
      nextPhase(key);
    } else {
      approve(key, (castReject ? HA_GS_EXPLICIT_REJECT : 0u) | (defaultReject ? HA_GS_TIME_LIMIT_EXCEEDED : 0u));
    }
    return;
  }
  // Any reject outweighs the rest: approve, continue and reject end in a rejection, while approve
  // and continue lead to another phase. One approve and one late voter under a default of approve
  // end in approval.
  if (anyReject)
    reject(key, castReject ? HA_GS_EXPLICIT_REJECT : HA_GS_TIME_LIMIT_EXCEEDED);
  else if (allApprove)
    approve(key, 0);
  else
    nextPhase(key);
}

void GroupModel::approve(const Key &key, uint32_t summary) {
  Copy &g = groups_.at(key);
  Run &run = *g.run;
  // Taken before the view changes, so that leaving members are told too. After the change, joiners
  // would be listed twice, once in the view and once in the run.
  const std::vector<Who> to = recipients(g);
  uint32_t updated = 0;
  if (run.proposed) {
    g.state = run.proposed;
    updated |= HA_GS_UPDATED_STATE_VALUE;
  }
  ha_gs_membership_t changed;
  for (const Who &w : run.changing) changed.push_back(w.id);
  auto isChanging = [&](ha_gs_provider_t id) { return std::find(changed.begin(), changed.end(), id) != changed.end(); };
  if (run.type == HA_GS_JOIN) {
    for (const Who &w : run.changing) g.view.push_back(Entry{w, false});
  } else if (changesMembership(run.type)) {
    std::erase_if(g.view, [&](const Entry &e) { return isChanging(e.who.id); });
  }
  if (changesMembership(run.type)) updated |= HA_GS_UPDATED_MEMBERSHIP;
  // Must come after the view and state are updated, which it reports as current, and before the
  // run is reset, which it reads.
  tell(g, to, HA_GS_APPROVED_NOTIFICATION, summary, updated);
  if (run.phases == HA_GS_ONE_PHASE && run.deactivateAt == 1) deactivate(run);
  // run refers into g.run and is gone after the reset below, so the type is saved for the reports.
  const ha_gs_request_t type = run.type;
  g.run.reset();
  // A member can fail while a run that removes it is still open. If it was expelled meanwhile, its
  // queued failure leave has no one left to remove and is dropped.
  std::erase_if(g.leaving, [&](const auto &l) {
    return std::none_of(g.view.begin(), g.view.end(), [&](const Entry &e) { return e.who.id == l.first; });
  });
  if (g.view.empty()) g.state.reset();  // the group's state value ends with its last member
  if (type == HA_GS_JOIN) reportChange(key, HA_GS_SUBSCRIPTION_DELTA_JOIN, changed);
  if (changesMembership(type) && type != HA_GS_JOIN) reportChange(key, HA_GS_SUBSCRIPTION_DELTA_LEAVE, changed);
  // Skipped when the change also emptied the group, because the state has then been cleared.
  if ((updated & HA_GS_UPDATED_STATE_VALUE) && g.state) reportChange(key, HA_GS_SUBSCRIPTION_STATE, {});
  afterward(key);
}

// Membership and state stay as they were. Rejected joiners exist only in the run, so resetting it
// frees their handles.
void GroupModel::reject(const Key &key, uint32_t summary) {
  Copy &g = groups_.at(key);
  tell(g, recipients(g), HA_GS_REJECTED_NOTIFICATION, summary, 0);
  g.run.reset();
  afterward(key);
}

// An empty group disappears, and a later join may create the name again with other attributes. For
// one-phase groups this and startNext call each other until the queues are drained.
void GroupModel::afterward(const Key &key) {
  Copy &g = groups_.at(key);
  if (g.view.empty() && g.waiting.empty()) {
    groups_.erase(key);
    return;
  }
  startNext(key);
}

// failing gives the reason for a provider that is lost, or nothing for one that stays. Waiting and
// joining providers vanish without a protocol, while members are marked failed and queued for a
// failure leave, which runs once the current protocol has ended.
void GroupModel::fail(const Key &key, const Failing &failing) {
  Copy &g = groups_.at(key);
  bool any = false, proposerGone = false;
  any = std::erase_if(g.waiting, [&](const Who &w) { return failing(w).has_value(); }) != 0;
  if (g.run && g.run->type == HA_GS_JOIN)
    any = std::erase_if(g.run->changing, [&](const Who &w) { return failing(w).has_value(); }) != 0 || any;
  for (Entry &e : g.view) {
    if (e.failed) continue;
    std::optional<ha_gs_leave_reason_t> reason = failing(e.who);
    if (!reason) continue;
    e.failed = true;
    any = true;
    g.leaving.emplace_back(e.who.id, *reason);
    proposerGone = proposerGone || (g.run && g.run->proposer == e.who.id);
  }
  if (!any) return;
  if (!g.run) {
    startNext(key);
    return;
  }
  const std::vector<Who> still = recipients(g);
  // Votes of lost providers are withdrawn even if already cast, so a member that voted reject and
  // then died no longer stops the run.
  std::erase_if(g.run->ballots, [&](const Ballot &b) {
    return std::none_of(still.begin(), still.end(), [&](const Who &w) { return w.id == b.voter; });
  });
  // A run that lost its proposer, or a join that lost all its joiners, is rejected; the queued
  // failure leaves then start through afterward.
  if (proposerGone || (g.run->type == HA_GS_JOIN && g.run->changing.empty())) {
    reject(key, HA_GS_PROPOSER_LEFT);
    return;
  }
  // The lost providers may have been the only ones still to vote, in which case no further vote
  // would come to settle the phase.
  if (std::all_of(g.run->ballots.begin(), g.run->ballots.end(), [](const Ballot &b) { return b.vote.has_value(); }))
    conclude(key, false);
}

void GroupModel::failAll(const Failing &failing) {
  // The keys are copied first because fail can erase groups while the loop runs.
  std::vector<Key> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const Key &key : keys)
    if (groups_.count(key) != 0) fail(key, failing);
}

void GroupModel::tell(const Copy &g, const std::vector<Who> &to, ha_gs_notification_type_t type, uint32_t summary,
                      uint32_t updated) {
  const Run &run = *g.run;
  ha_gs_notification_t n;
  n.gs_notification_type = type;
  n.gs_request_type = run.type;
  n.gs_summary_code = summary;
  n.gs_phase_number = run.phase;
  n.gs_num_phases = run.phases;
  n.gs_time_limit = run.limit;
  n.gs_proposer = run.proposer;
  n.gs_whats_changed = HA_GS_CURRENT_MEMBERSHIP | updated;
  // Failed members are included, so this list can be longer than the list of recipients.
  for (const Entry &e : g.view) n.gs_current_membership.push_back(e.who.id);
  if (changesMembership(run.type)) {
    n.gs_whats_changed |= HA_GS_PROPOSED_MEMBERSHIP;
    for (const Who &w : run.changing) n.gs_changing_members.push_back(w.id);
    n.gs_leave_list = run.leaves;
  }
  if (g.state) {
    n.gs_whats_changed |= HA_GS_CURRENT_STATE_VALUE;
    n.gs_current_state = *g.state;
  }
  if (run.proposed) {
    n.gs_whats_changed |= HA_GS_PROPOSED_STATE_VALUE;
    n.gs_proposed_state = *run.proposed;
  }
  if (run.message) {
    n.gs_whats_changed |= HA_GS_UPDATED_PROVIDER_MESSAGE;
    n.gs_message = *run.message;
  }
  for (const Who &w : to) {
    ha_gs_notification_t copy = n;
    copy.gs_handle = w.handle;
    bool joiner = run.type == HA_GS_JOIN && std::any_of(run.changing.begin(), run.changing.end(),
                                                         [&](const Who &j) { return j.id == w.id; });
    // A joiner sees itself as the proposer. In a batch of two joiners each gets its own id, while
    // the members get the one stored in the run.
    if (joiner) copy.gs_proposer = w.id;
    deliveries_[{w.client, w.handle}].push_back(std::move(copy));
  }
}

void GroupModel::announce(const std::vector<Who> &to, uint32_t summary, const ha_gs_membership_t &listed) {
  for (const Who &w : to) {
    ha_gs_notification_t n;
    n.gs_notification_type = HA_GS_ANNOUNCEMENT_NOTIFICATION;
    n.gs_summary_code = summary;
    n.gs_listed = listed;
    n.gs_handle = w.handle;
    deliveries_[{w.client, w.handle}].push_back(std::move(n));
  }
}

void GroupModel::deactivate(const Run &run) {
  for (const Who &w : run.changing) {
    // Only a process that is still connected and gave a path when it initialized can be
    // deactivated; others are passed over.
    auto p = clients_.find(w.client);
    if (p != clients_.end() && !p->second.deactivatePath.empty())
      deactivations_.push_back({p->second.node, w.client, p->second.deactivatePath, run.flag});
  }
}

// Goes from deadline to deadline instead of jumping to now, so that a phase opened by a timeout
// counts from that moment. With a limit of 10 seconds, a move to second 25 settles a phase due at
// 10 and also one opened then, due at 20.
void GroupModel::advanceTime(Millis now) {
  for (;;) {
    std::optional<Millis> due;
    for (const auto &[key, g] : groups_)
      if (g.run && g.run->deadline && (!due || *g.run->deadline < *due)) due = g.run->deadline;
    if (!due || *due > now) break;
    // The clock stands at the deadline while phases conclude, and it never runs backwards even if
    // now is earlier than before.
    now_ = std::max(now_, *due);
    std::vector<Key> keys;
    for (const auto &[key, g] : groups_)
      if (g.run && g.run->deadline == due) keys.push_back(key);
    for (const Key &key : keys) {
      auto g = groups_.find(key);
      if (g != groups_.end() && g->second.run && g->second.run->deadline == due) conclude(key, true);
    }
  }
  now_ = std::max(now_, now);
}

// ---- subscriptions ---------------------------------------------------------------------------

void GroupModel::report(const Subscriber &s, uint32_t type, const ha_gs_membership_t &changing,
                        const ha_gs_membership_t &current, const std::optional<Bytes> &state) {
  std::optional<uint32_t> heard = heardAs(s.control, type);
  // Ends here when the subscriber did not ask for this change, or when a state report has no state
  // to carry.
  if (!heard || (*heard == HA_GS_SUBSCRIPTION_STATE && !state)) return;
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_SUBSCRIPTION_NOTIFICATION;
  n.gs_request_type = HA_GS_SUBSCRIPTION;
  n.gs_handle = s.stream.second;
  n.gs_subscription_type = *heard;
  if (*heard != HA_GS_SUBSCRIPTION_DISSOLVED) n.gs_current_membership = current;
  // Only delta reports name the changing members; a subscriber that hears of the change by full
  // membership has to compare the lists itself.
  if (*heard == HA_GS_SUBSCRIPTION_DELTA_JOIN || *heard == HA_GS_SUBSCRIPTION_DELTA_LEAVE) n.gs_changing_members = changing;
  if (*heard == HA_GS_SUBSCRIPTION_STATE) n.gs_current_state = *state;
  deliveries_[s.stream].push_back(std::move(n));
}

void GroupModel::reportChange(const Key &key, uint32_t type, const ha_gs_membership_t &changing) {
  auto g = groups_.find(key);
  // approve calls this before afterward can erase the group, so even the last member's leave is
  // reported, with an empty membership.
  std::optional<Bytes> state = g != groups_.end() ? g->second.state : std::nullopt;
  for (const Subscriber &s : subscribers_)
    if (s.group == key.second && sideOf(nodeOf(s.stream.first)) == key.first)
      report(s, type, changing, view(key.first, key.second), state);
}

void GroupModel::reportFull(const Subscriber &s, const Key &key) {
  ha_gs_notification_t n;
  n.gs_notification_type = HA_GS_SUBSCRIPTION_NOTIFICATION;
  n.gs_request_type = HA_GS_SUBSCRIPTION;
  n.gs_handle = s.stream.second;
  n.gs_subscription_type = HA_GS_SUBSCRIPTION_MEMBERSHIP;
  // Sent whatever the subscriber asked for, so one that wants only state changes also gets the
  // membership once. The state is added if it was asked for and the group has one.
  n.gs_current_membership = view(key.first, key.second);
  auto g = groups_.find(key);
  if ((s.control & HA_GS_SUBSCRIBE_STATE) && g != groups_.end() && g->second.state) {
    n.gs_subscription_type |= HA_GS_SUBSCRIPTION_STATE;
    n.gs_current_state = *g->second.state;
  }
  deliveries_[s.stream].push_back(std::move(n));
}

// ---- partitions ------------------------------------------------------------------------------

bool GroupModel::partition(const std::vector<std::vector<NodeNumber>> &sides) {
  // A partition cannot be split again before it heals, and one side alone would be no partition.
  if (partitioned_ || sides.size() < 2) return false;
  std::map<NodeNumber, int> placed;
  // The whole placement is checked before anything changes: a node on two sides, or a seen node on
  // none, is refused even if it is down. Nodes not seen yet may be named.
  for (size_t s = 0; s < sides.size(); ++s)
    for (NodeNumber node : sides[s])
      if (!placed.emplace(node, static_cast<int>(s)).second) return false;
  for (NodeNumber node : seen_)
    if (placed.count(node) == 0) return false;
  partitioned_ = true;
  sides_ = std::move(placed);
  sideCount_ = sides.size();
  std::map<Key, Copy> copies;
  // Each side starts from a full copy, including the open run with its votes and deadline and the
  // queues. The failures below then cut it down: for members on nodes 1 and 2 split into {1} and
  // {2}, side 0 removes the member on 2 and side 1 the one on 1.
  for (const auto &[key, g] : groups_)
    for (size_t s = 0; s < sideCount_; ++s) copies[{static_cast<int>(s), key.second}] = g;
  groups_ = std::move(copies);
  for (size_t s = 0; s < sideCount_; ++s) {
    const int side = static_cast<int>(s);
    ha_gs_membership_t cut;
    for (NodeNumber node : up_)
      if (sideOf(node) != side) cut.push_back(hostId(node));
    // A side that loses no node that was up has nothing to report.
    if (cut.empty()) continue;
    for (const Subscriber &sub : subscribers_)
      if (sub.group == HA_GS_HOST_MEMBERSHIP_GROUP && sideOf(nodeOf(sub.stream.first)) == side)
        report(sub, HA_GS_SUBSCRIPTION_DELTA_LEAVE, cut, hostView(side), std::nullopt);
  }
  std::vector<Key> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const Key &key : keys)
    if (groups_.count(key) != 0)
      fail(key, [&](const Who &w) -> std::optional<ha_gs_leave_reason_t> {
        // A side with no provider of the group loses them all, so its copy ends up erased once the
        // failure leaves are through.
        if (sideOf(nodeOf(w.client)) != key.first) return HA_GS_NODE_UNREACHABLE;
        return std::nullopt;
      });
  return true;
}

// Applies the same rule as healWinner without calling it. For {3, 5}, {1} and {2, 9} the first and
// third tie at two nodes, and the third wins because 2 is lower than 3.
size_t GroupModel::winnerBy(const std::vector<std::vector<NodeNumber>> &upBySide) {
  size_t winner = 0;
  for (size_t s = 1; s < upBySide.size(); ++s) {
    const std::vector<NodeNumber> &mine = upBySide[s], &best = upBySide[winner];
    if (mine.size() > best.size()) winner = s;
    // The test for an empty side keeps min_element from returning an end iterator that would then
    // be read.
    if (mine.size() == best.size() && !mine.empty() &&
        *std::min_element(mine.begin(), mine.end()) < *std::min_element(best.begin(), best.end()))
      winner = s;
  }
  return winner;
}

std::vector<NodeNumber> GroupModel::heal(std::optional<size_t> named) {
  if (!partitioned_) return {};
  size_t winner = 0;
  if (named) {
    // A side named by the caller wins without any comparison; it has to be one of the sides of
    // this partition.
    winner = *named;
  } else {
    std::vector<std::vector<NodeNumber>> upBySide(sideCount_);
    for (NodeNumber node : up_) upBySide[static_cast<size_t>(sideOf(node))].push_back(node);
    winner = winnerBy(upBySide);
  }
  const int won = static_cast<int>(winner);
  std::vector<NodeNumber> losers;
  // Nodes of the losing sides are returned whether they are up or down.
  for (const auto &[node, side] : sides_)
    if (side != won) losers.push_back(node);
  std::vector<int> before;  // each subscriber's side before the heal
  for (const Subscriber &s : subscribers_) before.push_back(sideOf(nodeOf(s.stream.first)));
  // sides_ is cleared further down, while the reports at the end still need to know where each
  // node was.
  std::map<NodeNumber, int> oldSides = sides_;
  auto oldSide = [&](NodeNumber node) {
    auto found = oldSides.find(node);
    return found == oldSides.end() ? 0 : found->second;
  };

  std::vector<Key> keys;
  for (const auto &entry : groups_) keys.push_back(entry.first);
  for (const Key &key : keys) {
    if (key.first == won) continue;
    Copy &g = groups_.at(key);
    std::vector<Who> to = recipients(g);
    // Waiting joiners are told as well, because their handles end with this copy of the group.
    to.insert(to.end(), g.waiting.begin(), g.waiting.end());
    // With NOTIFY_MERGE the merge notice comes ahead of the dissolution; an open run on a losing
    // side gets no rejection of its own.
    if (g.attributes.gs_merge_control == HA_GS_NOTIFY_MERGE)
      for (const Who &w : to) {
        ha_gs_notification_t n;
        n.gs_notification_type = HA_GS_MERGE_NOTIFICATION;
        n.gs_request_type = HA_GS_MERGE;
        n.gs_handle = w.handle;
        deliveries_[{w.client, w.handle}].push_back(std::move(n));
      }
    announce(to, HA_GS_GROUP_DISSOLVED, {});
    for (const Subscriber &s : subscribers_)
      if (s.group == key.second && sideOf(nodeOf(s.stream.first)) == key.first)
        report(s, HA_GS_SUBSCRIPTION_DISSOLVED, {}, {}, std::nullopt);
    groups_.erase(key);
  }
  std::map<Key, Copy> joined;
  // Only the winner's copies are left, and they move to side 0, where sideOf puts every node once
  // partitioned_ is false.
  for (auto &[key, g] : groups_) joined[{0, key.second}] = std::move(g);
  groups_ = std::move(joined);
  partitioned_ = false;
  sides_.clear();
  sideCount_ = 0;

  // before was filled in this same order, and subscribers_ has not changed since, so the index
  // matches both.
  for (size_t i = 0; i < subscribers_.size(); ++i) {
    const Subscriber &s = subscribers_[i];
    if (s.group == HA_GS_HOST_MEMBERSHIP_GROUP) {
      ha_gs_membership_t back;
      // Each subscriber hears of the nodes that were cut off from it, winners included: after {1,
      // 2} and {3}, side 0 sees 3 join, and side 1 sees 1 and 2 join.
      for (NodeNumber node : up_)
        if (oldSide(node) != before[i]) back.push_back(hostId(node));
      if (!back.empty()) report(s, HA_GS_SUBSCRIPTION_DELTA_JOIN, back, hostView(0), std::nullopt);
    } else if (before[i] != won && exists(0, s.group)) {
      // A subscriber from a losing side was told that its group dissolved, so it starts over from
      // the winner's full membership; on the winning side nothing changed for it.
      reportFull(s, {0, s.group});
    }
  }
  return losers;
}

// ---- inspection ------------------------------------------------------------------------------

std::vector<GroupModel::Voter> GroupModel::openBallots() const {
  std::vector<Voter> open;
  for (const auto &[key, g] : groups_) {
    if (!g.run) continue;
    for (const Ballot &b : g.run->ballots) {
      if (b.vote) continue;
      // Turns the voter's id back into the stream that vote expects.
      for (const Who &w : recipients(g))
        if (w.id == b.voter) open.push_back({{w.client, w.handle}, key.second});
    }
  }
  return open;
}

std::vector<GroupModel::Provider> GroupModel::liveMembers() const {
  std::vector<Provider> live;
  for (const auto &[key, g] : groups_)
    for (const Entry &e : g.view)
      if (!e.failed) live.push_back({{e.who.client, e.who.handle}, key.second, e.who.id, key.first});
  return live;
}

std::vector<GroupModel::Watcher> GroupModel::watchers() const {
  std::vector<Watcher> all;
  for (const Subscriber &s : subscribers_) all.push_back({s.stream, s.group, s.control});
  return all;
}

bool GroupModel::running(int side, const std::string &group) const {
  auto found = groups_.find({side, group});
  return found != groups_.end() && found->second.run.has_value();
}

bool GroupModel::holds(const Stream &stream) const {
  return handleTaken(stream.first, stream.second);
}

// True from the moment a member fails until the leave that removes it is approved; in that time
// views list more members than liveMembers returns.
bool GroupModel::anyFailedListed() const {
  for (const auto &[key, g] : groups_)
    for (const Entry &e : g.view)
      if (e.failed) return true;
  return false;
}

}  // namespace dorv_gs::checking
