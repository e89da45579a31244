#pragma once
// Fixture of the cluster scenarios: a simulated cluster in a fresh temporary home, made and
// driven with dorvctl, watched through a client connection to dorvd. Waits are bounded and
// driven by dorvd's event log: a condition is checked again after every logged event.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hubclient/HubClient.h"

namespace cluster_test {

struct CommandResult {
  int status = -1;
  std::string out, err;
  bool timedOut = false;  // killed when it outlived its bound
  std::chrono::milliseconds took{0};
};

// Runs a program to its end with its output captured; `beforeExec` runs in the child first.
// One that runs longer than `bound` is killed.
CommandResult runProgram(const std::vector<std::string> &argv, const std::function<void()> &beforeExec = {},
                         std::chrono::milliseconds bound = std::chrono::minutes(10));

// Waits, at most `bound`, until the process (not necessarily a child) has ended.
bool waitProcessGone(int32_t pid, std::chrono::milliseconds bound);

// The whole text of a file; empty when it cannot be read.
std::string readFile(const std::string &path);

struct DaemonRow {
  std::string node, name;
  int32_t pid = 0;
  std::string state;
  uint32_t restarts = 0;
  std::string lastExit, reason;
};

class TestCluster {
 public:
  // `daemons` is the text of daemons.conf; the test daemon's path is TEST_DAEMON_PROGRAM.
  TestCluster(unsigned nodes, const std::string &daemons, std::vector<std::string> createOptions = {});
  ~TestCluster();

  const std::string &home() const { return home_; }
  std::string socketPath() const { return home_ + "/dorvd.sock"; }
  CommandResult ctl(std::vector<std::string> args,
                    std::chrono::milliseconds bound = std::chrono::minutes(10)) const;
  // The id of a node as dorvctl lists it ("0x..."), empty when it has none.
  std::string nodeId(const std::string &node) const;
  dorv_hub::HubClient &hub() { return *hub_; }
  // Ends dorvd, with dorvctl stop or (`kill`) SIGKILL, and starts it again on the same
  // home (dorvctl start).
  void restartDorvd(bool kill = true);

  std::vector<DaemonRow> daemons();
  DaemonRow daemon(const std::string &node, const std::string &name);
  // Checks `holds` now and again after each event dorvd logs, at most `bound` long; with
  // `recheck`, also when no event came for that long (for conditions dorvd does not log).
  bool waitUntil(const std::function<bool()> &holds,
                 std::chrono::milliseconds bound = std::chrono::seconds(20),
                 std::optional<std::chrono::milliseconds> recheck = std::nullopt);
  // Waits until every configured daemon is running with its request loop ready.
  bool waitAllReady(size_t count);

  static std::string testDaemon() { return TEST_DAEMON_PROGRAM; }

 private:
  // Connects the fixture's client, which follows dorvd's log.
  void connect();

  std::string home_;
  std::unique_ptr<dorv_hub::HubClient> hub_;
  int32_t dorvdPid_ = 0;
};

}  // namespace cluster_test
