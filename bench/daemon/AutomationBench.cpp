// The daemon's automation as whole processes on a three-node simulated cluster (VEK.Ombreld,
// VEK.Ninveld, VEK.Tessikd under dorvd), with ResourceRestartTimeOut at its minimum of 2 s and
// test resources that start at once:
// - failover from a node that is not the master's: from dorvctl kill-node to the group listed
//   Online on another node, in its parts (the leave seen by the master's engine, the node's
//   recovery suspension ended, the online ordered and sent, the online state observed by the
//   engine, the group listed Online);
// - failover from the master's node: from the kill to the new master's first start and to the
//   group listed Online;
// - start-up at scale: 100 groups of three fixed VEK.Test resources (spread over the nodes)
//   nominally online, the whole cluster stopped and started: from the master's first start
//   of its engine to all 300 listed online, and from the nodes' start to both;
// - memory: the master daemon's resident growth from an empty configuration to those 300
//   managed resources online, per resource.
// Times come from the master's trace (its lines carry wall-clock stamps) and from dorvctl
// listings looked at every 20 ms. Each figure is reported as the median of the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/daemon/AutomationTiming.h"

namespace {

using namespace automation_bench;

// rg1 Online with its resource t online on an up node, whose name goes to `node`.
bool rg1Online(AutomationCluster &c, std::string *node = nullptr) {
  const cluster_test::Snapshot seen = c.look();
  const std::string on = seen.onlineNodeOf("t");
  if (node) *node = on;
  return !on.empty() && seen.group("rg1") == AutomationCluster::ONLINE;
}

void BM_FailoverOtherNode(benchmark::State &state) {
  static AutomationCluster c;
  static const std::string master = c.master();
  static bool defined = false;
  if (!defined) {
    // Only on the two nodes that are not the master's, so that the group never runs there.
    floatingGroupOn(c, "rg1", "t", nodesBesides(c, master));
    c.setNominal("rg1", true);
    defined = true;
  }
  for (auto _ : state) {
    std::string victim;
    if (!lookUntil([&] { return rg1Online(c, &victim); }, std::chrono::seconds(60))) {
      state.SkipWithError("rg1 did not start");
      break;
    }
    const auto killed = WallClock::now();
    c.killNode(victim);
    std::string moved;
    if (!lookUntil([&] { return rg1Online(c, &moved); }, std::chrono::seconds(60))) {
      state.SkipWithError("rg1 did not come online elsewhere");
      break;
    }
    const auto online = WallClock::now();
    const std::string trace = c.trace(master), node = victim + "/Node/VEK.PeerNode";
    const auto resumed = stampOf(trace, "Resource recovery resumed: " + node, killed);
    state.SetIterationTime(std::chrono::duration<double>(online - killed).count());
    state.counters["leave_seen_ms"] = msBetween(killed, stampOf(trace, "Resource recovery suspended: " + node, killed));
    state.counters["suspension_ended_ms"] = msBetween(killed, resumed);
    state.counters["online_ordered_ms"] =
        msBetween(killed, stampOf(trace, "Ordered Online:: t/Fixed/VEK.Test/" + moved, killed));
    state.counters["online_sent_ms"] = msBetween(killed, stampOf(trace, "Resource::doKARVAction t: action 1 sent", killed));
    state.counters["online_observed_ms"] =
        msBetween(killed, stampOf(trace, "Resources state is Online: t/Fixed/VEK.Test/" + moved, killed));
    state.counters["online_listed_ms"] = msBetween(killed, online);
    state.counters["suspension_end_to_online_ms"] = resumed ? msBetween(*resumed, online) : -1;
    if (!rejoined(c, victim, state)) break;
  }
}
BENCHMARK(BM_FailoverOtherNode)->Apply(wholeProcessRuns)->Repetitions(5);

void BM_FailoverMastersNode(benchmark::State &state) {
  for (auto _ : state) {
    AutomationCluster c;
    const std::string master = c.master();
    // The master's node and the highest other: the group starts on one of them.
    floatingGroupOn(c, "rg1", "t", {master, master == "node3" ? "node2" : "node3"});
    c.setNominal("rg1", true);
    std::string running;
    if (!lookUntil([&] { return rg1Online(c, &running); }, std::chrono::seconds(60))) {
      state.SkipWithError("rg1 did not start");
      break;
    }
    if (running != master) {
      state.SkipWithError("rg1 started on a node that is not the master's");
      break;
    }
    const auto killed = WallClock::now();
    c.killNode(master);
    if (!lookUntil([&] { return rg1Online(c); }, std::chrono::seconds(60))) {
      state.SkipWithError("rg1 did not come online elsewhere");
      break;
    }
    const auto online = WallClock::now();
    const std::string next = c.master();
    const auto firstStart = stampOf(c.trace(next), "InitializeCluster called", killed);
    state.SetIterationTime(std::chrono::duration<double>(online - killed).count());
    state.counters["first_start_ms"] = msBetween(killed, firstStart);
    state.counters["online_ordered_ms"] =
        msBetween(killed, stampOf(c.trace(next), "Ordered Online:: t/Fixed/VEK.Test/", killed));
    state.counters["first_start_to_online_ms"] = firstStart ? msBetween(*firstStart, online) : -1;
  }
}
BENCHMARK(BM_FailoverMastersNode)->Apply(wholeProcessRuns)->Repetitions(3);

long residentKb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> kb;
      return kb;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

constexpr int kGroups = 100, kPerGroup = 3;

size_t onlineCount(AutomationCluster &c) {
  size_t n = 0;
  for (const cluster_test::ListedResource &r : c.listed("VEK.Test"))
    if (r.state == AutomationCluster::ONLINE) ++n;
  return n;
}

// The cluster with the 100 groups online, made once; the master's growth per resource.
struct ScaledCluster {
  ScaledCluster() {
    const std::string master = c.master();
    const long empty = residentKb(c.cluster().daemon(master, "VEK.Ombreld").pid);
    for (int g = 0; g < kGroups; ++g) {
      const std::string group = "s" + std::to_string(g), node = c.nodes()[static_cast<size_t>(g) % 3];
      c.defineGroup(group);
      for (int r = 0; r < kPerGroup; ++r) c.defineTestMember(group + "r" + std::to_string(r), node, group);
      c.setNominal(group, true);
    }
    started = lookUntil([&] { return onlineCount(c) == all; }, std::chrono::seconds(120));
    const long managed = residentKb(c.cluster().daemon(master, "VEK.Ombreld").pid);
    perResourceKb = static_cast<double>(managed - empty) / static_cast<double>(all);
  }
  const size_t all = static_cast<size_t>(kGroups * kPerGroup);
  AutomationCluster c;
  bool started = false;
  double perResourceKb = 0;
};

// The earliest engine start of a node's daemon stamped no earlier than `after` (only the
// master starts its engine), looked for while the trace still holds it.
std::optional<WallClock::time_point> firstEngineStart(AutomationCluster &c, WallClock::time_point after) {
  std::optional<WallClock::time_point> first;
  for (const std::string &node : c.nodes()) {
    const auto stamp = stampOf(c.trace(node), "InitializeCluster called", after);
    if (stamp && (!first || *stamp < *first)) first = stamp;
  }
  return first;
}

void BM_StartUpAtScale(benchmark::State &state) {
  static ScaledCluster scaled;
  AutomationCluster &c = scaled.c;
  const size_t all = scaled.all;
  if (!scaled.started) {
    state.SkipWithError("the 300 resources did not start");
    return;
  }
  state.counters["memory_per_resource_kb"] = scaled.perResourceKb;
  for (auto _ : state) {
    for (const std::string &node : c.nodes()) c.must({"stop-node", node});
    const auto stopped = WallClock::now();
    for (const std::string &node : c.nodes()) c.must({"start-node", node});
    const auto started = WallClock::now();
    // The master's first start is read from its trace at each look until found: a start-up
    // at this scale may outgrow the trace's two files before the resources are online.
    std::optional<WallClock::time_point> firstStart;
    const bool online = lookUntil(
        [&] {
          if (!firstStart) firstStart = firstEngineStart(c, stopped);
          return onlineCount(c) == all;
        },
        std::chrono::seconds(120));
    const auto seen = WallClock::now();
    if (!online || !firstStart) {
      state.SkipWithError(online ? "no engine start in the traces" : "the 300 resources did not start again");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(seen - *firstStart).count());
    state.counters["nodes_started_to_first_start_ms"] = msBetween(started, firstStart);
    state.counters["nodes_started_to_online_ms"] = msBetween(started, seen);
    if (!allAgree(c)) {
      state.SkipWithError("the cluster did not settle again");
      break;
    }
  }
}
BENCHMARK(BM_StartUpAtScale)->Apply(wholeProcessRuns)->Repetitions(3);

}  // namespace
