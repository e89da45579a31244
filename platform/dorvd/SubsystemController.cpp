/*
 * Runs the daemons of the nodes: launches them with their environment, collects them when they end
 * and decides whether they restart. A DaemonInstance holds the state of one daemon on one node;
 * spawn() makes it RUNNING and ended() picks what follows from its flags and exit status. Stops
 * and kills only ask the process to go, and their callers are told once reapChildren() has
 * collected it or, for a kill, a time limit passes. A daemon's request loop is a connection over
 * which requests are forwarded and answered by id.
 */
#include "platform/dorvd/internal/SubsystemController.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "platform/base/NodePath.h"
#include "platform/hubclient/ClusterHosts.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/NodeAddress.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

namespace {
constexpr auto RESTART_WINDOW = std::chrono::minutes(1);
constexpr auto FORWARD_TIMEOUT = std::chrono::seconds(60);
// Upper limit for a forced stop; a shorter configured grace still applies.
constexpr auto FORCE_GRACE = std::chrono::milliseconds(2000);

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    return "killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  return "ended (status " + std::to_string(status) + ")";
}

// True for an absolute path that never climbs above its root.
bool isContainedSystemPath(const std::string &path) {
  if (path.empty() || path.front() != '/') return false;
  // Compares whole path parts, so "/usr/../etc" is refused at its second part, while "/usr/..x"
  // passes because that part is not exactly "..".
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (path.compare(i, j - i, "..") == 0) return false;
    i = j + 1;
  }
  return true;
}
}  // namespace

const char *daemonRunName(DaemonRun run) {
  switch (run) {
    case DaemonRun::STOPPED: return "stopped";
    case DaemonRun::RUNNING: return "running";
    case DaemonRun::WAITING_RESTART: return "restarting";
    case DaemonRun::DOWN: return "down";
  }
  return "?";
}

SubsystemController::SubsystemController(std::string home, Cluster &cluster,
                                         const std::vector<DaemonConfig> &daemons,
                                         HubServer &server, TimerQueue &timers, EventLog &log)
    : home_(std::move(home)),
      preload_(hostsFile(), HostsPreload::findLibrary()),
      cluster_(cluster),
      server_(server),
      timers_(timers),
      log_(log) {
  writeHostsFile();
  for (const NodeState &n : cluster_.nodes())
    for (const DaemonConfig &c : daemons)
      if (c.runsOn(n.config.name)) {
        // Each instance is allocated on its own so that its address stays fixed: timers and
        // forwards_ keep plain pointers to it.
        auto d = std::make_unique<DaemonInstance>();
        d->node = n.config.name;
        d->config = c;
        instances_.push_back(std::move(d));
      }
}

std::string SubsystemController::nodeRoot(const std::string &node) const {
  return home_ + "/" + NODES_DIR + "/" + node;
}

namespace {
std::string hex16(uint64_t v) {
  // Sixteen digits and the closing zero. The padding gives ids a fixed width: 0x2a becomes
  // 000000000000002a.
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}
}  // namespace

std::vector<std::string> SubsystemController::nodeEnvironment(const NodeState &node) const {
  std::vector<std::string> env = {
      std::string(HUB_SOCKET_ENV) + "=" + home_ + "/" + SOCKET_FILE,
      std::string(NODE_NAME_ENV) + "=" + node.config.name,
      std::string(NODE_NUMBER_ENV) + "=" + std::to_string(node.config.number),
      std::string(NODE_ID_ENV) + "=" + hex16(node.config.id),
      std::string(CLUSTER_NAME_ENV) + "=" +
          (node.config.inDomain ? cluster_.config().clusterName : NO_DOMAIN_CLUSTER_NAME),
      std::string(dorv_base::NODE_ROOT_ENV) + "=" + nodeRoot(node.config.name),
      std::string(dorv_base::NODE_NETWORK_ENV) + "=" +
          (cluster_.config().nodeNetworks ? dorv_base::NODE_NETWORK_OWN : dorv_base::NODE_NETWORK_SHARED)};
  // Only nodes in the domain get the comma-separated list of domain node ids, which includes their
  // own.
  if (node.config.inDomain) {
    std::string ids;
    for (const NodeState &n : cluster_.nodes())
      if (n.config.inDomain) ids += (ids.empty() ? "" : ",") + hex16(n.config.id);
    env.push_back(std::string(DOMAIN_NODES_ENV) + "=" + ids);
  }
  return env;
}

