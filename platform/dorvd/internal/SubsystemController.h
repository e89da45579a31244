#pragma once
// The subsystem controller of every node: starts each node's configured daemons with the
// node's identity, carries stop, status and other requests to a daemon's request loop and
// its ordered answer pieces back to the requester, and applies the restart policy:
//
//   - a daemon that ends by a signal (abort, die) is restarted after a back-off;
//   - one that exits 255 (exitNoRestart) stays down, except after a heal that dissolved
//     its node's groups;
//   - one that exits with any other status without being asked to stop (0 or 1, for
//     instance at the end of a configuration replace) is restarted after a back-off;
//   - a daemon asked to stop, or on a node being stopped or killed, is not restarted.
//
// The back-off starts at restart_backoff_ms and doubles with each restart within the last
// minute, up to restart_backoff_max_ms. A daemon that would be restarted more than
// restart_cap_per_minute times within a minute stays down with the reason logged. Every
// start, exit and restart is logged with its status.
//
// Names: at its creation the controller writes the cluster's hosts file (every node's name
// with its address, ClusterHosts.h) in the home, and every program it starts resolves the
// names through it (HostsPreload.h).
//
// Networks: with node networks every program of a node runs in the node's network namespace
// (its children inherit it) and its environment says DORV_NODE_NETWORK=own; without them it
// says "shared" (platform/base/NodePath.h).
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/Cluster.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HostsPreload.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/ProcessLauncher.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/hubconfig/DaemonConfig.h"

namespace dorv_hub {

enum class DaemonRun { STOPPED, RUNNING, WAITING_RESTART, DOWN };
const char *daemonRunName(DaemonRun run);

struct DaemonInstance {
  std::string node;
  DaemonConfig config;
  DaemonRun run = DaemonRun::STOPPED;
  pid_t pid = 0;
  uint32_t restarts = 0;  // since the node was last started
  std::deque<TimerQueue::TimePoint> recentRestarts;
  bool stopRequested = false;
  bool restartAfterHeal = false;
  bool startWhenEnded = false;  // its node was started again before the killed process ended
  std::string token;            // secret of the running process's hello
  uint64_t loopConnection = 0;  // connection of its request loop, 0 when none runs
  std::string lastExit;         // "exit status 0", "killed by signal 6 (Aborted)", ...
  std::string reason;           // why it is stopped or down
  uint64_t restartTimer = 0, killTimer = 0;
  struct Waiter {
    uint64_t connection;
    uint32_t tag;
  };
  std::vector<Waiter> stopWaiters;  // answered when the process has ended
};

class SubsystemController : public ChannelService {
 public:
  // Requests of one peer that may wait for daemons' answers at the same time.
  static constexpr unsigned MAX_OUTSTANDING = 64;
  static constexpr std::chrono::milliseconds KILL_COLLECT_BOUND{5000};

  SubsystemController(std::string home, Cluster &cluster, const std::vector<DaemonConfig> &daemons,
                      HubServer &server, TimerQueue &timers, EventLog &log);

  std::string nodeRoot(const std::string &node) const;
  // Environment entries that give a program the identity of its node.
  std::vector<std::string> nodeEnvironment(const NodeState &node) const;

  void startNode(const NodeState &node);
  // Asks every daemon of the node to stop normally; `done` runs once none is left running.
  void stopNode(const NodeState &node, std::function<void()> done);
  // Kills every process of the node's daemons at once, without restart. `collected` (when
  // given) runs once each killed process has been collected, or after KILL_COLLECT_BOUND
  // when one has not been by then.
  void killNode(const NodeState &node, std::function<void()> collected);
  // Lets the daemons of the node be restarted when they end next, whatever their status.
  void allowRestartAfterHeal(const std::string &node);

  // Stop request; the requester (when given) is answered once the process has ended.
  void stopDaemon(DaemonInstance &d, bool force, Connection *requester, uint32_t tag);
  // Status or other request to the daemon's request loop.
  void forward(DaemonInstance &d, Connection &requester, uint32_t tag, uint16_t type,
               const std::string &requestBody);
  // Ends the daemon abnormally (the deactivate program of an expelled node asks for it).
  void abortDaemon(DaemonInstance &d, const std::string &why);
  // Runs the node's deactivate program (a system path under the node's root) with the flag.
  void runDeactivate(const NodeState &node, const std::string &path, const std::string &flag,
                     const std::string &program);

  DaemonInstance *find(const std::string &node, const std::string &name);
  // The running instance whose hello this is: node, program and token must match and the
  // peer must be the very process that was started.
  DaemonInstance *verifyProgram(const Connection &c, const std::string &node,
                                const std::string &program, const std::string &token);
  const std::vector<std::unique_ptr<DaemonInstance>> &instances() const { return instances_; }

  // Collects every ended child (SIGCHLD).
  void reapChildren();

  void onFrame(Connection &connection, const Frame &frame) override;
  void onClose(Connection &connection) override;

 private:
  struct Forward {
    DaemonInstance *daemon;
    uint64_t requester;
    uint32_t tag;
    uint64_t timer;
  };
  std::string hostsFile() const;
  void writeHostsFile();
  // Starts a program of the node with its identity and the cluster's names.
  pid_t start(LaunchPlan plan, const NodeState &node, const std::string &program);
  void spawn(DaemonInstance &d);
  // Starts it as its node's start does: restart counts and reasons begin again.
  void startAnew(DaemonInstance &d);
  void ended(DaemonInstance &d, int status);
  void scheduleRestart(DaemonInstance &d, const std::string &why, bool counted);
  void stayDown(DaemonInstance &d, const std::string &reason);
  void failForwards(DaemonInstance &d, ErrorCode code, const std::string &why);
  // Removes the forward and returns its requester (null when it is gone) and tag.
  Connection *takeForward(uint32_t id, uint32_t &tag);
  void failForward(uint32_t id, ErrorCode code, const std::string &why);
  void checkNodeStopped(const std::string &node);
  // A killed process was collected: runs the kills' callbacks that wait for nothing else.
  void killedCollected(pid_t pid);
  void finishKill(uint64_t id);
  std::string label(const DaemonInstance &d) const { return d.node + "/" + d.config.name; }

  std::string home_;
  HostsPreload preload_;
  Cluster &cluster_;
  HubServer &server_;
  TimerQueue &timers_;
  EventLog &log_;
  std::vector<std::unique_ptr<DaemonInstance>> instances_;
  std::map<uint32_t, Forward> forwards_;
  uint32_t nextForward_ = 1;
  std::map<pid_t, std::string> helpers_;  // deactivate programs running
  std::map<std::string, std::vector<std::function<void()>>> nodeStopWaiters_;
  struct KillWaiter {
    std::string node;
    std::vector<pid_t> pids;  // killed and not collected yet
    std::function<void()> collected;
    uint64_t timer = 0;
  };
  std::map<uint64_t, KillWaiter> killWaiters_;
  uint64_t nextKill_ = 1;
};

}  // namespace dorv_hub
