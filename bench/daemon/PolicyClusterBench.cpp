// The policy's placement as whole processes on the automation's three-node simulated cluster
// (VEK.Ombreld, VEK.Ninveld, VEK.Tessikd under dorvd), with ResourceRestartTimeOut at its
// minimum of 2 s and test resources that start and stop at once:
// - related failover: rgApp "DependsOn" rgDb, each a floating VEK.Test resource over the two
//   nodes that are not the master's; their node killed, from the end of its recovery
//   suspension to both groups listed Online on the other node, in its parts (each resource's
//   online ordered and observed by the master's engine);
// - move: a move request on a group of one floating VEK.Test resource over the three nodes,
//   from the request to the group listed Online on another node with no move request left,
//   in its parts (the move status's phases, the offline and the online ordered and observed).
// Each figure is reported as the median of the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/daemon/AutomationTiming.h"

namespace {

using namespace automation_bench;

// Every constituent of db and app on an up node has reported a state: a node that has just
// joined again reports its constituents some time after its daemons agree.
bool allReported(const cluster_test::Snapshot &seen) {
  for (const cluster_test::ListedResource &r : seen.resources)
    if ((r.name == "db" || r.name == "app") && !r.floating && seen.up.count(r.node) && r.state == 0) return false;
  return true;
}

// rgDb and rgApp Online with db and app online on one up node, whose name goes to `node`.
bool relatedOnline(AutomationCluster &c, std::string &node) {
  const cluster_test::Snapshot seen = c.look();
  node = seen.onlineNodeOf("db");
  return !node.empty() && seen.onlineNodeOf("app") == node && seen.group("rgDb") == AutomationCluster::ONLINE &&
         seen.group("rgApp") == AutomationCluster::ONLINE;
}

void BM_RelatedFailover(benchmark::State &state) {
  static AutomationCluster c;
  static const std::string master = c.master();
  static bool defined = false;
  if (!defined) {
    // Only on the nodes that are not the master's, so that the master's trace stays.
    floatingGroupOn(c, "rgDb", "db", nodesBesides(c, master));
    floatingGroupOn(c, "rgApp", "app", nodesBesides(c, master));
    c.relateGroups("rgApp", AutomationCluster::DEPENDS_ON, "rgDb");
    c.setNominal("rgDb", true);
    c.setNominal("rgApp", true);
    defined = true;
  }
  for (auto _ : state) {
    std::string victim;
    if (!lookUntil([&] { return relatedOnline(c, victim) && allReported(c.last()); }, std::chrono::seconds(60))) {
      state.SkipWithError("rgDb and rgApp did not start together");
      break;
    }
    const auto killed = WallClock::now();
    c.killNode(victim);
    std::string moved;
    if (!lookUntil([&] { return relatedOnline(c, moved) && moved != victim; }, std::chrono::seconds(60))) {
      state.SkipWithError("rgDb and rgApp did not come online together elsewhere");
      break;
    }
    const auto online = WallClock::now();
    const std::string trace = c.trace(master);
    const auto resumed = stampOf(trace, "Resource recovery resumed: " + victim + "/Node/VEK.PeerNode", killed);
    if (!resumed) {
      // Placed again while the node was still suspended: not the failover this times.
      c.startNode(victim);
      state.SkipWithError("online on another node before the killed node's suspension ended");
      allAgree(c);
      break;
    }
    const auto step = [&](const std::string &line, const std::string &member) {
      return stampOf(trace, line + member + "/Fixed/VEK.Test/" + moved, *resumed);
    };
    const auto dbObserved = step("Resources state is Online: ", "db"),
               appOrdered = step("Ordered Online:: ", "app");
    state.SetIterationTime(std::chrono::duration<double>(online - *resumed).count());
    state.counters["kill_to_suspension_end_ms"] = msBetween(killed, resumed);
    state.counters["db_online_ordered_ms"] = msBetween(*resumed, step("Ordered Online:: ", "db"));
    state.counters["db_online_observed_ms"] = msBetween(*resumed, dbObserved);
    state.counters["app_online_ordered_ms"] = msBetween(*resumed, appOrdered);
    state.counters["app_online_observed_ms"] = msBetween(*resumed, step("Resources state is Online: ", "app"));
    state.counters["both_listed_ms"] = msBetween(*resumed, online);
    state.counters["app_ordered_after_db_online"] = dbObserved && appOrdered && *appOrdered >= *dbObserved ? 1 : 0;
    if (!rejoined(c, victim, state)) break;
  }
}
BENCHMARK(BM_RelatedFailover)->Apply(wholeProcessRuns)->Repetitions(5);

// rgM Online with m online on an up node, whose name goes to `node`.
bool movedGroupOnline(AutomationCluster &c, std::string &node) {
  const cluster_test::Snapshot seen = c.look();
  node = seen.onlineNodeOf("m");
  return !node.empty() && seen.group("rgM") == AutomationCluster::ONLINE;
}

bool moveRequested(AutomationCluster &c, const std::string &via) {
  const std::string listed = c.must({"action", "VEK.ResourceGroup", "ListRequest", "rgM", "Option=1", "--node", via}).out;
  return listed.find(cluster_test::hexOf("action::2")) != std::string::npos;
}

void BM_Move(benchmark::State &state) {
  static AutomationCluster c;
  static const std::string master = c.master();
  static bool defined = false;
  if (!defined) {
    floatingGroupOn(c, "rgM", "m", c.nodes());
    c.setNominal("rgM", true);
    defined = true;
  }
  // The request goes through a node that is not the master's, as an operator's would.
  const std::string via = nodesBesides(c, master).front();
  for (auto _ : state) {
    std::string from;
    if (!lookUntil([&] { return movedGroupOnline(c, from); }, std::chrono::seconds(60))) {
      state.SkipWithError("rgM did not start");
      break;
    }
    const auto submitted = WallClock::now();
    c.must({"action", "VEK.ResourceGroup", "SubmitRequest", "rgM", "Priority=1", "Action=2", "Source=Operator",
            "Nodes=u64s:", "UserID=s:", "Comments=s:bench", "--node", via});
    std::string to;
    if (!lookUntil([&] { return movedGroupOnline(c, to) && to != from; }, std::chrono::seconds(30))) {
      state.SkipWithError("rgM did not come online on another node");
      break;
    }
    const auto listed = WallClock::now();
    if (!lookUntil([&] { return !moveRequested(c, via); }, std::chrono::seconds(30))) {
      state.SkipWithError("the move request stayed");
      break;
    }
    const auto done = WallClock::now();
    const std::string trace = c.trace(master);
    const auto at = [&](const std::string &line) { return msBetween(submitted, stampOf(trace, line, submitted)); };
    state.SetIterationTime(std::chrono::duration<double>(done - submitted).count());
    state.counters["execution_stop_ms"] = at("ResGroup Move Status is Execution Stop");
    state.counters["offline_ordered_ms"] = at("Ordered Offline:: m/Fixed/VEK.Test/" + from);
    state.counters["offline_observed_ms"] = at("Resources state is Offline: m/Fixed/VEK.Test/" + from);
    state.counters["execution_start_ms"] = at("ResGroup Move Status is Execution Start");
    state.counters["online_ordered_ms"] = at("Ordered Online:: m/Fixed/VEK.Test/" + to);
    state.counters["online_observed_ms"] = at("Resources state is Online: m/Fixed/VEK.Test/" + to);
    state.counters["move_status_none_ms"] = at("ResGroup Move Status is None");
    state.counters["online_listed_ms"] = msBetween(submitted, listed);
    state.counters["request_gone_ms"] = msBetween(submitted, done);
  }
}
BENCHMARK(BM_Move)->Apply(wholeProcessRuns)->Repetitions(7);

}  // namespace