std::string SubsystemController::hostsFile() const { return home_ + "/" + HOSTS_FILE; }

// Gives the file an address and a name for every node, so that programs can reach nodes by name.
// The log says whether the preload library was found, as without it name lookups do not use the
// file on their own.
void SubsystemController::writeHostsFile() {
  std::vector<ClusterHosts::Entry> entries;
  for (const NodeState &n : cluster_.nodes()) entries.push_back({nodeAddress(n.config.number), n.config.name});
  ClusterHosts(std::move(entries)).write(hostsFile());
  log_.write("node names in " + hostsFile() +
             (preload_.library().empty() ? std::string("; libnss_wrapper.so is not installed: programs resolve them only through the file")
                                         : "; programs resolve them through " + preload_.library()));
}

// Completes a plan with what every program on a node gets: network, environment and the node root
// as working directory. It throws if the program cannot be launched, so callers catch.
pid_t SubsystemController::start(LaunchPlan plan, const NodeState &node, const std::string &program) {
  // Without this check a missing namespace would be passed on as a negative number, which launch
  // takes as "stay in the present network".
  if (cluster_.config().nodeNetworks && node.networkNamespace < 0) throw std::runtime_error("the node has no network");
  plan.networkNamespace = node.networkNamespace;
  std::vector<std::string> environment = nodeEnvironment(node);
  environment.push_back(std::string(PROGRAM_ENV) + "=" + program);
  for (std::string &e : preload_.environmentFor(plan.argv)) environment.push_back(std::move(e));
  environment.insert(environment.end(), plan.environment.begin(), plan.environment.end());
  plan.environment = std::move(environment);
  plan.workingDirectory = nodeRoot(node.config.name);
  return launch(plan);
}

DaemonInstance *SubsystemController::find(const std::string &node, const std::string &name) {
  for (auto &d : instances_)
    if (d->node == node && d->config.name == name) return d.get();
  return nullptr;
}

// A program is accepted only if it is the very process the controller started, by pid, and knows
// the token given to that run. Returns null otherwise.
DaemonInstance *SubsystemController::verifyProgram(const Connection &c, const std::string &node,
                                                   const std::string &program,
                                                   const std::string &token) {
  DaemonInstance *d = find(node, program);
  if (!d || d->run != DaemonRun::RUNNING || d->token.empty() || d->pid != c.peerPid()) return nullptr;
  if (token.size() != d->token.size()) return nullptr;
  // Collects the differences of all bytes instead of stopping at the first, so the time taken does
  // not show how much of the token was right.
  unsigned diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(token[i] ^ d->token[i]);
  return diff == 0 ? d : nullptr;
}

void SubsystemController::startNode(const NodeState &node) {
  for (auto &d : instances_) {
    if (d->node != node.config.name) continue;
    // Still running on a node that was down: killed with it and not collected yet. It
    // starts anew once it has ended.
    if (d->run == DaemonRun::RUNNING)
      d->startWhenEnded = true;
    else
      startAnew(*d);
  }
}

// Forgets everything about earlier runs, so a daemon that stayed down after too many restarts gets
// its full allowance again.
void SubsystemController::startAnew(DaemonInstance &d) {
  timers_.cancel(d.restartTimer);
  d.restartTimer = 0;
  d.restarts = 0;
  d.recentRestarts.clear();
  d.stopRequested = false;
  d.restartAfterHeal = false;
  d.startWhenEnded = false;
  d.reason.clear();
  spawn(d);
}

