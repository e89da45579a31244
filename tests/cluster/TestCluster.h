#pragma once
// Fixture of the cluster scenarios: a simulated cluster in a fresh temporary home, made and
// driven with dorvctl, watched through a client connection to dorvd. Waits are bounded and
// driven by dorvd's event log: a condition is checked again after every logged event.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hubclient/HubClient.h"

namespace cluster_test {

struct CommandResult {
  int status = -1;
  std::string out, err;
};

// Runs a program to its end with its output captured; `beforeExec` runs in the child first.
CommandResult runProgram(const std::vector<std::string> &argv, const std::function<void()> &beforeExec = {});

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
  CommandResult ctl(std::vector<std::string> args) const;
  // The id of a node as dorvctl lists it ("0x..."), empty when it has none.
  std::string nodeId(const std::string &node) const;
  dorv_hub::HubClient &hub() { return *hub_; }

  std::vector<DaemonRow> daemons();
  DaemonRow daemon(const std::string &node, const std::string &name);
  // Checks `holds` now and again after each event dorvd logs, at most `bound` long.
  bool waitUntil(const std::function<bool()> &holds,
                 std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Waits until every configured daemon is running with its request loop ready.
  bool waitAllReady(size_t count);

  static std::string testDaemon() { return TEST_DAEMON_PROGRAM; }

 private:
  std::string home_;
  std::unique_ptr<dorv_hub::HubClient> hub_;
  int32_t dorvdPid_ = 0;
};

}  // namespace cluster_test
