#pragma once
// Timing of the automation on the scenarios' three-node cluster, for the whole-process benches:
// stamps read from a daemon's trace (its lines carry wall-clock stamps), listings looked at
// every 20 ms, the cluster's groups as the benches define them, and how they run and
// rejoin a killed node.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cluster/AutomationCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace automation_bench {

using cluster_test::AutomationCluster;
using WallClock = std::chrono::system_clock;

constexpr auto kLook = std::chrono::milliseconds(20);

// The stamp of the first line of `text` that holds `part` and is stamped no earlier than `after`.
inline std::optional<WallClock::time_point> stampOf(const std::string &text, const std::string &part,
                                                    WallClock::time_point after) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t line = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    struct tm parts {};
    long micros = 0;
    if (!::strptime(text.c_str() + line, "%Y-%m-%d %H:%M:%S", &parts)) continue;
    if (std::sscanf(text.c_str() + line + 19, ".%6ld", &micros) != 1) continue;
    const auto stamp = WallClock::from_time_t(::timegm(&parts)) + std::chrono::microseconds(micros);
    if (stamp >= after) return stamp;
  }
  return std::nullopt;
}

// Milliseconds from `from` to `to`; -1 when `to` was not found.
inline double msBetween(WallClock::time_point from, std::optional<WallClock::time_point> to) {
  return to ? std::chrono::duration<double, std::milli>(*to - from).count() : -1;
}

// Looks every 20 ms until `holds`, at most `bound`.
inline bool lookUntil(const std::function<bool()> &holds, std::chrono::seconds bound) {
  for (auto end = std::chrono::steady_clock::now() + bound; !holds();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kLook);
  }
  return true;
}

// Every node of the cluster in the configuration, with three members.
inline bool allAgree(AutomationCluster &c) {
  cluster_test::Agreement agreed;
  return cluster_test::eventually([&] { return cluster_test::agreeInConfig(c.cluster(), c.nodes(), 3, agreed); },
                                  std::chrono::seconds(60));
}

// Starts the killed node again and waits until the cluster agrees; when it does not, the
// iteration ends with that error and false.
inline bool rejoined(AutomationCluster &c, const std::string &node, benchmark::State &state) {
  c.startNode(node);
  if (allAgree(c)) return true;
  state.SkipWithError("the node did not join again");
  return false;
}

// A whole-process bench: one timed iteration a repetition, its time set by the bench, and
// only the aggregates reported (the repetitions are the caller's).
inline void wholeProcessRuns(benchmark::internal::Benchmark *b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->ReportAggregatesOnly(true);
}

// The nodes that are not the master's, where a group may fail over without the master's trace
// being lost with its node.
inline std::vector<std::string> nodesBesides(AutomationCluster &c, const std::string &master) {
  std::vector<std::string> others;
  for (const std::string &node : c.nodes())
    if (node != master) others.push_back(node);
  return others;
}

// Group `group` of one floating VEK.Test resource `member` whose constituents are on `nodes`
// (nominally offline until the caller asks it online).
inline void floatingGroupOn(AutomationCluster &c, const std::string &group, const std::string &member,
                            const std::vector<std::string> &nodes) {
  c.defineGroup(group);
  c.defineFloatingMember(member, group, nodes);
}

}  // namespace automation_bench
