// The group-services state machine alone, without any transport: a two-phase protocol
// among N members, and one-phase provider messages of 2 KB among 3 members.
#include <benchmark/benchmark.h>

#include "platform/gs/GroupMachine.h"

namespace {

using namespace dorv_gs;

// Fills in only the size, name and time limit; the other fields keep what the struct gives them.
ha_gs_group_attributes_t attributes() {
  ha_gs_group_attributes_t a;
  a.gs_sizeof_group_attributes = 44;
  a.gs_group_name = "VEK.Ombrel";
  a.gs_time_limit = 180;
  return a;
}

Request make(RequestKind kind) {
  Request r;
  r.kind = kind;
  r.handle = 1;
  return r;
}

// A group of n members, one process per node, every join approved.
struct Group {
  // Members join one after another. A member's client id, node number and instance are the same
  // number, so the benchmarks can address member c as client c.
  explicit Group(int n) {
    for (int i = 1; i <= n; ++i) {
      NodeNumber node = static_cast<NodeNumber>(i);
      machine.nodeUp(node);
      machine.connect(node, node);
      machine.request(node, make(RequestKind::Initialize));
      Request join = make(RequestKind::Join);
      join.instance = node;
      join.attributes = attributes();
      machine.request(node, join);
      // Clients 1 to i vote, the joiner among them, so each join is settled before the next
      // begins; for n = 3 that makes 1 + 2 + 3 = 6 votes.
      for (int v = 1; v <= i; ++v) machine.request(static_cast<ClientId>(v), vote(HA_GS_VOTE_APPROVE));
    }
    // Takes away what the joins put out, so that the first measured iteration does not carry it.
    machine.takeOutputs();
  }
  static Request vote(ha_gs_vote_value_t value) {
    Request r = make(RequestKind::Vote);
    r.vote = value;
    return r;
  }
  GroupMachine machine;
};

void twoPhaseProtocol(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  Group g(n);
  Request message = make(RequestKind::SendMessage);
  message.has_message = true;
  message.message.assign(64, 'm');
  for (auto _ : state) {
    if (g.machine.request(1, message).rc != HA_GS_OK) state.SkipWithError("the message was refused");
    // All members vote CONTINUE to end the first phase before any votes APPROVE in the second; an
    // iteration is 1 + 2n requests, 7 for n = 3 and 33 for n = 16.
    for (ha_gs_vote_value_t v : {HA_GS_VOTE_CONTINUE, HA_GS_VOTE_APPROVE})
      for (int c = 1; c <= n; ++c) g.machine.request(static_cast<ClientId>(c), Group::vote(v));
    benchmark::DoNotOptimize(g.machine.takeOutputs());
  }
}
BENCHMARK(twoPhaseProtocol)->Arg(3)->Arg(16);

void onePhaseMessages2K(benchmark::State &state) {
  Group g(3);
  Request message = make(RequestKind::SendMessage);
  message.has_message = true;
  message.message.assign(2048, 'm');
  // With one phase the loop casts no votes: the request alone carries the protocol.
  message.phases = HA_GS_ONE_PHASE;
  for (auto _ : state) {
    if (g.machine.request(1, message).rc != HA_GS_OK) state.SkipWithError("the message was refused");
    benchmark::DoNotOptimize(g.machine.takeOutputs());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(onePhaseMessages2K);

}  // namespace