void SubsystemController::spawn(DaemonInstance &d) {
  NodeState *node = cluster_.find(d.node);
  d.restartTimer = 0;
  // The node may have gone down while a restart was waiting, so its state is checked at the time
  // of the launch.
  if (!node || !node->up()) {
    d.run = DaemonRun::STOPPED;
    d.reason = "node is not up";
    return;
  }
  LaunchPlan plan;
  plan.argv = d.config.argv;
  // A relative program path is taken from the home directory. It must be made absolute here, as
  // the child changes to the node root before execve.
  if (plan.argv[0].front() != '/') plan.argv[0] = home_ + "/" + plan.argv[0];
  // A new token for each run, 16 bytes written as 32 hex digits; one from an earlier run no longer
  // passes verifyProgram.
  d.token = randomHex(16);
  plan.environment = {std::string(HUB_TOKEN_ENV) + "=" + d.token};
  plan.outputPath = nodeRoot(d.node) + "/" + d.config.name + ".out";
  // Copied for the log line, because the plan is moved into start().
  const std::string program = plan.argv[0];
  try {
    d.pid = start(std::move(plan), *node, d.config.name);
  } catch (const std::exception &e) {
    // A launch that fails here is not tried again by a timer; the daemon stays down until the node
    // starts anew or a heal allows it.
    stayDown(d, std::string("cannot start: ") + e.what());
    return;
  }
  d.run = DaemonRun::RUNNING;
  d.stopRequested = false;
  d.reason.clear();
  log_.write("start " + label(d) + " pid " + std::to_string(d.pid) + " (" + program + ")");
}

void SubsystemController::reapChildren() {
  int status;
  pid_t pid;
  // Takes all children that have ended without blocking for those still running. It collects any
  // child of this process, so other code must not wait for its own.
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    if (auto h = helpers_.find(pid); h != helpers_.end()) {
      log_.write("deactivate program " + h->second + " pid " + std::to_string(pid) + " ended: " +
                 describeStatus(status));
      helpers_.erase(h);
      continue;
    }
    for (auto &d : instances_)
      if (d->pid == pid) {
        ended(*d, status);
        break;
      }
    // Runs after ended(), so the instance is already up to date when a kill's callback is called.
    killedCollected(pid);
  }
}

// Clears what belonged to the finished run, answers those who waited for it and then chooses the
// next state. The pid and token go first, so nothing can be matched to or sent to the dead
// process.
void SubsystemController::ended(DaemonInstance &d, int status) {
  std::string exit = describeStatus(status);
  log_.write("exit " + label(d) + " pid " + std::to_string(d.pid) + ": " + exit);
  d.pid = 0;
  d.token.clear();
  d.lastExit = exit;
  timers_.cancel(d.killTimer);
  d.killTimer = 0;
  if (Connection *loop = server_.find(d.loopConnection)) loop->closeLater("daemon ended");
  // Cleared here, so the later onClose of this connection finds no instance and does not fail the
  // forwards twice.
  d.loopConnection = 0;
  failForwards(d, ERROR_DAEMON_ENDED, d.config.name + " ended before it answered: " + exit);
  for (const auto &w : d.stopWaiters)
    if (Connection *c = server_.find(w.connection)) {
      c->reply(w.tag, WireWriter().str(d.config.name + " stopped: " + exit).take());
    }
  d.stopWaiters.clear();

  // The order of these cases matters. A killed daemon has stopRequested set, and if its node was
  // started again before it was collected, startWhenEnded is set too and must win.
  if (d.startWhenEnded) {
    startAnew(d);
  } else if (d.stopRequested) {
    d.run = DaemonRun::STOPPED;
    if (d.reason.empty()) d.reason = "stopped on request";
  } else if (d.restartAfterHeal) {
    d.restartAfterHeal = false;
    scheduleRestart(d, "its groups were dissolved by a heal", false);
  } else if (WIFSIGNALED(status)) {
    // Exit status 255 is the program's way to say it must not be restarted; other statuses, 0
    // included, lead to a restart unless a stop was asked for.
    scheduleRestart(d, "it ended abnormally", true);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 255) {
    stayDown(d, "exitNoRestart (255): not restarted");
  } else {
    scheduleRestart(d, "it exited without a stop request", true);
  }
  // Needed last, when the run state is final, because a node stop may have been waiting for this
  // daemon.
  checkNodeStopped(d.node);
}

