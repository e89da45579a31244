#pragma once
// Random schedules of inputs for group services, run against GroupMachine and, where dorvd
// decides, against dorvd's Cluster, and checked step by step against GroupModel; at the end
// every protocol is driven to its end and the views, the members' notifications and the
// subscriptions are checked once more on what the machine delivered.
//
// A step holds an operation and random numbers; the numbers pick their clients, members,
// nodes and values from the state reached when the step runs, so that any subsequence of a
// schedule is a schedule too, which is what shrinking needs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gs/GsTransport.h"

namespace dorv_gs::checking {

enum class Op : uint8_t {
  Connect, Join, Message, State, Leave, Expel, Vote, Goodbye, Disconnect, Subscribe, Unsubscribe,
  Refused, NodeStart, NodeStop, NodeStopped, NodeKill, Partition, Heal, Time,
};

struct Step {
  Op op = Op::Time;
  uint32_t a = 0, b = 0, c = 0;
};

struct Setup {
  unsigned nodes = 3;
  // Heals decided as dorvd decides them (its Cluster, where a stopping node is not up), or by
  // the machine's own rule.
  bool throughCluster = true;
  std::array<ha_gs_group_attributes_t, 2> groups;
};

struct Schedule {
  uint64_t seed = 0;
  Setup setup;
  std::vector<Step> steps;
};

struct Violation {
  size_t step = 0;        // steps.size() for the checks after the drain
  std::string guarantee;  // which promise was broken
  std::string detail;
};

struct Checked {
  Schedule schedule;
  std::optional<Violation> violation;
  size_t deliveries = 0;
};

// "4 nodes, through the cluster; G0 n-phase default REJECT limit 2 ...", for reports.
std::string describe(const Setup &setup);

// Draws a schedule of about `length` steps from the seed, checking it as it is drawn.
Checked generate(uint64_t seed, size_t length);
// Runs a schedule again; `trace`, when given, receives one line per step.
Checked replay(const Schedule &schedule, std::vector<std::string> *trace = nullptr);
// The smallest subsequence found that still breaks the same guarantee.
Schedule shrink(const Schedule &failing, const Violation &violation);

}  // namespace dorv_gs::checking
