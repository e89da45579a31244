#pragma once
// An independent model of group services, written from the guarantees that GroupMachine.h,
// GsTypes.h and GsTransport.h state rather than from the machine: fed the same inputs as
// the machine, it says what the machine must answer, what each handle of each client must
// receive and in which order, which deactivations must run and which nodes lose at a heal.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs::checking {

using Bytes = std::vector<char>;
using Stream = std::pair<ClientId, uint32_t>;  // one handle of one client
using Streams = std::map<Stream, std::vector<ha_gs_notification_t>>;

// What a request must get: one of the refusals, or, when none applies, exactly the reply.
struct Expected {
  std::set<int32_t> refusals;
  Reply reply;
};

class GroupModel {
 public:
  // What the generator of schedules may ask about.
  struct Voter {
    Stream stream;
    std::string group;
  };
  struct Provider {
    Stream stream;
    std::string group;
    ha_gs_provider_t id = 0;
    int side = 0;
  };
  struct Watcher {
    Stream stream;
    std::string group;
    uint32_t control = 0;
  };

  explicit GroupModel(uint32_t activeVersion) : activeVersion_(activeVersion) {}

  void nodeUp(NodeNumber node);
  void nodeDown(NodeNumber node);
  bool connect(ClientId client, NodeNumber node);
  void disconnect(ClientId client);
  Expected request(ClientId client, const Request &request);
  void advanceTime(Millis now);
  bool partition(const std::vector<std::vector<NodeNumber>> &sides);
  // The winner by the heal rule when none is named; answers the losing nodes.
  std::vector<NodeNumber> heal(std::optional<size_t> winner);
  // The heal rule: most nodes up; a tie goes to the side holding the lowest node number up.
  static size_t winnerBy(const std::vector<std::vector<NodeNumber>> &upBySide);

  Streams takeDeliveries() { return std::exchange(deliveries_, {}); }
  std::vector<Deactivation> takeDeactivations() { return std::exchange(deactivations_, {}); }

  // State, as the guarantees make it.
  bool partitioned() const { return partitioned_; }
  size_t sideCount() const { return partitioned_ ? sideCount_ : 1; }
  int sideOf(NodeNumber node) const;
  const std::vector<NodeNumber> &upNodes() const { return up_; }
  std::vector<ClientId> clients() const;
  NodeNumber nodeOf(ClientId client) const { return clients_.at(client).node; }
  bool initialized(ClientId client) const { return clients_.at(client).initialized; }
  std::vector<Voter> openBallots() const;
  std::vector<Provider> liveMembers() const;
  std::vector<Watcher> watchers() const;
  bool exists(int side, const std::string &group) const { return groups_.count({side, group}) != 0; }
  bool running(int side, const std::string &group) const;
  // The view of a group on a side (failed members included), or of host membership.
  ha_gs_membership_t view(int side, const std::string &group) const;
  // Whether the handle is a live member, a joiner or a subscriber.
  bool holds(const Stream &stream) const;
  // Whether a failed member is still listed anywhere.
  bool anyFailedListed() const;

 private:
  struct Who {
    ClientId client = 0;
    uint32_t handle = 0;
    ha_gs_provider_t id = 0;
  };
  struct Entry {
    Who who;
    bool failed = false;
  };
  struct Ballot {
    ha_gs_provider_t voter = 0;
    std::optional<ha_gs_vote_value_t> vote;
    std::optional<Bytes> message, state;
  };
  struct Run {
    ha_gs_request_t type = HA_GS_NO_REQUEST;
    ha_gs_num_phases_t phases = HA_GS_N_PHASE;
    uint32_t limit = 0;
    ha_gs_provider_t proposer = 0;
    std::vector<Who> changing;
    std::vector<ha_gs_leave_entry_t> leaves;
    uint32_t phase = 0;
    std::vector<Ballot> ballots;
    std::optional<Bytes> proposed, message;
    std::optional<Millis> deadline;
    uint32_t deactivateAt = 0;
    std::string flag;
  };
  struct Copy {
    ha_gs_group_attributes_t attributes;
    std::vector<Entry> view;
    std::optional<Bytes> state;
    std::optional<Run> run;
    std::vector<Who> waiting;  // joins held
    std::vector<std::pair<ha_gs_provider_t, ha_gs_leave_reason_t>> leaving;  // failed, awaiting their leave
  };
  struct Process {
    NodeNumber node = 0;
    bool initialized = false;
    std::string deactivatePath;
  };
  struct Subscriber {
    Stream stream;
    std::string group;
    uint32_t control = 0;
  };
  using Key = std::pair<int, std::string>;
  using Failing = std::function<std::optional<ha_gs_leave_reason_t>(const Who &)>;

  // Requests.
  Expected join(ClientId client, const Request &r);
  Expected propose(ClientId client, const Request &r);
  Expected vote(ClientId client, const Request &r);
  Expected goodbye(ClientId client, uint32_t handle);
  Expected subscribe(ClientId client, const Request &r);
  std::optional<Key> memberKey(ClientId client, uint32_t handle) const;  // live members only
  bool handleTaken(ClientId client, uint32_t handle) const;
  size_t handlesOf(ClientId client) const;

  // Protocols.
  void startNext(const Key &key);
  void begin(const Key &key, Run run);
  void nextPhase(const Key &key);
  void conclude(const Key &key, bool timedOut);
  void approve(const Key &key, uint32_t summary);
  void reject(const Key &key, uint32_t summary);
  void afterward(const Key &key);  // a protocol ended: the group ends or the next runs
  void fail(const Key &key, const Failing &failing);
  void failAll(const Failing &failing);
  std::vector<Who> recipients(const Copy &g) const;
  void tell(const Copy &g, const std::vector<Who> &to, ha_gs_notification_type_t type, uint32_t summary,
            uint32_t updated);
  void announce(const std::vector<Who> &to, uint32_t summary, const ha_gs_membership_t &listed);
  void deactivate(const Run &run);

  // Subscriptions.
  void report(const Subscriber &s, uint32_t type, const ha_gs_membership_t &changing,
              const ha_gs_membership_t &current, const std::optional<Bytes> &state);
  void reportChange(const Key &key, uint32_t type, const ha_gs_membership_t &changing);
  void reportFull(const Subscriber &s, const Key &key);
  ha_gs_membership_t hostView(int side) const;

  uint32_t activeVersion_;
  Millis now_{0};
  std::vector<NodeNumber> up_;  // in the order they came up
  std::set<NodeNumber> seen_;
  bool partitioned_ = false;
  size_t sideCount_ = 0;
  std::map<NodeNumber, int> sides_;
  std::map<ClientId, Process> clients_;
  std::map<Key, Copy> groups_;
  std::vector<Subscriber> subscribers_;
  Streams deliveries_;
  std::vector<Deactivation> deactivations_;
};

}  // namespace dorv_gs::checking