// Plans a restart with growing delay. Uncounted restarts pass the limit but are still recorded, so
// they lengthen later delays and count when the next abnormal end is judged.
void SubsystemController::scheduleRestart(DaemonInstance &d, const std::string &why, bool counted) {
  auto now = TimerQueue::now();
  while (!d.recentRestarts.empty() && now - d.recentRestarts.front() >= RESTART_WINDOW)
    d.recentRestarts.pop_front();
  const ClusterConfig &cfg = cluster_.config();
  // With a cap of 3, three restarts within the window are allowed and the next counted one leaves
  // the daemon down.
  if (counted && d.recentRestarts.size() >= cfg.restartCapPerMinute) {
    stayDown(d, "restarted " + std::to_string(d.recentRestarts.size()) +
                    " times within a minute; stays down after " + d.lastExit);
    return;
  }
  uint64_t delay = cfg.restartBackoffMs;
  // Doubles once per recent restart. With a backoff of 100 ms and a maximum of 1000 ms, none gives
  // 100, three give 800, and four give 1600, which the next line cuts to 1000.
  for (size_t i = 0; i < d.recentRestarts.size() && delay < cfg.restartBackoffMaxMs; ++i) delay *= 2;
  delay = std::min<uint64_t>(delay, cfg.restartBackoffMaxMs);
  d.recentRestarts.push_back(now);
  ++d.restarts;
  d.run = DaemonRun::WAITING_RESTART;
  d.reason = why;
  log_.write("restart " + label(d) + " in " + std::to_string(delay) + " ms (restart " +
             std::to_string(d.restarts) + "): " + why + ", " + d.lastExit);
  DaemonInstance *target = &d;
  d.restartTimer = timers_.after(std::chrono::milliseconds(delay), [this, target] { spawn(*target); });
}

void SubsystemController::stayDown(DaemonInstance &d, const std::string &reason) {
  d.run = DaemonRun::DOWN;
  d.reason = reason;
  log_.write("down " + label(d) + ": " + reason);
}

