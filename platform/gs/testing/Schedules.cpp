/*
 * Tests GroupMachine against GroupModel by feeding both the same random schedule and comparing
 * their answers, deliveries, deactivations and views after every step. A Harness owns the pair
 * and, when the setup names the heal winner, possibly a cluster under test that must agree on
 * sides, heals and quorum. Each step is an operation with three raw numbers, which are turned into
 * clients, groups and options from the model's current state, so a schedule still runs after steps
 * are cut from it. At the end the harness drains the open protocols and checks whole histories.
 * Around it, play draws or replays schedules, shrink cuts a failing one down while it breaks the
 * same guarantee, and checkSchedules runs a range of seeds and reports the first failure.
 */
#include "platform/gs/testing/Schedules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "platform/gs/GroupMachine.h"
#include "platform/gs/testing/GroupModel.h"

namespace dorv_gs::checking {
namespace {

// Position matters: Join uses the index into this array as the index into Setup::groups, and
// Subscribe reaches these names with target - 1.
const char *const GROUPS[] = {"G0", "G1"};
constexpr const char *STOPQEL = "/usr/sbin/dorv/bin/stopqel";
// Joins use handles 1 and 2 (and 7 and 8 for odd cases), subscriptions 10 to 12, so a client's
// subscription does not land on a handle that its joins use.
constexpr uint32_t SUBSCRIPTION_HANDLE = 10;  // + 0 host membership, + 1 + group index
// Client ids are handed out from 1 upwards, one per Connect step, so a schedule would need a
// million connects to reach this one.
constexpr ClientId STRANGER = 1000000;        // never connected

// Prints each id as its upper and lower 16 bits: 0x00010003 appears as "1.3".
std::string list(const ha_gs_membership_t &ids) {
  std::string s = "[";
  for (size_t i = 0; i < ids.size(); ++i) s += (i ? "," : "") + std::to_string(ids[i] >> 16) + "." + std::to_string(ids[i] & 0xffff);
  return s + "]";
}

std::string nodeList(const std::vector<NodeNumber> &nodes) {
  std::string s = "[";
  for (size_t i = 0; i < nodes.size(); ++i) s += (i ? "," : "") + std::to_string(nodes[i]);
  return s + "]";
}

// Shortens anything over 12 bytes to its first 8 and the length, so the oversized messages that
// Op::Message sends do not flood a trace.
std::string bytesText(const std::vector<char> &b) {
  return b.size() > 12 ? "'" + std::string(b.begin(), b.begin() + 8) + "...'(" + std::to_string(b.size()) + ")"
                       : "'" + std::string(b.begin(), b.end()) + "'";
}

// The names are indexed by the value of the request type, so their order has to follow the enum; a
// value outside the range gives "-" instead of reading past the array.
const char *requestName(ha_gs_request_t r) {
  static const char *const NAMES[] = {"-",     "join",  "failure-leave",  "leave",       "expel",
                                      "state", "message", "merge", "responsiveness", "subscription"};
  return r >= HA_GS_NO_REQUEST && r <= HA_GS_SUBSCRIPTION ? NAMES[r] : "-";
}

// Renders a notification for the detail of a violation. Subscriptions and announcements return
// early with the fields that matter to them; the rest share the protocol layout below.
std::string describe(const ha_gs_notification_t &n) {
  static const char *const TYPES[] = {"?", "n-phase", "approved", "rejected", "announcement", "merge", "delayed-error",
                                      "subscription", "ping"};
  // The cast to size_t turns a negative type into a huge one, and the cap at 8 then keeps the
  // index inside the array; a type above 8 therefore also prints as "ping".
  std::string s = TYPES[std::min<size_t>(static_cast<size_t>(n.gs_notification_type), 8)];
  char code[64];
  if (n.gs_notification_type == HA_GS_SUBSCRIPTION_NOTIFICATION) {
    std::snprintf(code, sizeof code, " type 0x%x", n.gs_subscription_type);
    s += code + std::string(" current ") + list(n.gs_current_membership) + " changing " + list(n.gs_changing_members);
    // This branch goes by whether the state is empty, whereas the protocol branch below consults
    // gs_whats_changed.
    if (!n.gs_current_state.empty()) s += " state " + bytesText(n.gs_current_state);
    return s;
  }
  if (n.gs_notification_type == HA_GS_ANNOUNCEMENT_NOTIFICATION) {
    std::snprintf(code, sizeof code, " summary 0x%x", n.gs_summary_code);
    return s + code + " listing " + list(n.gs_listed);
  }
  std::snprintf(code, sizeof code, " phase %u/%d limit %u summary 0x%x", n.gs_phase_number, n.gs_num_phases,
                n.gs_time_limit, n.gs_summary_code);
  s += std::string(" ") + requestName(n.gs_request_type) + code + " proposer " + list({n.gs_proposer});
  s += " current " + list(n.gs_current_membership);
  if (!n.gs_changing_members.empty()) s += " changing " + list(n.gs_changing_members);
  // State, proposed state and message are printed only when their bit in gs_whats_changed is set.
  // A difference in a field whose bit is clear is thus not visible in the text, though brokenBy
  // still names its guarantee.
  if (n.gs_whats_changed & HA_GS_CURRENT_STATE_VALUE) s += " state " + bytesText(n.gs_current_state);
  if (n.gs_whats_changed & HA_GS_PROPOSED_STATE_VALUE) s += " proposed " + bytesText(n.gs_proposed_state);
  if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE) s += " message " + bytesText(n.gs_message);
  std::snprintf(code, sizeof code, " changed 0x%x", n.gs_whats_changed);
  return s + code;
}

// The guarantee a difference between an expected and a delivered notification breaks.
std::string brokenBy(const ha_gs_notification_t &want, const ha_gs_notification_t &got) {
  // Looks at both sides, so the same guarantee is named whether the value was expected and did not
  // come or came without being expected.
  auto involves = [&](auto field, auto value) { return want.*field == value || got.*field == value; };
  using N = ha_gs_notification_t;
  // The tests run from the coarsest difference to the finest and the first match decides. Moving
  // one changes the guarantee reported, and with it which shorter schedules shrink accepts as the
  // same failure.
  if (involves(&N::gs_notification_type, HA_GS_SUBSCRIPTION_NOTIFICATION))
    return "subscriptions add up to the real membership";
  if (want.gs_notification_type != got.gs_notification_type || want.gs_request_type != got.gs_request_type) {
    // Example: a join was due and a failure leave came, or the reverse. Both types must be
    // involved, so this has to be tested before the general "serialisation" answer for differing
    // request types.
    if (involves(&N::gs_request_type, HA_GS_JOIN) && involves(&N::gs_request_type, HA_GS_FAILURE_LEAVE))
      return "leaves before joins";
    if (involves(&N::gs_notification_type, HA_GS_MERGE_NOTIFICATION)) return "heal rule";
    if (involves(&N::gs_notification_type, HA_GS_ANNOUNCEMENT_NOTIFICATION))
      return involves(&N::gs_summary_code, HA_GS_GROUP_DISSOLVED) ? "heal rule" : "time limits";
    // Once the special kinds are ruled out, a different request means another protocol ran. The
    // same request with another notification type, such as approved against rejected, is a matter
    // of the votes.
    if (want.gs_request_type != got.gs_request_type) return "serialisation";
    return "ballots and outcomes";
  }
  // From here on both notifications have the same type and belong to the same kind of request, so
  // only their contents are compared.
  if (want.gs_summary_code != got.gs_summary_code) {
    if (involves(&N::gs_summary_code, HA_GS_PROPOSER_LEFT)) return "proposer left";
    if (involves(&N::gs_summary_code, HA_GS_GROUP_DISSOLVED)) return "heal rule";
    return "ballots and outcomes";
  }
  if (want.gs_listed != got.gs_listed) return "time limits";
  if (want.gs_current_membership != got.gs_current_membership) return "views and membership order";
  if (want.gs_changing_members != got.gs_changing_members || want.gs_leave_list != got.gs_leave_list)
    return "membership changes";
  if (want.gs_message != got.gs_message) return "message rule";
  if (want.gs_current_state != got.gs_current_state || want.gs_proposed_state != got.gs_proposed_state)
    return "state rule";
  if (want.gs_phase_number != got.gs_phase_number) return "ballots and outcomes";
  if (want.gs_time_limit != got.gs_time_limit || want.gs_num_phases != got.gs_num_phases) return "time limits";
  if (want.gs_proposer != got.gs_proposer) return "proposer";
  // Reached when the two compare unequal although every field tested above matches.
  return "notification fields";
}

// The guarantee a notification nobody expected breaks, by what it is and to whom it went.
std::string unexpected(const ha_gs_notification_t &got, bool heldByMember) {
  // Checked first, since a delivery to a handle that holds nothing is wrong whatever it contains.
  // The caller settles the flag from the model.
  if (!heldByMember) return "no delivery to a non-member";
  if (got.gs_notification_type == HA_GS_SUBSCRIPTION_NOTIFICATION) return "subscriptions add up to the real membership";
  if (got.gs_notification_type == HA_GS_ANNOUNCEMENT_NOTIFICATION)
    return got.gs_summary_code & HA_GS_TIME_LIMIT_EXCEEDED ? "time limits" : "heal rule";
  if (got.gs_notification_type == HA_GS_MERGE_NOTIFICATION) return "heal rule";
  return "ballots and outcomes";
}

std::string rcText(int32_t rc) { return ha_gs_rc_name(rc); }

// Keeps the machine, the model and the optional cluster in lockstep: whatever changes groups or
// clients in one goes to the other in the same step, so that settle can compare them. The first
// violation ends the run; the harness is not meant to continue after it.
class Harness {
 public:
  Harness(const Setup &setup, const ClusterMaker &cluster);

