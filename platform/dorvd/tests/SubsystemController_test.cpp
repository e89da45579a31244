// The subsystem controller's daemons across a node's kill and start, with the collection of
// ended children in the test's hands (dorvd collects them on SIGCHLD).
#include "platform/dorvd/internal/SubsystemController.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/TimerQueue.h"
#include "platform/hubclient/HubEnv.h"

namespace dorv_hub {
namespace {

namespace fs = std::filesystem;

// One node with one daemon, a long sleep that ends only when it is killed. Ended children are
// collected only when a test calls reapChildren, so a test can act between a kill and its
// collection.
class ControllerOfOneNode : public ::testing::Test {
 protected:
  ControllerOfOneNode() : home_(makeHome()), cluster_(makeClusterConfig("c", 1, "")), log_(home_ + "/dorvd.log"),
                          server_(home_ + "/" + SOCKET_FILE, log_, timers_),
                          controller_(home_, cluster_, {{"*", "sleeper", {"/bin/sleep", "600"}}}, server_, timers_, log_) {
    fs::create_directories(controller_.nodeRoot("node1"));
  }
  // Ends a daemon a test left running and collects it, so no process outlives the test. The pid is
  // read before the kill, so that the wait is for that process whatever the kill does to the
  // entry.
  ~ControllerOfOneNode() override {
    node().run = NodeRun::DOWN;
    const pid_t pid = sleeper().pid;
    controller_.killNode(node(), nullptr);
    collectKilled(pid);
    std::error_code ec;
    // The parent is the directory mkdtemp made; home_ is only its subdirectory. The error code
    // keeps a failed removal from throwing out of the destructor.
    fs::remove_all(fs::path(home_).parent_path(), ec);
  }
  static std::string makeHome() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/controller-test-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    fs::create_directories(std::string(dir) + "/home");
    return std::string(dir) + "/home";
  }
  NodeState &node() { return *cluster_.find("node1"); }
  DaemonInstance &sleeper() { return *controller_.find("node1", "sleeper"); }
  // Waits until the killed process has ended (leaving it to be collected), then collects.
  void collectKilled(pid_t pid) {
    // No wait without a process. WNOWAIT leaves the ended child to be collected, otherwise
    // reapChildren would find nothing.
    if (pid > 0) {
      siginfo_t info{};
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }
    controller_.reapChildren();
  }

  // The order of these members matters: the server is built with the log and the timers, and the
  // controller with the cluster, server, timers and log, so each must be constructed earlier and
  // destroyed later than its user.
  std::string home_;
  Cluster cluster_;
  EventLog log_;
  TimerQueue timers_;
  HubServer server_;
  SubsystemController controller_;
};

TEST_F(ControllerOfOneNode, ANodeStartedBeforeItsKilledDaemonEndedStartsItOnceItHasEnded) {
  node().run = NodeRun::UP;
  controller_.startNode(node());
  const pid_t first = sleeper().pid;
  ASSERT_EQ(sleeper().run, DaemonRun::RUNNING);

  node().run = NodeRun::DOWN;
  controller_.killNode(node(), nullptr);
  node().run = NodeRun::UP;
  // The old process still holds the daemon's place, so this start has to be remembered and carried
  // out when the process is collected.
  controller_.startNode(node());  // before the killed process was collected
  collectKilled(first);

  EXPECT_EQ(sleeper().run, DaemonRun::RUNNING);
  EXPECT_NE(sleeper().pid, first);
  EXPECT_GT(sleeper().pid, 0);
  // The new process comes from the node's start, so it does not count as a restart, while the old
  // one's exit is still recorded.
  EXPECT_EQ(sleeper().restarts, 0u);
  EXPECT_EQ(sleeper().lastExit, "killed by signal 9 (Killed)");
}

TEST_F(ControllerOfOneNode, AKillIsAnsweredOnceTheKilledProcessIsCollectedOrAtTheBound) {
  int answers = 0;
  controller_.killNode(node(), [&] { ++answers; });
  EXPECT_EQ(answers, 1) << "nothing runs: answered at once";

  node().run = NodeRun::UP;
  controller_.startNode(node());
  pid_t pid = sleeper().pid;
  node().run = NodeRun::DOWN;
  controller_.killNode(node(), [&] { ++answers; });
  EXPECT_EQ(answers, 1) << "answered before the killed process was collected";
  collectKilled(pid);
  EXPECT_EQ(answers, 2);
  // Running the timers at a time past the bound shows that the time-out of an answered kill does
  // not answer again.
  timers_.runDue(TimerQueue::now() + SubsystemController::KILL_COLLECT_BOUND);
  EXPECT_EQ(answers, 2) << "answered twice";

  node().run = NodeRun::UP;
  controller_.startNode(node());
  node().run = NodeRun::DOWN;
  controller_.killNode(node(), [&] { ++answers; });
  // The process is left uncollected here, so the answer can come only from the timer; passing a
  // future time avoids a real wait.
  timers_.runDue(TimerQueue::now() + SubsystemController::KILL_COLLECT_BOUND);
  EXPECT_EQ(answers, 3) << "a process never collected holds the answer past its bound";
}

}  // namespace
}  // namespace dorv_hub