// Asks a daemon to stop. A requester is answered at once if nothing runs, otherwise by ended()
// when the process has been collected.
void SubsystemController::stopDaemon(DaemonInstance &d, bool force, Connection *requester, uint32_t tag) {
  if (d.run != DaemonRun::RUNNING) {
    // No process exists while a restart is pending, so cancelling the timer is all it takes to
    // stop the daemon.
    if (d.run == DaemonRun::WAITING_RESTART) {
      timers_.cancel(d.restartTimer);
      d.restartTimer = 0;
      d.run = DaemonRun::STOPPED;
      d.reason = "stopped on request";
      log_.write("restart of " + label(d) + " cancelled by a stop request");
    }
    if (requester) requester->reply(tag, WireWriter().str(d.config.name + " is not running").take());
    checkNodeStopped(d.node);
    return;
  }
  if (requester) d.stopWaiters.push_back({requester->id(), tag});
  // A repeated normal stop must not push the deadline back, so only the first one or a forced one
  // sets the timer.
  bool first = !d.stopRequested;
  d.stopRequested = true;
  // A stop that comes after a start request cancels that start.
  d.startWhenEnded = false;
  log_.write(std::string(force ? "forced" : "normal") + " stop of " + label(d) + " pid " +
             std::to_string(d.pid));
  Connection *loop = server_.find(d.loopConnection);
  // A daemon with a request loop is told through it and can end by itself; one without gets a
  // signal.
  if (loop) {
    loop->notify(CHANNEL_SUBSYSTEM, force ? SUBSYSTEM_STOP_FORCE : SUBSYSTEM_STOP_NORMAL, "");
  } else {
    ::kill(d.pid, force ? SIGKILL : SIGTERM);
  }
  if (first || force) {
    timers_.cancel(d.killTimer);
    // Takes the smaller value: a configured grace of 500 ms stays 500, while 10000 becomes 2000.
    auto grace = force ? std::min<std::chrono::milliseconds>(
                             FORCE_GRACE, std::chrono::milliseconds(cluster_.config().stopGraceMs))
                       : std::chrono::milliseconds(cluster_.config().stopGraceMs);
    DaemonInstance *target = &d;
    d.killTimer = timers_.after(grace, [this, target] {
      target->killTimer = 0;
      // Pid 0 means the process has been collected. Passing 0 to killpg would hit the hub's own
      // process group.
      if (target->pid == 0) return;
      log_.write("stop of " + label(*target) + " took too long: killing pid " + std::to_string(target->pid));
      ::killpg(target->pid, SIGKILL);
    });
  }
}

void SubsystemController::stopNode(const NodeState &node, std::function<void()> done) {
  // Registered before any daemon is asked, because stopDaemon itself checks for waiters when a
  // daemon is not running.
  nodeStopWaiters_[node.config.name].push_back(std::move(done));
  for (auto &d : instances_)
    if (d->node == node.config.name) stopDaemon(*d, false, nullptr, 0);
  // Covers a node without daemons, for which the loop above makes no check at all.
  checkNodeStopped(node.config.name);
}

void SubsystemController::checkNodeStopped(const std::string &node) {
  auto it = nodeStopWaiters_.find(node);
  if (it == nodeStopWaiters_.end()) return;
  for (auto &d : instances_)
    if (d->node == node && d->run == DaemonRun::RUNNING) return;
  // Taken out of the map before the calls, since a callback may start or stop the node again and
  // add new waiters.
  std::vector<std::function<void()>> waiters = std::move(it->second);
  nodeStopWaiters_.erase(it);
  for (auto &fn : waiters) fn();
}

// Kills the process groups of the node's daemons. The callback runs when all are collected, when
// the time limit passes, or at once if none was running.
void SubsystemController::killNode(const NodeState &node, std::function<void()> collected) {
  KillWaiter waiter{node.config.name, {}, std::move(collected), 0};
  for (auto &d : instances_) {
    if (d->node != node.config.name) continue;
    timers_.cancel(d->restartTimer);
    d->restartTimer = 0;
    // Tells ended() that this death was wanted, so that it does not plan a restart.
    d->stopRequested = true;
    d->startWhenEnded = false;
    d->reason = "node killed";
    if (d->run == DaemonRun::RUNNING) {
      ::killpg(d->pid, SIGKILL);
      // The instance stays RUNNING until it is collected; startNode relies on that to delay a new
      // start.
      waiter.pids.push_back(d->pid);
    } else {
      d->run = DaemonRun::STOPPED;
    }
  }
  if (!waiter.collected) return;
  if (waiter.pids.empty()) {
    waiter.collected();
    return;
  }
  const uint64_t id = nextKill_++;
  // Waiting is limited because a killed process can take long to disappear, and the callback must
  // come in any case.
  waiter.timer = timers_.after(KILL_COLLECT_BOUND, [this, id] {
    auto it = killWaiters_.find(id);
    if (it == killWaiters_.end()) return;
    it->second.timer = 0;
    log_.write("killed processes of " + it->second.node + " not collected within " +
               std::to_string(KILL_COLLECT_BOUND.count()) + " ms");
    finishKill(id);
  });
  killWaiters_.emplace(id, std::move(waiter));
}

