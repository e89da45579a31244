#pragma once
// Random schedules of inputs for group services, run against GroupMachine and checked step
// by step against GroupModel; at the end every protocol is driven to its end and the views,
// the members' notifications and the subscriptions are checked once more on what the
// machine delivered. Given a cluster under test (dorvd's), the schedules also follow its
// node states and partitions, let it decide every heal, and check its decisions and its
// quorum against the rules the guarantees state.
//
// A step holds an operation and random numbers; the numbers pick their clients, members,
// nodes and values from the state reached when the step runs, so that any subsequence of a
// schedule is a schedule too, which is what shrinking needs.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gs/GroupMachine.h"

namespace dorv_gs::checking {

enum class NodeRun { Down, Up, Stopping };

// dorvd's side of nodes, partitions, heals and quorum.
class ClusterUnderTest {
 public:
  virtual ~ClusterUnderTest() = default;
  virtual void setRun(NodeNumber node, NodeRun run) = 0;
  // Cuts the cluster into the sides; answers its sides as it numbers them.
  virtual std::vector<std::vector<NodeNumber>> partition(const std::vector<std::vector<NodeNumber>> &sides) = 0;
  // Joins the sides; answers the winning side and puts the losing nodes in `losers`.
  virtual size_t heal(std::vector<NodeNumber> &losers) = 0;
  // The quorum state of a node: 0 has quorum, 1 pending, 2 none.
  virtual int quorum(NodeNumber node) = 0;
};
using ClusterMaker = std::function<std::unique_ptr<ClusterUnderTest>(unsigned nodes)>;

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
  // Heals name their winner, as dorvd does: decided by the cluster under test, or else by
  // the heal rule over the nodes up and not stopping. Otherwise the machine decides.
  bool namedWinner = true;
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

// "4 nodes, heals decided by the cluster; G0 n-phase default REJECT limit 2 ...", for reports.
std::string describe(const Setup &setup);

// Draws a schedule of about `length` steps from the seed, checking it as it is drawn.
Checked generate(uint64_t seed, size_t length, const ClusterMaker &cluster);
// Runs a schedule again; `trace`, when given, receives one line per step.
Checked replay(const Schedule &schedule, const ClusterMaker &cluster, std::vector<std::string> *trace = nullptr);
// The smallest subsequence found that still breaks the same guarantee.
Schedule shrink(const Schedule &failing, const Violation &violation, const ClusterMaker &cluster);

// Runs the schedules of consecutive seeds: VEK_GS_SEED names the first (26000 by default),
// VEK_GS_SCHEDULES how many (`count` by default, a thirtieth of it in sanitizer and
// unoptimised builds). Prints the seeds it runs; answers the shrunk first failing schedule
// with its seed, or nothing.
std::optional<std::string> checkSchedules(uint64_t count, const ClusterMaker &cluster);

}  // namespace dorv_gs::checking
