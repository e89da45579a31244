/*
 * Drives a GroupMachine directly, with a clock that moves only when a test calls advance. The
 * request helpers fill a Request and pass it to send, which hands it to the machine and then pumps
 * the outputs into one inbox per client. Tests read and empty those inboxes with take or one.
 * Calls made on the machine itself, such as nodeUp or heal, need a pump before their effects show.
 * The short forms use handle 1, except subscribe, which takes its handle from the caller.
 */
#pragma once
// A small cluster around one GroupMachine: clients by node, their notifications collected
// per client, and short forms of the requests the tests make.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs::testing {

inline ha_gs_group_attributes_t groupAttributes(const std::string &name = "VEK.Ombrel",
                                                ha_gs_vote_value_t defaultVote = HA_GS_VOTE_REJECT) {
  ha_gs_group_attributes_t a;
  a.gs_sizeof_group_attributes = 44;
  a.gs_client_version = 1;
  a.gs_batch_control = HA_GS_BATCH_BOTH;
  // With n phases a join waits for votes, which is why formGroup has every member approve.
  a.gs_num_phases = HA_GS_N_PHASE;
  // Counted for each member that has not voted when the time limit runs out.
  a.gs_group_default_vote = defaultVote;
  a.gs_merge_control = HA_GS_DISSOLVE_MERGE;
  a.gs_time_limit = 180;
  a.gs_group_name = name;
  return a;
}

inline std::vector<char> bytes(const std::string &text) { return {text.begin(), text.end()}; }

class MachineFixture : public ::testing::Test {
 protected:
  MachineFixture() {
    // The nodes must be up before client() connects to them.
    for (NodeNumber node = 1; node <= 3; ++node) machine.nodeUp(node);
  }

  // A connected, initialised client process on a node.
  ClientId client(NodeNumber node) {
    ClientId id = nextClient++;
    EXPECT_TRUE(machine.connect(id, node));
    Request init;
    init.kind = RequestKind::Initialize;
    init.deactivate_path = "/usr/sbin/dorv/bin/stopqel";
    EXPECT_EQ(send(id, init).rc, HA_GS_OK);
    // join takes the provider instance from here. A client missing from the map would get instance
    // 0, since operator[] adds a zero entry.
    nodeOf[id] = node;
    return id;
  }

  Reply send(ClientId id, const Request &request) {
    Reply reply = machine.request(id, request);
    // Pumping before the return means that whatever the request caused is already in the inboxes
    // when the caller sees the reply.
    pump();
    return reply;
  }

  void pump() {
    Outputs out = machine.takeOutputs();
    for (Delivery &d : out.deliveries) inbox[d.client].push_back(std::move(d.notification));
    deactivations.insert(deactivations.end(), out.deactivations.begin(), out.deactivations.end());
  }

  std::vector<ha_gs_notification_t> take(ClientId id) { return std::exchange(inbox[id], {}); }

  // The only notification a client received; fails the test otherwise.
  ha_gs_notification_t one(ClientId id) {
    // Empties the inbox even when the count is wrong, and the test goes on with the first
    // notification or a blank one.
    std::vector<ha_gs_notification_t> got = take(id);
    EXPECT_EQ(got.size(), 1u) << "client " << id;
    return got.empty() ? ha_gs_notification_t{} : got.front();
  }

  int32_t join(ClientId id, const ha_gs_group_attributes_t &a = groupAttributes()) {
    Request r;
    r.kind = RequestKind::Join;
    r.handle = 1;
    r.instance = nodeOf[id];
    r.attributes = a;
    return send(id, r).rc;
  }

  int32_t vote(ClientId id, ha_gs_vote_value_t v, const std::string &state = "", const std::string &message = "") {
    Request r;
    r.kind = RequestKind::Vote;
    r.handle = 1;
    r.vote = v;
    // An empty string means nothing is attached, so an empty state cannot be voted with this
    // helper; changeState sets its flag regardless.
    r.has_state = !state.empty();
    r.state = bytes(state);
    r.has_message = !message.empty();
    r.message = bytes(message);
    return send(id, r).rc;
  }

  int32_t sendMessage(ClientId id, const std::string &message, ha_gs_num_phases_t phases, uint32_t limit = 0) {
    Request r;
    r.kind = RequestKind::SendMessage;
    r.handle = 1;
    r.has_message = true;
    r.message = bytes(message);
    r.phases = phases;
    r.time_limit = limit;
    return send(id, r).rc;
  }

  int32_t changeState(ClientId id, const std::string &state, ha_gs_num_phases_t phases) {
    Request r;
    r.kind = RequestKind::ChangeState;
    r.handle = 1;
    r.has_state = true;
    r.state = bytes(state);
    r.phases = phases;
    return send(id, r).rc;
  }

  int32_t leave(ClientId id, ha_gs_num_phases_t phases, uint32_t code = 1) {
    Request r;
    r.kind = RequestKind::Leave;
    r.handle = 1;
    r.leave_code = code;
    r.phases = phases;
    return send(id, r).rc;
  }

  int32_t expel(ClientId id, std::vector<ha_gs_provider_t> who, ha_gs_num_phases_t phases, uint32_t deactivatePhase) {
    Request r;
    r.kind = RequestKind::Expel;
    r.handle = 1;
    r.expel.gs_expel_list = std::move(who);
    r.expel.gs_num_phases = phases;
    r.expel.gs_time_limit = 180;
    r.expel.gs_deactivate_phase = deactivatePhase;
    r.expel.gs_deactivate_flag = "EXPEL";
    return send(id, r).rc;
  }

  int32_t subscribe(ClientId id, uint32_t handle, const std::string &group, uint32_t control) {
    Request r;
    r.kind = RequestKind::Subscribe;
    r.handle = handle;
    r.attributes.gs_group_name = group;
    r.subscription_control = control;
    return send(id, r).rc;
  }

  void advance(std::chrono::seconds by) {
    // The machine is given absolute time, so the steps add up: advancing 9 seconds and then 1
    // passes it 9000 and then 10000 milliseconds.
    now += by;
    machine.advanceTime(now);
    pump();
  }

  // Joins each client in turn, approving every phase; leaves their inboxes empty.
  void formGroup(const std::vector<ClientId> &ids) {
    std::vector<ClientId> joined;
    for (ClientId id : ids) {
      ASSERT_EQ(join(id), HA_GS_OK);
      joined.push_back(id);
      // The newcomer is in the list already and votes on its own join. Three clients take 1 + 2 +
      // 3 = 6 votes.
      for (ClientId voter : joined) ASSERT_EQ(vote(voter, HA_GS_VOTE_APPROVE), HA_GS_OK);
      for (ClientId seen : joined) take(seen);
    }
  }

  // Holds for members made by join, whose instance equals their node; a second member on a node
  // needs another instance.
  static ha_gs_provider_t pid(NodeNumber node) { return ha_gs_make_provider(node, node); }

  GroupMachine machine;
  std::map<ClientId, std::vector<ha_gs_notification_t>> inbox;
  std::map<ClientId, NodeNumber> nodeOf;
  std::vector<Deactivation> deactivations;
  ClientId nextClient = 1;
  Millis now{0};
};

// A group "VEK.Ombrel" of one member on each of the nodes 1, 2 and 3, oldest first.
class ThreeMembers : public MachineFixture {
 protected:
  void SetUp() override {
    a = client(1);
    b = client(2);
    c = client(3);
    // The order of the list decides seniority: a is the oldest member and c the youngest.
    formGroup({a, b, c});
  }
  ClientId a = 0, b = 0, c = 0;
};

}  // namespace dorv_gs::testing