// A node killed again before its processes were collected has two waiters with the same pid, so
// the pid is removed from each of them.
void SubsystemController::killedCollected(pid_t pid) {
  std::vector<uint64_t> done;
  for (auto &[id, w] : killWaiters_) {
    std::erase(w.pids, pid);
    if (w.pids.empty()) done.push_back(id);
  }
  for (uint64_t id : done) finishKill(id);
}

void SubsystemController::finishKill(uint64_t id) {
  // Extracting removes the entry first but keeps it alive for the callback. A second finish for
  // the same id finds nothing and returns.
  auto entry = killWaiters_.extract(id);
  if (entry.empty()) return;
  timers_.cancel(entry.mapped().timer);
  entry.mapped().collected();
}

// A running daemon is only marked, and the mark is used when it ends. One that is down is
// restarted now, and one stopped on request is left alone.
void SubsystemController::allowRestartAfterHeal(const std::string &node) {
  for (auto &d : instances_) {
    if (d->node != node) continue;
    if (d->run == DaemonRun::RUNNING) {
      d->restartAfterHeal = true;
    } else if (d->run == DaemonRun::DOWN) {
      scheduleRestart(*d, "its node came back after a heal", false);
    }
  }
}

// The SIGABRT makes ended() see an abnormal end, so unless a stop, start or heal mark says
// otherwise, the daemon restarts and this counts towards the limit.
void SubsystemController::abortDaemon(DaemonInstance &d, const std::string &why) {
  if (d.run != DaemonRun::RUNNING) return;
  log_.write("ending " + label(d) + " pid " + std::to_string(d.pid) + " abnormally: " + why);
  ::kill(d.pid, SIGABRT);
}

// Runs a helper once on a node. It has no instance, so it is never restarted; helpers_ only serves
// to name it in the log when it ends.
void SubsystemController::runDeactivate(const NodeState &node, const std::string &path,
                                        const std::string &flag, const std::string &program) {
  if (!isContainedSystemPath(path)) {
    log_.write("deactivate path '" + path + "' of " + node.config.name + " refused: not a system path");
    return;
  }
  LaunchPlan plan;
  // The path is taken inside the node root: "/usr/bin/x" runs the file usr/bin/x below it. That is
  // why a path with ".." is refused above.
  plan.argv = {nodeRoot(node.config.name) + path, flag};
  plan.outputPath = nodeRoot(node.config.name) + "/deactivate.out";
  try {
    pid_t pid = start(std::move(plan), node, program);
    helpers_[pid] = path + " " + flag + " for " + node.config.name + "/" + program;
    log_.write("deactivate " + node.config.name + "/" + program + ": " + path + " " + flag +
               " pid " + std::to_string(pid));
  } catch (const std::exception &e) {
    log_.write("deactivate program of " + node.config.name + " cannot start: " + e.what());
  }
}

// Sends a request to the daemon's loop under a new id and remembers who asked. The answer comes
// back through onFrame as pieces and a final DONE; a timeout or the daemon's end fails it instead.
void SubsystemController::forward(DaemonInstance &d, Connection &requester, uint32_t tag,
                                  uint16_t type, const std::string &requestBody) {
  Connection *loop = server_.find(d.loopConnection);
  if (d.run != DaemonRun::RUNNING || !loop) {
    requester.error(tag, ERROR_NOT_READY, d.config.name + " on " + d.node + " runs no request loop");
    return;
  }
  if (requester.outstanding >= MAX_OUTSTANDING) {
    requester.error(tag, ERROR_BUSY, "too many requests outstanding");
    return;
  }
  uint32_t id = nextForward_++;
  // Keeps 0 from being used as an id after the counter wraps.
  if (nextForward_ == 0) nextForward_ = 1;
  ++requester.outstanding;
  uint64_t timer = timers_.after(FORWARD_TIMEOUT, [this, id] {
    failForward(id, ERROR_TIMEOUT, "no answer from the daemon in time");
  });
  forwards_[id] = Forward{&d, requester.id(), tag, timer};
  loop->notify(CHANNEL_SUBSYSTEM, type, WireWriter().u32(id).take() + requestBody);
}

