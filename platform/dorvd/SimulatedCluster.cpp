/*
 * Moves the nodes of the simulated cluster between down, up and stopping, and cuts and heals the
 * domain. Each operation checks the state first and throws RequestRefused if it does not fit. It
 * then changes the cluster state, tells the observers and leaves the daemons to controller_.
 * Stopping ends later through a callback, so a kill or a new start can come in between.
 */
#include "platform/dorvd/internal/SimulatedCluster.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/dorvd/internal/RequestRefused.h"
#include "platform/hubclient/HubEnv.h"

namespace dorv_hub {

namespace {
// Links `target` at `path` under the node root, replacing what was there.
void linkInto(const std::filesystem::path &root, const char *path, const std::string &target) {
  namespace fs = std::filesystem;
  fs::path link = root / path;
  fs::create_directories(link.parent_path());
  std::error_code ec;
  // The error is ignored because there may be nothing to remove. If something does stay in the
  // way, create_symlink throws.
  fs::remove(link, ec);
  fs::create_symlink(target, link);
}
}

SimulatedCluster::SimulatedCluster(const std::string &home, ClusterConfig config,
                                   const std::vector<DaemonConfig> &daemons,
                                   const std::vector<NodeFile> &nodeFiles, HubServer &server,
                                   TimerQueue &timers, EventLog &log)
    : cluster_(std::move(config)),
      controller_(home, cluster_, daemons, server, timers, log),
      server_(server),
      log_(log) {
  // networks_ stays null when nodes share the host's network, so each use of it tests for that.
  if (cluster_.config().nodeNetworks) {
    networks_ = std::make_unique<NodeNetworks>(cluster_.config(), server, log);
    networks_->onChange([this](NodeState &n) {
      for (NodeObserver *o : observers_) o->networkChanged(n);
    });
  }
  for (const NodeState &n : cluster_.nodes()) {
    std::filesystem::path root = controller_.nodeRoot(n.config.name);
    for (const NodeFile &file : nodeFiles) linkInto(root, file.path, file.target);
  }
}

NodeState &SimulatedCluster::node(const std::string &name) {
  NodeState *n = cluster_.find(name);
  if (!n) throw RequestRefused(ERROR_UNKNOWN_NODE, "unknown node '" + name + "'");
  return *n;
}

void SimulatedCluster::startAll() {
  for (NodeState &n : cluster_.nodes()) {
    if (n.run != NodeRun::DOWN) continue;
    // The catch is inside the loop, so one refused node does not keep the others from starting.
    // Other exceptions still leave the loop.
    try {
      startNode(n.config.name);
    } catch (const RequestRefused &) {
      // logged with its reason; the node stays down
    }
  }
}

void SimulatedCluster::startNode(const std::string &name) {
  NodeState &n = node(name);
  if (n.run != NodeRun::DOWN) throw RequestRefused(ERROR_BAD_STATE, "node '" + name + "' is not down");
  // The network comes first because the daemons are launched into it. If this throws, the node is
  // still DOWN and can be started again.
  if (networks_) networks_->start(n);
  n.run = NodeRun::UP;
  log_.write("node " + name + " up");
  // Observers learn of the node before its daemons are launched.
  for (NodeObserver *o : observers_) o->nodeUp(n);
  controller_.startNode(n);
}

void SimulatedCluster::stopNode(const std::string &name, std::function<void()> done) {
  NodeState &n = node(name);
  if (n.run != NodeRun::UP) throw RequestRefused(ERROR_BAD_STATE, "node '" + name + "' is not up");
  // STOPPING refuses a second stop or a start, but killNode still accepts it and cuts the stop
  // short.
  n.run = NodeRun::STOPPING;
  log_.write("node " + name + " stopping");
  NodeState *target = &n;
  controller_.stopNode(n, [this, target, done = std::move(done)] {
    // A kill may have ended the stop already, and a start made the node anew since.
    if (target->run == NodeRun::STOPPING) {
      if (networks_) networks_->stop(*target);
      nodeWentDown(*target, false);
    }
    if (done) done();
  });
}

// Unlike a stop, the node counts as down when this returns, while done waits until the killed
// processes are collected or a time limit passes.
void SimulatedCluster::killNode(const std::string &name, std::function<void()> done) {
  NodeState &n = node(name);
  if (n.run == NodeRun::DOWN) throw RequestRefused(ERROR_BAD_STATE, "node '" + name + "' is down");
  log_.write("node " + name + " killed");
  controller_.killNode(n, std::move(done));
  if (networks_) networks_->stop(n);
  nodeWentDown(n, true);  // group services sees one node death before the connections end
  closeProgramConnections(name, "node killed");
}

void SimulatedCluster::nodeWentDown(NodeState &n, bool killed) {
  // Makes a second report of the same death harmless: observers hear of it once.
  if (n.run == NodeRun::DOWN) return;
  n.run = NodeRun::DOWN;
  log_.write("node " + n.config.name + " down");
  for (NodeObserver *o : observers_) o->nodeDown(n, killed);
}

void SimulatedCluster::closeProgramConnections(const std::string &node, const std::string &why) {
  server_.forEachConnection([&](Connection &c) {
    if (c.role() == ROLE_PROGRAM && c.node() == node) c.closeLater(why);
  });
}

void SimulatedCluster::partition(const std::vector<std::vector<std::string>> &sides) {
  // Group services keeps the sides it was given until the heal: cut again only after one.
  if (cluster_.partitioned()) throw RequestRefused(ERROR_BAD_STATE, "the domain is already partitioned");
  try {
    // Sides the cluster rejects are reported as a bad request, before anything is logged or any
    // observer is told.
    cluster_.partition(sides);
  } catch (const std::invalid_argument &e) {
    throw RequestRefused(ERROR_BAD_REQUEST, e.what());
  }
  std::string text = "partition:";
  for (const NodeState &n : cluster_.nodes())
    if (n.config.inDomain) text += " " + n.config.name + "=" + std::to_string(n.side);
  log_.write(text);
  for (NodeObserver *o : observers_) o->partitioned();
}

HealOutcome SimulatedCluster::heal() {
  if (!cluster_.partitioned()) throw RequestRefused(ERROR_BAD_STATE, "the domain is not partitioned");
  HealOutcome outcome = cluster_.heal();
  std::string text = "heal: groups dissolve on";
  for (const std::string &n : outcome.losers) {
    text += " " + n;
    // Daemons on the losing nodes are expected to end as their groups dissolve; this lets them
    // come back without counting against the restart limit.
    controller_.allowRestartAfterHeal(n);
  }
  log_.write(outcome.losers.empty() ? "heal" : text);
  for (NodeObserver *o : observers_) o->healed(outcome);
  return outcome;
}

void SimulatedCluster::setTraffic(const std::string &name, uint32_t delayMs, bool drop) {
  NodeState &n = node(name);
  n.delayMs = delayMs;
  n.drop = drop;
  log_.write("group traffic to " + name + ": delay " + std::to_string(delayMs) + " ms" +
             (drop ? ", dropped" : ""));
}

void SimulatedCluster::shutdown(std::function<void()> done) {
  // The count starts at 1 for this method itself. With two nodes up it reaches 3, and the call of
  // finish() after the loop takes the last own share. Without it, a node that stops at once would
  // bring the count to 0 and call done before the next node was asked.
  auto remaining = std::make_shared<size_t>(1);
  auto finish = [remaining, done = std::move(done)] {
    if (--*remaining == 0 && done) done();
  };
  for (NodeState &n : cluster_.nodes()) {
    if (n.run != NodeRun::UP) continue;
    ++*remaining;
    stopNode(n.config.name, finish);
  }
  finish();
}

}  // namespace dorv_hub