  // Runs one step; `said` describes what it did.
  std::optional<Violation> apply(const Step &step, size_t index, std::string &said);
  // Drives every protocol to its end and checks the state reached.
  std::optional<Violation> drain();

  const GroupModel &model() const { return model_; }
  const Setup &setup() const { return setup_; }
  size_t deliveries() const { return deliveries_; }
  std::vector<NodeNumber> nodesIn(NodeRun run) const;

 private:
  std::optional<Violation> run(const Step &step, size_t index, std::string &said);
  std::optional<Violation> ask(ClientId client, const Request &r, std::string &said);
  std::optional<Violation> settle();
  std::optional<Violation> checkViews();
  std::optional<Violation> checkNotifications();
  std::optional<Violation> checkSubscriptions();
  // Stamps the violation with index_, so apply and drain set that before anything can fail.
  Violation broken(std::string guarantee, std::string detail) const { return {index_, std::move(guarantee), std::move(detail)}; }
  NodeNumber nodeOnSide(int side) const;
  void setRun(NodeNumber node, NodeRun run);
  std::vector<std::vector<NodeNumber>> upBySide() const;  // up and not stopping

  // The harness has its own copy of the setup, which is why play can move the schedule away while
  // the harness still exists.
  Setup setup_;
  GroupMachine machine_;
  GroupModel model_;
  std::unique_ptr<ClusterUnderTest> cluster_;  // null: no cluster under test
  // Sized nodes + 1, because node numbers start at 1 and slot 0 stays unused. Stopping is recorded
  // only here and in the cluster; the machine and the model still count such a node as up.
  std::vector<NodeRun> runs_;                  // by node number
  // All zeros while the cluster is whole, so code that compares two nodes' sides needs no separate
  // case for that. Partition fills it and Heal resets it.
  std::vector<int> sideOfNode_;                // by node number, while partitioned
  // Only grows, even when a connect is refused. A new client thus never shares a key in seen_ with
  // one that died earlier.
  ClientId nextClient_ = 1;
  Millis now_{0};
  size_t index_ = 0;
  size_t deliveries_ = 0;
  // Extended by settle, and only with notifications that matched the model. The final history
  // checks read it.
  Streams seen_;  // everything the machine delivered, by client and handle
  // Needed because a handle can be unsubscribed and subscribed again, in which case the reports of
  // the earlier subscription stand before this position.
  std::map<Stream, size_t> subscribedAt_;  // where in seen_ the subscription on a handle began
};

// A cluster is built only when the setup names heal winners, since only then does Heal pass one
// winner to cluster and machine alike. The version given to the model has to equal the one a
// default-built machine reports, because Op::Refused asks for it and compares.
Harness::Harness(const Setup &setup, const ClusterMaker &cluster)
    : setup_(setup),
      machine_(),
      model_(HA_GS_DEFAULT_ACTIVE_VERSION),
      cluster_(cluster && setup.namedWinner ? cluster(setup.nodes) : nullptr),
      runs_(setup.nodes + 1, NodeRun::Down),
      sideOfNode_(setup.nodes + 1, 0) {
  // Nodes come up in ascending order in both, which matters because the model keeps them in the
  // order they came up.
  for (NodeNumber n = 1; n <= setup_.nodes; ++n) {
    setRun(n, NodeRun::Up);
    machine_.nodeUp(n);
    model_.nodeUp(n);
  }
  // Whatever the start-up produced is thrown away on both sides, so the first step is compared
  // from empty queues.
  machine_.takeOutputs();
  model_.takeDeliveries();
}

// Updates runs_ and the cluster only. Callers that start or end a node must also call nodeUp or
// nodeDown on both the machine and the model.
void Harness::setRun(NodeNumber node, NodeRun run) {
  runs_[node] = run;
  if (cluster_) cluster_->setRun(node, run);
}

// Returns nodes in ascending order, so picking one by remainder gives the same node on each
// replay.
std::vector<NodeNumber> Harness::nodesIn(NodeRun run) const {
  std::vector<NodeNumber> found;
  for (NodeNumber n = 1; n <= setup_.nodes; ++n)
    if (runs_[n] == run) found.push_back(n);
  return found;
}

// Gives the lowest-numbered node of the side, whether or not it is up; it serves as the address
// through which the machine is asked about that side. Falls back to node 1 if the model places no
// node there.
NodeNumber Harness::nodeOnSide(int side) const {
  for (NodeNumber n = 1; n <= setup_.nodes; ++n)
    if (model_.sideOf(n) == side) return n;
  return 1;
}

// Sides without a node up keep an empty entry, so that the position in the result remains the side
// number winnerBy answers with.
std::vector<std::vector<NodeNumber>> Harness::upBySide() const {
  std::vector<std::vector<NodeNumber>> up(model_.sideCount());
  for (NodeNumber n : nodesIn(NodeRun::Up)) up[static_cast<size_t>(sideOfNode_[n])].push_back(n);
  return up;
}

// Settles after each step, even one that found nothing to do, but not after a violation in the
// step itself, whose report comes first.
std::optional<Violation> Harness::apply(const Step &step, size_t index, std::string &said) {
  index_ = index;
  std::optional<Violation> v = run(step, index, said);
  return v ? v : settle();
}

// Sends the request to both, refused or not, so their states move together. If the model names
// refusals, any one of them will do, since several reasons may apply at once; otherwise the whole
// reply must match, value included.
std::optional<Violation> Harness::ask(ClientId client, const Request &r, std::string &said) {
  Reply got = machine_.request(client, r);
  Expected want = model_.request(client, r);
  said += " -> " + rcText(got.rc);
  if (!want.refusals.empty()) {
    if (want.refusals.count(got.rc)) return std::nullopt;
    std::string allowed;
    for (int32_t rc : want.refusals) allowed += " " + rcText(rc);
    // The order decides when several refusals were allowed: with both HA_GS_COLLIDE and
    // HA_GS_VOTE_NOT_EXPECTED in the set, "serialisation" is named.
    std::string guarantee = want.refusals.count(HA_GS_COLLIDE)               ? "serialisation"
                            : want.refusals.count(HA_GS_VOTE_NOT_EXPECTED)   ? "ballots and outcomes"
                            : want.refusals.count(HA_GS_DUPLICATE_INSTANCE_NUMBER) ? "no provider id twice in a view"
                                                                              : "requests that must be refused";
    return broken(guarantee, "answered " + rcText(got.rc) + ", expected one of" + allowed);
  }
  if (got == want.reply) return std::nullopt;
  // Here the model expected no refusal, so the guarantee is chosen by what the machine answered
  // and not by what was allowed.
  std::string guarantee = got.rc == HA_GS_COLLIDE                    ? "serialisation"
                          : got.rc == HA_GS_DUPLICATE_INSTANCE_NUMBER ? "joins with a reused instance number"
                          : got.rc == HA_GS_VOTE_NOT_EXPECTED         ? "ballots and outcomes"
                                                                      : "answers to requests";
  return broken(guarantee, "answered " + rcText(got.rc) + " value " + std::to_string(got.value) + ", expected " +
                               rcText(want.reply.rc) + " value " + std::to_string(want.reply.value));
}

// Turns a step into a concrete action. The numbers a, b and c are reduced by remainder to whatever
// exists now, so any step can run in any state: it picks another target or does nothing. This is
// what lets shrink delete steps without repairing the later ones.
std::optional<Violation> Harness::run(const Step &step, size_t index, std::string &said) {
  // Snapshots from before the step; NodeStopped relies on this when it disconnects clients while
  // looping over them.
  const std::vector<ClientId> clients = model_.clients();
  auto pickClient = [&](uint32_t r) { return clients.empty() ? STRANGER : clients[r % clients.size()]; };
  const std::vector<GroupModel::Provider> members = model_.liveMembers();
  // The step's position serves as payload, so messages and states from different steps can be told
  // apart in a trace. Cutting earlier steps renumbers it.
  const std::string tag = std::to_string(index);
  Request r;
  // A live member, or a client with a handle that is not one, for the proposals.
  auto proposer = [&](uint32_t pick) {
    // Sets r.handle as well as returning the client, so it has to run before `who` is called,
    // which reads the handle from r.
    if (members.empty()) {
      r.handle = 1;
      return pickClient(pick);
    }
    const GroupModel::Provider &m = members[pick % members.size()];
    r.handle = m.stream.second;
    return m.stream.first;
  };
  auto who = [&](ClientId c) { return "client " + std::to_string(c) + " handle " + std::to_string(r.handle); };
  static const uint32_t LIMITS[] = {0, 1, 3, 0};

  // The requests built here are often invalid on purpose. No case decides whether that is right:
  // the model says which answer is due, and ask compares.
  switch (step.op) {
    case Op::Connect: {
      ClientId id = nextClient_++;
      // Any node may be picked, including one that is down; machine and model then only have to
      // give the same answer.
      NodeNumber n = 1 + step.a % setup_.nodes;
      said = "connect client " + std::to_string(id) + " on node " + std::to_string(n);
      bool got = machine_.connect(id, n), want = model_.connect(id, n);
      if (got != want) return broken("connections", std::string("connect answered ") + (got ? "true" : "false"));
      if (!got) return std::nullopt;
      r.kind = RequestKind::Initialize;
      r.deactivate_path = step.c % 3 == 0 ? "" : STOPQEL;
      // Of 16 variants, 0 leaves the process uninitialised so that later steps send requests from
      // it, 1 initialises twice, and 2 tries an invalid initialise before the valid one. The
      // others initialise once.
      unsigned variant = step.b % 16;
      if (variant == 0) {
        said += " (never initialised)";
        return std::nullopt;
      }
      if (variant == 2) {
        // The bad setting goes into a copy, so the regular initialise that follows is not affected
        // by it.
        Request bad = r;
        bad.responsiveness.gs_responsiveness_type = HA_GS_PING_RESPONSIVENESS;
        said += ", initialise with a ping of no interval";
        if (auto v = ask(id, bad, said)) return v;
      }
      said += ", initialise";
      if (auto v = ask(id, r, said)) return v;
      if (variant == 1) {
        said += ", again";
        return ask(id, r, said);
      }
      return std::nullopt;
    }
    case Op::Join: {
      ClientId c = pickClient(step.a);
      // The group index also fixes the handle, and the next bit of b the instance. With b = 3: g
      // is 1, the handle 2, the instance 1 + 1 = 2. Two instance numbers are few enough for
      // clients on one node to reuse one.
      size_t g = step.b % 2;
      r.kind = RequestKind::Join;
      r.handle = 1 + static_cast<uint32_t>(g);
      r.instance = 1 + (step.b >> 1) % 2;
      r.attributes = setup_.groups[g];
      // Five of 24 values bend one field: a time limit other than the group's, a 33-character
      // name, another handle, an instance that needs more than 16 bits, or CONTINUE as default
      // vote. The remaining 19 join with the setup's attributes.
      switch (step.c % 24) {
        case 0: r.attributes.gs_time_limit += 1; break;
        case 1: r.attributes.gs_group_name = std::string(33, 'g'); break;
        case 2: r.handle = 7; break;
        case 3: r.instance = 0x10000; break;
        case 4: r.attributes.gs_group_default_vote = HA_GS_VOTE_CONTINUE; break;
        default: break;
      }
      said = who(c) + " joins " + r.attributes.gs_group_name.substr(0, 8) + " instance " + std::to_string(r.instance);
      return ask(c, r, said);
    }
    case Op::Message:
    case Op::State:
    case Op::Leave: {
      ClientId c = proposer(step.a);
      // These three requests share the drawing of phases and limit: one value of b in three gives
      // one phase, and bits 2 and 3 of b pick the limit, which is 0 for two of the four choices.
      r.phases = step.b % 3 == 0 ? HA_GS_ONE_PHASE : HA_GS_N_PHASE;
      r.time_limit = LIMITS[(step.b >> 2) % 4];
      if (step.op == Op::Message) {
        r.kind = RequestKind::SendMessage;
        r.has_message = true;
        // One value of c in 13 makes the message a single byte longer than the maximum; the others
        // carry the step's tag.
        r.message = step.c % 13 == 0 ? std::vector<char>(HA_GS_MAX_PROVIDER_MESSAGE + 1, 'x')
                                     : std::vector<char>(tag.begin(), tag.end());
        said = who(c) + " sends message " + bytesText(r.message);
      } else if (step.op == Op::State) {
        r.kind = RequestKind::ChangeState;
        r.has_state = true;
        // One value of c in 11 leaves the state empty while has_state is set, so a proposal of an
        // empty state is covered too.
        if (step.c % 11 != 0) r.state.assign(tag.begin(), tag.end());
        said = who(c) + " proposes state " + bytesText(r.state);
      } else {
        r.kind = RequestKind::Leave;
        r.leave_code = step.c % 5;
        said = who(c) + " leaves";
      }
      said += r.phases == HA_GS_ONE_PHASE ? " (one phase" : " (n phases";
      said += ", limit " + std::to_string(r.time_limit) + ")";
      return ask(c, r, said);
    }
    case Op::Expel: {
      ClientId c = proposer(step.a);
      r.kind = RequestKind::Expel;
      // Stays null when the proposer is no live member. Then `others` is empty and `own` is 0, and
      // the request still goes out with that id.
      const GroupModel::Provider *self = nullptr;
      for (const GroupModel::Provider &m : members)
        if (m.stream == Stream{c, r.handle}) self = &m;
      // Candidates share both the group and the side of the proposer, since during a partition the
      // same group can have separate views.
      std::vector<ha_gs_provider_t> others;
      for (const GroupModel::Provider &m : members)
        if (self && &m != self && m.group == self->group && m.side == self->side) others.push_back(m.id);
      ha_gs_provider_t own = self ? self->id : 0;
      // A member alone in its group targets itself, so even the default case below can be a
      // self-expulsion.
      ha_gs_provider_t target = others.empty() ? own : others[step.b % others.size()];
      ha_gs_expel_request_t &e = r.expel;
      // Half of the eight cases are unusual lists: the proposer itself, an id built from 99, which
      // is no drawn node or instance number, the same id twice, and an empty list.
      switch (step.c % 8) {
        case 0: e.gs_expel_list = {own}; break;
        case 1: e.gs_expel_list = {ha_gs_make_provider(99, 1)}; break;
        case 2: e.gs_expel_list = {target, target}; break;
        case 3: break;
        default: e.gs_expel_list = {target};
      }
      // Each field reads c from a different bit upwards. With c = 92: 92 % 8 = 4 expels the
      // target, 92 >> 3 = 11 is odd and gives n phases, (92 >> 4) % 3 = 2 is the deactivate phase,
      // and (92 >> 6) % 3 * 2 = 2 is the limit.
      e.gs_num_phases = (step.c >> 3) % 2 ? HA_GS_N_PHASE : HA_GS_ONE_PHASE;
      e.gs_deactivate_phase = (step.c >> 4) % 3;
      e.gs_deactivate_flag = "EXPEL";
      e.gs_time_limit = (step.c >> 6) % 3 * 2;
      said = who(c) + " expels " + list(e.gs_expel_list) + (e.gs_num_phases == HA_GS_ONE_PHASE ? " (one phase" : " (n phases") +
             ", deactivate in phase " + std::to_string(e.gs_deactivate_phase) + ", limit " +
             std::to_string(e.gs_time_limit) + ")";
      return ask(c, r, said);
    }
    case Op::Vote: {
      std::vector<GroupModel::Voter> open = model_.openBallots();
      ClientId c = 0;
      // Without an open ballot some client votes anyway, on a handle that joins use, to test the
      // answer to a vote nobody asked for.
      if (open.empty()) {
        c = pickClient(step.a);
        r.handle = 1 + step.a % 2;
      } else {
        const GroupModel::Voter &v = open[step.a % open.size()];
        c = v.stream.first;
        r.handle = v.stream.second;
      }
      r.kind = RequestKind::Vote;
      // Six in ten votes approve, two continue and two reject; the null vote then replaces the
      // choice for one value of c in 31.
      unsigned value = step.b % 10;
      r.vote = value < 6 ? HA_GS_VOTE_APPROVE : value < 8 ? HA_GS_VOTE_CONTINUE : HA_GS_VOTE_REJECT;
      if (step.c % 31 == 0) r.vote = HA_GS_NULL_VOTE;
      r.default_vote = HA_GS_VOTE_REJECT;
      // Indexed by the vote itself, so the order has to follow the values of the vote enum.
      static const char *const VOTES[] = {"null", "approve", "continue", "reject"};
      said = who(c) + " votes " + VOTES[r.vote];
      if (step.c % 5 == 0) {
        r.has_message = true;
        r.message.assign(tag.begin(), tag.end());
        said += " with message " + tag;
      }
      if (step.c % 7 == 0) {
        r.has_state = true;
        // The leading 't' marks a state carried by a vote: "t12" in a trace came with a vote at
        // step 12, "12" from a state proposal.
        r.state = {'t'};
        r.state.insert(r.state.end(), tag.begin(), tag.end());
        said += " with state t" + tag;
      }
      return ask(c, r, said);
    }
    case Op::Goodbye: {
      ClientId c = proposer(step.a);
      r.kind = RequestKind::Goodbye;
      said = who(c) + " says goodbye";
      return ask(c, r, said);
    }
    case Op::Disconnect: {
      ClientId c = pickClient(step.a);
      said = "client " + std::to_string(c) + " dies";
      // There is no reply to compare. What the death causes for other clients shows up in settle.
      machine_.disconnect(c);
      model_.disconnect(c);
      return std::nullopt;
    }
    case Op::Subscribe: {
      // HA_GS_SUBSCRIBE_ALL stands in the table twice and is drawn twice as often as the others.
      // Some entries report only part of the changes; checkSubscriptions skips those that cannot
      // be added up.
      static const uint32_t CONTROLS[] = {HA_GS_SUBSCRIBE_ALL,
                                          HA_GS_SUBSCRIBE_DELTAS_ONLY,
                                          HA_GS_SUBSCRIBE_MEMBERSHIP,
                                          HA_GS_SUBSCRIBE_MEMBERSHIP | HA_GS_SUBSCRIBE_STATE,
                                          HA_GS_SUBSCRIBE_DELTAS_ONLY | HA_GS_SUBSCRIBE_STATE,
                                          HA_GS_SUBSCRIBE_DELTA_LEAVES,
                                          HA_GS_SUBSCRIBE_DELTAS_ONLY | HA_GS_SUBSCRIBE_MEMBERSHIP,
                                          HA_GS_SUBSCRIBE_ALL,
                                          0,
                                          0x40};
      ClientId c = pickClient(step.a);
      // Target 0 is host membership on handle 10; 1 and 2 are the groups on handles 11 and 12. The
      // two name changes further down leave the handle as it is.
      uint32_t target = step.b % 3;
      r.kind = RequestKind::Subscribe;
      r.handle = SUBSCRIPTION_HANDLE + target;
      r.attributes.gs_group_name = target == 0 ? HA_GS_HOST_MEMBERSHIP_GROUP : GROUPS[target - 1];
      r.subscription_control = CONTROLS[step.c % 10];
      if ((step.c >> 3) % 16 == 0) r.attributes.gs_group_name = "NoSuchGroup";
      if ((step.c >> 3) % 16 == 1) r.attributes.gs_group_name = std::string(33, 's');
      char control[16];
      std::snprintf(control, sizeof control, "0x%x", r.subscription_control);
      said = who(c) + " subscribes to " + r.attributes.gs_group_name.substr(0, 14) + " with " + control;
      const Stream stream{c, r.handle};
      auto watched = [&] {
        std::vector<GroupModel::Watcher> all = model_.watchers();
        return std::any_of(all.begin(), all.end(), [&](const GroupModel::Watcher &w) { return w.stream == stream; });
      };
      const bool before = watched();
      // Reports reach seen_ only in settle, after this step has run, so the present length is the
      // position of the first report of a new subscription.
      const size_t from = seen_[stream].size();
      std::optional<Violation> v = ask(c, r, said);
      // Recorded only if this request created the subscription. A request on a handle that already
      // had one must not move the start, or the reports before it would be missing from the sum.
      if (!before && watched()) subscribedAt_[stream] = from;
      return v;
    }
    case Op::Unsubscribe: {
      std::vector<GroupModel::Watcher> watchers = model_.watchers();
      ClientId c = 0;
      // Uses handle 19, on which no subscription is made, for one value of b in five or when there
      // is nothing to unsubscribe.
      if (watchers.empty() || step.b % 5 == 0) {
        c = pickClient(step.a);
        r.handle = SUBSCRIPTION_HANDLE + 9;
      } else {
        c = watchers[step.a % watchers.size()].stream.first;
        r.handle = watchers[step.a % watchers.size()].stream.second;
      }
      r.kind = RequestKind::Unsubscribe;
      said = who(c) + " unsubscribes";
      return ask(c, r, said);
    }
    case Op::Refused: {
      ClientId c = pickClient(step.b);
      switch (step.a % 5) {
        case 0:
          r.kind = RequestKind::ActiveVersion;
          said = who(c) + " asks for the active version";
          return ask(c, r, said);
        case 1:
          r.kind = RequestKind::Join;
          r.attributes = setup_.groups[0];
          said = "a process never connected joins";
          return ask(STRANGER, r, said);
        case 2:
          r.kind = RequestKind::PingAnswer;
          r.ping_sequence = 5;
          said = who(c) + " answers a ping never sent";
          return ask(c, r, said);
        case 3:
          r.kind = RequestKind::Join;
          r.handle = 8;
          r.attributes = setup_.groups[0];
          r.attributes.gs_group_name = step.c % 2 ? "" : HA_GS_HOST_MEMBERSHIP_GROUP;
          said = who(c) + " joins a group it may not";
          return ask(c, r, said);
        default: {
          std::vector<std::vector<NodeNumber>> sides(2);
          // Splits into even numbers on side 0 and odd ones on side 1, then spoils the split. With
          // 3 nodes, {2} {1,3} becomes {2,1} {1,3} or {2} {3}. The cluster and sideOfNode_ are not
          // involved, as no new split is meant to come of it.
          for (NodeNumber n = 1; n <= setup_.nodes; ++n) sides[n % 2].push_back(n);
          if (step.c % 2) sides[0].push_back(1);  // a node on two sides
          else sides[1].erase(sides[1].begin());  // a node on none
          said = "a partition that is no partition";
          bool got = machine_.partition(sides), want = model_.partition(sides);
          if (got != want) return broken("partitions", std::string("partition answered ") + (got ? "true" : "false"));
          return std::nullopt;
        }
      }
    }
    case Op::NodeStart: {
      std::vector<NodeNumber> down = nodesIn(NodeRun::Down);
      if (down.empty()) return std::nullopt;
      NodeNumber n = down[step.a % down.size()];
      said = "node " + std::to_string(n) + " starts";
      setRun(n, NodeRun::Up);
      machine_.nodeUp(n);
      model_.nodeUp(n);
      return std::nullopt;
    }
    case Op::NodeStop: {
      std::vector<NodeNumber> up = nodesIn(NodeRun::Up);
      // Stopping exists only for setups with a named winner. Neither the machine nor the model is
      // told: for them the node stays up until NodeStopped or NodeKill, while upBySide and the
      // quorum check stop counting it at once.
      if (up.empty() || !setup_.namedWinner) return std::nullopt;
      NodeNumber n = up[step.a % up.size()];
      said = "node " + std::to_string(n) + " begins to stop";
      setRun(n, NodeRun::Stopping);
      return std::nullopt;
    }
    case Op::NodeStopped:
    case Op::NodeKill: {
      // A node normally has to be stopping before it can have stopped. Without a named winner
      // NodeStop does nothing, so there an up node stops directly. A kill can hit both up and
      // stopping nodes.
      std::vector<NodeNumber> candidates = nodesIn(step.op == Op::NodeKill || !setup_.namedWinner ? NodeRun::Up : NodeRun::Stopping);
      if (step.op == Op::NodeKill)
        for (NodeNumber n : nodesIn(NodeRun::Stopping)) candidates.push_back(n);
      if (candidates.empty()) return std::nullopt;
      NodeNumber n = candidates[step.a % candidates.size()];
      said = "node " + std::to_string(n) + (step.op == Op::NodeKill ? " is killed" : " stopped");
      if (step.op == Op::NodeStopped) {
        // Decides by the bits of b which clients on this node end before it does. The shift
        // happens only for clients on the node, so each uses one bit, starting with bit 1: b = 6
        // ends the first two and leaves the third to go down with the node.
        uint32_t ending = step.b;
        for (ClientId c : clients)
          if (model_.nodeOf(c) == n && (ending >>= 1) % 2) {
            said += ", client " + std::to_string(c) + " ended first";
            machine_.disconnect(c);
            model_.disconnect(c);
          }
      }
      setRun(n, NodeRun::Down);
      machine_.nodeDown(n);
      model_.nodeDown(n);
      return std::nullopt;
    }
    case Op::Partition: {
      if (model_.partitioned()) return std::nullopt;
      // Two or three sides, but not more than there are nodes, since each side gets at least one.
      size_t count = std::min<size_t>(2 + step.a % 2, setup_.nodes);
      std::vector<NodeNumber> order;
      for (NodeNumber n = 1; n <= setup_.nodes; ++n) order.push_back(n);
      // Seeded from the step alone, so the split does not depend on the generator that drew the
      // schedule and comes out the same in a replay.
      std::mt19937 shuffle(step.c);
      std::shuffle(order.begin(), order.end(), shuffle);
      std::vector<std::vector<NodeNumber>> sides(count);
      // The first `count` nodes each open a side, so none is empty; a bit shift of b places the
      // rest. With two sides, order 3,1,4,2 and b = 8: node 4 goes to (8 >> 2) % 2 = 0 and node 2
      // to (8 >> 3) % 2 = 1, giving {3,4} and {1,2}.
      for (size_t i = 0; i < order.size(); ++i) sides[i < count ? i : (step.b >> i) % count].push_back(order[i]);
      for (auto &s : sides) std::sort(s.begin(), s.end());
      said = "partition into";
      for (const auto &s : sides) said += " " + nodeList(s);
      // The cluster must return the same sides in the same order, because Heal later compares and
      // passes on winners by side number.
      if (cluster_ && cluster_->partition(sides) != sides)
        return broken("partitions", "the cluster numbers its sides otherwise");
      // Has to be in place before settle runs, since the quorum check counts the nodes of a side
      // from it.
      for (size_t s = 0; s < sides.size(); ++s)
        for (NodeNumber n : sides[s]) sideOfNode_[n] = static_cast<int>(s);
      bool got = machine_.partition(sides), want = model_.partition(sides);
      if (got != want) return broken("partitions", std::string("partition answered ") + (got ? "true" : "false"));
      return std::nullopt;
    }
    case Op::Heal: {
      said = "heal";
      std::vector<NodeNumber> got, want;
      if (setup_.namedWinner && model_.partitioned()) {
        // One decision, from the nodes up: a stopping node is not up.
        std::vector<std::vector<NodeNumber>> up = upBySide();
        size_t winner = GroupModel::winnerBy(up);
        // Only nodes that are up can lose. They are gathered side by side and then sorted, because
        // the comparison with the cluster's list also compares the order.
        std::vector<NodeNumber> losers;
        for (size_t s = 0; s < up.size(); ++s)
          if (s != winner) losers.insert(losers.end(), up[s].begin(), up[s].end());
        std::sort(losers.begin(), losers.end());
        size_t decided = winner;
        if (cluster_) {
          std::vector<NodeNumber> restarted;
          decided = cluster_->heal(restarted);
          if (decided != winner || restarted != losers)
            return broken("one heal decision", "the cluster chose side " + std::to_string(decided) + " and nodes " +
                                                   nodeList(restarted) + ", the heal rule side " + std::to_string(winner));
        }
        said += ": side " + std::to_string(decided) + " wins";
        // With a cluster, `decided` has already been checked against the heal rule, so machine and
        // model receive the same side here.
        got = machine_.heal(decided);
        want = model_.heal(winner);
      } else {
        // Both must find the winner themselves, or agree on what a heal without a partition does,
        // which can occur once shrink has removed the Partition step.
        got = machine_.heal();
        want = model_.heal(std::nullopt);
      }
      // Puts all nodes back on side 0 before settle counts quorum over the whole cluster.
      std::fill(sideOfNode_.begin(), sideOfNode_.end(), 0);
      if (got != want) return broken("heal rule", "losing nodes " + nodeList(got) + ", expected " + nodeList(want));
      return std::nullopt;
    }
    case Op::Time: {
      static const int STEPS_MS[] = {500, 1000, 2000, 3000, 7000};
      // The clock accumulates and both sides receive the absolute time: steps of 500 and 2000 ms
      // call advanceTime with 500 and then 2500. It moves only here, so limits expire in these
      // steps and not in the drain.
      now_ += Millis(STEPS_MS[step.a % 5]);
      said = "time " + std::to_string(now_.count()) + " ms";
      machine_.advanceTime(now_);
      model_.advanceTime(now_);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Empties the outputs of both and compares them. Order is checked within each client's handle, not
// between handles, since nothing here relates one stream to another.
std::optional<Violation> Harness::settle() {
  Outputs out = machine_.takeOutputs();
  Streams want = model_.takeDeliveries();
  Streams got;
  for (Delivery &d : out.deliveries) got[{d.client, d.notification.gs_handle}].push_back(std::move(d.notification));
  // Still the full count: the loop above moved the notifications out but left the elements in the
  // vector.
  deliveries_ += out.deliveries.size();
  // The union of both key sets, so that a stream only one of the two delivered to is also
  // compared.
  std::set<Stream> streams;
  for (const auto &entry : got) streams.insert(entry.first);
  for (const auto &entry : want) streams.insert(entry.first);
  for (const Stream &s : streams) {
    const std::vector<ha_gs_notification_t> &w = want[s], &g = got[s];
    std::string where = "client " + std::to_string(s.first) + " handle " + std::to_string(s.second);
    // Finds the first position where the two differ; everything before it agrees, and the
    // violation is described from there.
    size_t i = 0;
    while (i < w.size() && i < g.size() && w[i] == g[i]) ++i;
    if (i == w.size() && i == g.size()) {
      auto &all = seen_[s];
      all.insert(all.end(), g.begin(), g.end());
      continue;
    }
    if (i == g.size()) return broken("no loss", where + " missed " + describe(w[i]));
    if (i == w.size()) {
      // An extra notification equal to one expected on this stream in this step counts as a
      // repeat. Otherwise the stream counts as held if something was expected on it or the model
      // still has it as member, joiner or subscriber.
      bool again = std::find(w.begin(), w.end(), g[i]) != w.end();
      return broken(again ? "no duplicates" : unexpected(g[i], !w.empty() || model_.holds(s)), where + " got " + describe(g[i]));
    }
    return broken(brokenBy(w[i], g[i]), where + " notification " + std::to_string(i) + ":\n    expected " + describe(w[i]) +
                                            "\n    got      " + describe(g[i]));
  }
  std::vector<Deactivation> wantRun = model_.takeDeactivations();
  // Compared position by position, so the order of the deactivations counts as well as their
  // contents.
  bool same = wantRun.size() == out.deactivations.size();
  for (size_t i = 0; same && i < wantRun.size(); ++i) {
    const Deactivation &x = wantRun[i], &y = out.deactivations[i];
    same = x.node == y.node && x.client == y.client && x.program == y.program && x.flag == y.flag;
  }
  if (!same)
    return broken("expel deactivations", std::to_string(out.deactivations.size()) + " deactivations, expected " +
                                             std::to_string(wantRun.size()));
  if (auto v = checkViews()) return v;
  if (cluster_)
    for (NodeNumber n = 1; n <= setup_.nodes; ++n) {
      // Quorum: with N nodes defined and A up on the node's side, 2A > N has it, 2A = N is
      // pending, else none; a node not up has none.
      size_t active = 0;
      for (NodeNumber m = 1; m <= setup_.nodes; ++m) active += runs_[m] == NodeRun::Up && sideOfNode_[m] == sideOfNode_[n];
      // State 0 is quorum, 1 pending, 2 none. With 5 nodes, 3 up on a side give 6 > 5 and state 0,
      // while 2 give 4 and state 2; with 4 nodes split evenly, 4 = 4 gives state 1.
      int expected = runs_[n] != NodeRun::Up ? 2 : 2 * active > setup_.nodes ? 0 : 2 * active == setup_.nodes ? 1 : 2;
      if (cluster_->quorum(n) != expected)
        return broken("quorum", "node " + std::to_string(n) + " has quorum state " + std::to_string(cluster_->quorum(n)) +
                                    ", expected " + std::to_string(expected));
    }
  return std::nullopt;
}

// Asks the machine through one node of each side and compares with the model's view, failed
// members included.
std::optional<Violation> Harness::checkViews() {
  for (size_t s = 0; s < model_.sideCount(); ++s) {
    const int side = static_cast<int>(s);
    NodeNumber on = nodeOnSide(side);
    for (const char *g : {GROUPS[0], GROUPS[1], HA_GS_HOST_MEMBERSHIP_GROUP}) {
      ha_gs_membership_t got = machine_.members(on, g), want = model_.view(side, g);
      // A duplicate is looked for in a sorted copy because the original order is needed for the
      // comparison after it. The duplicate test comes first so that it gets its own guarantee.
      ha_gs_membership_t sorted = got;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return broken("no provider id twice in a view", std::string(g) + " lists " + list(got));
      if (got != want)
        return broken("views and membership order", std::string(g) + " on side " + std::to_string(side) + " lists " +
                                                        list(got) + ", expected " + list(want));
      if (g != HA_GS_HOST_MEMBERSHIP_GROUP && machine_.protocolRunning(on, g) != model_.running(side, g))
        return broken("serialisation", std::string(g) + (model_.running(side, g) ? " runs no protocol" : " runs a protocol"));
    }
  }
  return std::nullopt;
}

// Approves open ballots one at a time and settles after each, so the deliveries this causes are
// checked too. The histories are examined last, because they are compared with the final views and
// those hold still only when no protocol runs.
std::optional<Violation> Harness::drain() {
  // Marks a violation as found after the last step; play replaces it with a real position.
  index_ = SIZE_MAX;
  // The bound stops a protocol that opens ballots without end from hanging the test; the check
  // below then finds it still running.
  for (int round = 0; round < 500; ++round) {
    std::vector<GroupModel::Voter> open = model_.openBallots();
    if (open.empty()) break;
    const GroupModel::Voter &v = open.front();
    Request r;
    r.kind = RequestKind::Vote;
    r.handle = v.stream.second;
    r.vote = HA_GS_VOTE_APPROVE;
    std::string said;
    if (auto bad = ask(v.stream.first, r, said)) return bad;
    if (auto bad = settle()) return bad;
  }
  for (size_t s = 0; s < model_.sideCount(); ++s)
    for (const char *g : GROUPS)
      if (model_.running(static_cast<int>(s), g)) return broken("ballots and outcomes", std::string(g) + " never ends its protocol");
  if (model_.anyFailedListed()) return broken("views equal the live members after a drain", "a failed member is listed");
  if (auto v = checkNotifications()) return v;
  return checkSubscriptions();
}

// What every member that stays saw since it joined: the same notifications, in one order,
// and the last of them shows the view.
std::optional<Violation> Harness::checkNotifications() {
  // One member's history in a form that can be compared between members, with the parts that
  // rightly differ removed.
  struct Since {
    std::vector<ha_gs_notification_t> seen;
    std::string group;
    int side;
  };
  std::map<Stream, Since> members;
  for (const GroupModel::Provider &m : model_.liveMembers()) {
    const std::vector<ha_gs_notification_t> &all = seen_[m.stream];
    size_t from = all.size();
    // Searches backwards for the latest approved join that lists this id, because the same client
    // and handle may have been a member before, and that earlier time does not count.
    for (size_t i = all.size(); i-- > 0;) {
      const ha_gs_notification_t &n = all[i];
      if (n.gs_notification_type == HA_GS_APPROVED_NOTIFICATION && n.gs_request_type == HA_GS_JOIN &&
          std::count(n.gs_changing_members.begin(), n.gs_changing_members.end(), m.id)) {
        from = i;
        break;
      }
    }
    if (from == all.size())
      return broken("joiners see everything from their own join", "member " + list({m.id}) + " never saw its join approved");
    Since since{{}, m.group, m.side};
    for (size_t i = from; i < all.size(); ++i) {
      ha_gs_notification_t n = all[i];
      // A handle can have received subscription reports as well; they are not part of the group's
      // common sequence.
      if (n.gs_notification_type == HA_GS_SUBSCRIPTION_NOTIFICATION) continue;
      // The handle is each client's own number and the proposer in a join notification may differ
      // between receivers, so both are blanked before histories are compared.
      n.gs_handle = 0;
      if (n.gs_request_type == HA_GS_JOIN) n.gs_proposer = 0;
      since.seen.push_back(std::move(n));
    }
    ha_gs_membership_t view = machine_.members(nodeOnSide(m.side), m.group);
    // Announcements are passed over when looking for the last view shown, as they do not stand for
    // a step of the membership.
    const ha_gs_notification_t *last = nullptr;
    for (const ha_gs_notification_t &n : since.seen)
      if (n.gs_notification_type != HA_GS_ANNOUNCEMENT_NOTIFICATION) last = &n;
    if (!last || last->gs_current_membership != view)
      return broken("views equal the live members after a drain",
                    "member " + list({m.id}) + " was last shown " + (last ? list(last->gs_current_membership) : "nothing") +
                        ", the view is " + list(view));
    members[m.stream] = std::move(since);
  }
  for (const auto &[a, x] : members)
    for (const auto &[b, y] : members) {
      // The pair is visited in both orders, so skipping the one where x is shorter loses nothing.
      // Groups on different sides are separate and are not compared.
      if (x.group != y.group || x.side != y.side || x.seen.size() < y.seen.size()) continue;
      // The member with the shorter history joined later, so its history must be the tail of the
      // longer one: if x saw 5 notifications and y saw 3, the last 3 of x must equal y's.
      if (!std::equal(y.seen.begin(), y.seen.end(), x.seen.end() - static_cast<long>(y.seen.size())))
        return broken("agreement and order among members that stay",
                      "client " + std::to_string(b.first) + " saw other notifications since its join than client " +
                          std::to_string(a.first));
    }
  return std::nullopt;
}

// Each complete subscription's reports, applied in order, give every report's membership
// and, at the end, the real one.
std::optional<Violation> Harness::checkSubscriptions() {
  for (const GroupModel::Watcher &w : model_.watchers()) {
    // Only subscriptions that learn of both joins and leaves can be added up, whether through
    // deltas or full memberships. One with leaves alone, for example, is skipped.
    bool complete = (w.control & (HA_GS_SUBSCRIBE_DELTA_JOINS | HA_GS_SUBSCRIBE_MEMBERSHIP)) &&
                    (w.control & (HA_GS_SUBSCRIBE_DELTA_LEAVES | HA_GS_SUBSCRIBE_MEMBERSHIP));
    if (!complete) continue;
    // A multiset keeps an id twice if it is reported as joining twice, so the repeat shows up as a
    // difference where a set would hide it.
    std::multiset<ha_gs_provider_t> view;
    std::string where = "client " + std::to_string(w.stream.first) + " handle " + std::to_string(w.stream.second);
    const std::vector<ha_gs_notification_t> &reports = seen_[w.stream];
    for (size_t i = subscribedAt_[w.stream]; i < reports.size(); ++i) {
      const ha_gs_notification_t &n = reports[i];
      uint32_t type = n.gs_subscription_type;
      // A full membership replaces the sum so far and deltas change it. A join of A and B followed
      // by a leave of A adds up to {B}, which must equal the current membership that the second
      // report carries.
      if (type & HA_GS_SUBSCRIPTION_MEMBERSHIP) view = {n.gs_current_membership.begin(), n.gs_current_membership.end()};
      if (type & HA_GS_SUBSCRIPTION_DELTA_JOIN) view.insert(n.gs_changing_members.begin(), n.gs_changing_members.end());
      if (type & HA_GS_SUBSCRIPTION_DELTA_LEAVE)
        for (ha_gs_provider_t id : n.gs_changing_members)
          if (view.count(id)) view.erase(view.find(id));
      if (type & HA_GS_SUBSCRIPTION_DISSOLVED) view.clear();
      std::multiset<ha_gs_provider_t> reported(n.gs_current_membership.begin(), n.gs_current_membership.end());
      if (view != reported)
        return broken("subscriptions add up to the real membership", where + ": after " + describe(n) + " the reports add up to " +
                                                                        std::to_string(view.size()) + " members");
    }
    // The real membership is read through the subscriber's own node, so during a partition it is
    // that of the subscriber's side.
    ha_gs_membership_t real = machine_.members(model_.nodeOf(w.stream.first), w.group);
    if (view != std::multiset<ha_gs_provider_t>(real.begin(), real.end()))
      return broken("subscriptions add up to the real membership", where + " of " + w.group + ": the membership is " + list(real));
  }
  return std::nullopt;
}

// ---- schedules ---------------------------------------------------------------------------------

Setup drawSetup(std::mt19937_64 &rng) {
  // A seed stands for this exact order of draws. Adding, removing or reordering a call to rng,
  // here or in drawOp and play, changes the schedule that every seed produces.
  Setup s;
  s.nodes = 3 + rng() % 3;
  s.namedWinner = rng() % 10 < 7;
  static const ha_gs_batch_control_t BATCHES[] = {HA_GS_BATCH_BOTH, HA_GS_NO_BATCHING, HA_GS_BATCH_JOINS, HA_GS_BATCH_LEAVES};
  static const uint32_t LIMITS[] = {0, 2, 5};
  for (size_t g = 0; g < 2; ++g) {
    ha_gs_group_attributes_t &a = s.groups[g];
    a.gs_sizeof_group_attributes = 44;
    a.gs_client_version = 1;
    a.gs_group_name = GROUPS[g];
    a.gs_batch_control = BATCHES[rng() % 4];
    // Only the second group can be one-phase, with a chance of two in five; for the first one the
    // test stops at g == 1 and draws no number.
    a.gs_num_phases = g == 1 && rng() % 5 < 2 ? HA_GS_ONE_PHASE : HA_GS_N_PHASE;
    a.gs_group_default_vote = rng() % 10 < 7 ? HA_GS_VOTE_REJECT : HA_GS_VOTE_APPROVE;
    a.gs_merge_control = rng() % 2 ? HA_GS_NOTIFY_MERGE : HA_GS_DISSOLVE_MERGE;
    a.gs_time_limit = LIMITS[rng() % 3];
  }
  return s;
}

// The next operation, weighted by what the state offers.
Op drawOp(const Harness &h, std::mt19937_64 &rng) {
  // Reads the model and not the machine, so a faulty machine does not influence what is drawn
  // before the difference is noticed.
  const GroupModel &m = h.model();
  size_t clients = m.clients().size(), members = m.liveMembers().size(), open = m.openBallots().size();
  size_t up = h.nodesIn(NodeRun::Up).size();
  bool cluster = h.setup().namedWinner;
  // Operations that could do nothing in this state mostly weigh 0, such as Heal without a
  // partition. An open ballot makes Vote by far the likeliest, so that protocols get to their end;
  // small weights remain for requests that should be refused.
  std::pair<Op, size_t> weights[] = {
      {Op::Connect, clients < 8 ? 6u : 1u},
      {Op::Join, members < 12 ? 10u : 3u},
      {Op::Message, members ? 5u : 1u},
      {Op::State, members ? 4u : 1u},
      {Op::Leave, 2},
      {Op::Expel, members > 1 ? 4u : 1u},
      {Op::Vote, open ? 30u : 1u},
      {Op::Goodbye, 3},
      {Op::Disconnect, clients ? 4u : 0u},
      {Op::Subscribe, 2},
      {Op::Unsubscribe, 1},
      {Op::Refused, 1},
      {Op::NodeStart, h.nodesIn(NodeRun::Down).empty() ? 0u : 3u},
      {Op::NodeStop, cluster && up > 1 ? 1u : 0u},
      {Op::NodeStopped, cluster ? (h.nodesIn(NodeRun::Stopping).empty() ? 0u : 2u) : (up > 1 ? 1u : 0u)},
      {Op::NodeKill, up > 1 ? 1u : 0u},
      {Op::Partition, m.partitioned() ? 0u : 2u},
      {Op::Heal, m.partitioned() ? 3u : 0u},
      {Op::Time, 5},
  };
  size_t total = 0;
  for (const auto &w : weights) total += w.second;
  // Walks the table, taking each weight off the pick. With no clients, Connect weighs 6 and Join
  // 10: a pick of 7 passes Connect, becomes 1 and lands on Join.
  size_t pick = rng() % total;
  for (const auto &w : weights) {
    if (pick < w.second) return w.first;
    pick -= w.second;
  }
  return Op::Time;
}

// Serves both generation and replay. When drawing, each step is chosen from the state the earlier
// ones produced and appended to the schedule, so the returned schedule can be replayed without the
// generator; rng is used only then and may be null otherwise.
Checked play(Schedule schedule, const ClusterMaker &cluster, bool drawing, size_t length, std::mt19937_64 *rng,
             std::vector<std::string> *trace) {
  Checked run;
  Harness h(schedule.setup, cluster);
  size_t count = drawing ? length : schedule.steps.size();
  for (size_t i = 0; i < count; ++i) {
    // The braces guarantee evaluation from left to right, so the operation is drawn before a, b
    // and c. As arguments of a plain call their order would be open and a seed could mean
    // different things.
    if (drawing) schedule.steps.push_back({drawOp(h, *rng), static_cast<uint32_t>((*rng)()),
                                           static_cast<uint32_t>((*rng)()), static_cast<uint32_t>((*rng)())});
    std::string said;
    run.violation = h.apply(schedule.steps[i], i, said);
    // Recorded before the check for a violation, so the trace includes the step that failed.
    if (trace) trace->push_back(std::to_string(i) + ": " + said);
    if (run.violation) break;
  }
  if (!run.violation) run.violation = h.drain();
  // A failure in the drain gets the position just past the last step. Left at SIZE_MAX, the
  // `violation.step + 1` in shrink would wrap to 0 and cut the whole schedule away.
  if (run.violation && run.violation->step == SIZE_MAX) run.violation->step = schedule.steps.size();
  run.deliveries = h.deliveries();
  run.schedule = std::move(schedule);
  return run;
}

}  // namespace

std::string describe(const Setup &setup) {
  std::string s = std::to_string(setup.nodes) + " nodes, " + (setup.namedWinner ? "heals name their winner" : "the machine decides heals");
  for (const ha_gs_group_attributes_t &a : setup.groups) {
    s += "; " + a.gs_group_name + (a.gs_num_phases == HA_GS_ONE_PHASE ? " one-phase" : " n-phase") + " default " +
         (a.gs_group_default_vote == HA_GS_VOTE_REJECT ? "REJECT" : "APPROVE") + " limit " +
         std::to_string(a.gs_time_limit) + " batch " + std::to_string(a.gs_batch_control) +
         (a.gs_merge_control == HA_GS_NOTIFY_MERGE ? " notify-merge" : " dissolve-merge");
  }
  return s;
}

// One generator supplies the setup and then the steps, so seed and length together determine the
// schedule as long as the code under test behaves the same.
Checked generate(uint64_t seed, size_t length, const ClusterMaker &cluster) {
  std::mt19937_64 rng(seed);
  Schedule s;
  s.seed = seed;
  s.setup = drawSetup(rng);
  return play(std::move(s), cluster, true, length, &rng, nullptr);
}

Checked replay(const Schedule &schedule, const ClusterMaker &cluster, std::vector<std::string> *trace) {
  return play(schedule, cluster, false, 0, nullptr, trace);
}

// Repeatedly removes runs of steps and keeps each removal after which the schedule still fails.
// Each attempt is a complete replay with a fresh harness.
Schedule shrink(const Schedule &failing, const Violation &violation, const ClusterMaker &cluster) {
  Schedule best = failing;
  // Steps after the failing one were not needed for it. For a failure in the drain the position is
  // past the end and the minimum keeps all steps.
  best.steps.resize(std::min(best.steps.size(), violation.step + 1));
  auto stillFails = [&](const Schedule &s) {
    std::optional<Violation> v = replay(s, cluster).violation;
    // Only the guarantee has to match; step and detail may change. Without this, shrinking could
    // drift to an unrelated failure.
    return v && v->guarantee == violation.guarantee;
  };
  // Halves the run length each time: 40 steps are tried in runs of 20, 10, 5, 2 and 1. Each length
  // is repeated until a full pass removes nothing, so at the end no single step can be left out.
  for (size_t chunk = std::max<size_t>(best.steps.size() / 2, 1);; chunk /= 2) {
    bool progress = true;
    while (progress) {
      progress = false;
      // After a successful removal `at` stays where it is, because the following steps have moved
      // into its place.
      for (size_t at = 0; at < best.steps.size();) {
        Schedule fewer = best;
        fewer.steps.erase(fewer.steps.begin() + static_cast<long>(at),
                          fewer.steps.begin() + static_cast<long>(std::min(at + chunk, fewer.steps.size())));
        if (stillFails(fewer)) {
          best = std::move(fewer);
          progress = true;
        } else {
          at += chunk;
        }
      }
    }
    // Has to end here, as halving 1 would give runs of length 0, which remove nothing and still
    // fail, and the loop would not end.
    if (chunk == 1) break;
  }
  return best;
}

// Answers the report on the first failing seed, or nothing if all pass.
std::optional<std::string> checkSchedules(uint64_t count, const ClusterMaker &cluster) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
  // Sanitised and unoptimised builds run slower, so they take a thirtieth of the schedules: 3000
  // become 100. A count from the environment is applied afterwards and is not reduced.
  count /= 30;
#endif
  auto setting = [](const char *name, uint64_t fallback) {
    const char *value = std::getenv(name);
    // An unset or empty variable gives the fallback; text that does not start with a number is
    // read as 0.
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
  };
  const uint64_t first = setting("VEK_GS_SEED", 26000);
  count = setting("VEK_GS_SCHEDULES", count);
  std::printf("random schedules: %llu of them from seed %llu\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(first));
  size_t deliveries = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    // The length follows from the seed, 60 to 259 steps: seed 26000 gives 60, seed 26199 gives
    // 259. Running one seed by itself therefore repeats the same schedule.
    Checked run = generate(seed, 60 + seed % 200, cluster);
    deliveries += run.deliveries;
    if (!run.violation) continue;
    Schedule small = shrink(run.schedule, *run.violation, cluster);
    std::vector<std::string> trace;
    // Replayed once more for the trace, which shrink does not collect.
    Checked again = replay(small, cluster, &trace);
    // The detail should describe the shortened schedule that is printed; the original violation
    // stands in should that replay pass.
    const Violation &seen = again.violation ? *again.violation : *run.violation;
    std::string text = "seed " + std::to_string(seed) + " breaks \"" + run.violation->guarantee + "\" at step " +
                       std::to_string(run.violation->step) + " of " + std::to_string(run.schedule.steps.size()) + " (" +
                       describe(run.schedule.setup) + ")\nshrunk to " + std::to_string(small.steps.size()) + " steps:\n";
    for (const std::string &line : trace) text += "  " + line + "\n";
    return text + "  -> " + seen.guarantee + ": " + seen.detail + "\nagain with VEK_GS_SEED=" + std::to_string(seed) +
           " VEK_GS_SCHEDULES=1";
  }
  std::printf("%llu schedules, %zu deliveries checked\n", static_cast<unsigned long long>(count), deliveries);
  return std::nullopt;
}

}  // namespace dorv_gs::checking