// Ends a forward: removes the entry, cancels its timer and gives back the requester's place in its
// outstanding count. Returns null if the id is unknown or the requester has gone; tag is set only
// when the entry existed, so use it only with a non-null result.
Connection *SubsystemController::takeForward(uint32_t id, uint32_t &tag) {
  auto it = forwards_.find(id);
  if (it == forwards_.end()) return nullptr;
  Forward f = it->second;
  forwards_.erase(it);
  timers_.cancel(f.timer);
  Connection *c = server_.find(f.requester);
  if (c) --c->outstanding;
  tag = f.tag;
  return c;
}

void SubsystemController::failForward(uint32_t id, ErrorCode code, const std::string &why) {
  uint32_t tag;
  if (Connection *c = takeForward(id, tag)) c->error(tag, code, why);
}

void SubsystemController::failForwards(DaemonInstance &d, ErrorCode code, const std::string &why) {
  // Ids are gathered first, because failing a forward erases it from the map being walked.
  std::vector<uint32_t> ids;
  for (const auto &[id, f] : forwards_)
    if (f.daemon == &d) ids.push_back(id);
  for (uint32_t id : ids) failForward(id, code, why);
}

void SubsystemController::onFrame(Connection &c, const Frame &frame) {
  DaemonInstance *d = c.role() == ROLE_PROGRAM ? find(c.node(), c.program()) : nullptr;
  // The pid is compared as well as the name, so a connection left from an earlier run cannot act
  // for the present one.
  if (!d || d->pid != c.peerPid()) {
    if (frame.tag) c.error(frame.tag, ERROR_REFUSED, "only a daemon the controller started has a request loop");
    return;
  }
  WireReader r(frame.body);
  switch (frame.type) {
    case SUBSYSTEM_READY:
      // From now on forward() can reach the daemon and stopDaemon() uses this connection instead
      // of a signal.
      d->loopConnection = c.id();
      log_.write("request loop of " + label(*d) + " ready");
      c.reply(frame.tag);
      return;
    case SUBSYSTEM_PIECE: {
      uint32_t id = r.u32();
      std::string text = r.str();
      r.expectEnd();
      if (text.size() > MAX_INFORM_PIECE) throw HubError("answer piece longer than 2048 bytes");
      auto it = forwards_.find(id);
      if (it == forwards_.end() || it->second.daemon != d) return;  // answered or timed out
      if (Connection *requester = server_.find(it->second.requester)) requester->piece(it->second.tag, text);
      return;
    }
    case SUBSYSTEM_DONE: {
      uint32_t id = r.u32();
      r.expectEnd();
      auto it = forwards_.find(id);
      uint32_t tag;
      // A daemon can finish only requests that were sent to itself, even if it names the id of
      // another daemon's.
      if (it == forwards_.end() || it->second.daemon != d) return;
      if (Connection *requester = takeForward(id, tag)) requester->reply(tag);
      return;
    }
    default:
      if (frame.tag) c.error(frame.tag, ERROR_UNSUPPORTED, "unknown subsystem request");
  }
}

// The daemon may go on running without its loop. Its open requests fail now instead of waiting for
// the timeout, and later stops use signals.
void SubsystemController::onClose(Connection &c) {
  for (auto &d : instances_)
    if (d->loopConnection == c.id()) {
      d->loopConnection = 0;
      failForwards(*d, ERROR_DAEMON_ENDED, d->config.name + " closed its request loop");
    }
}

}  // namespace dorv_hub
