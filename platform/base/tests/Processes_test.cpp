#include "platform/base/Processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NodePath.h"

extern char **environ;

namespace {

// Node roots and process markers carry the test's pid, so that runs side by side never
// see each other's processes.
const std::string kTag = "-" + std::to_string(getpid()) + "-";
const std::string kNodeA = "/tmp/dorv_procs_test" + kTag + "/nodes/n1";
const std::string kNodeB = "/tmp/dorv_procs_test" + kTag + "/nodes/n2";
const std::string kMarkerA = "markerA" + kTag;
const std::string kMarkerB = "markerB" + kTag;
const std::string kMarkerOrphan = "markerOrphan" + kTag;
const std::string kOutsider = "outsider" + kTag;

struct Listed {
  pid_t pid, ppid;
  std::string cmdline;
};

std::vector<Listed> list_processes() {
  cu_proc_info_t *procs = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(cu_get_procs_1(&procs, &count), 0);
  std::vector<Listed> out;
  for (uint32_t k = 0; k < count; ++k) out.push_back({procs[k].pid, procs[k].ppid, procs[k].cmdline});
  cu_free_procs_1(procs, count);
  return out;
}

const Listed *find_marker(const std::vector<Listed> &list, const std::string &marker) {
  for (const Listed &p : list) {
    if (p.cmdline.find(marker) != std::string::npos && p.cmdline.rfind("sh ", 0) == 0) return &p;
  }
  return nullptr;
}

// Processes of the test: shells that wait for a line on fd 3 and end when the test closes
// its end of the pipe.
class ProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0); }  // only fd 3 reaches the children
  void TearDown() override {
    close(pipe_[1]);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
    close(pipe_[0]);
    unsetenv(dorv_base::NODE_ROOT_ENV);
  }
  // Starts `sh -c script name` with the given node root in its environment ("" for none).
  pid_t spawn(const std::string &root, const std::string &script, const std::string &name) {
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e) {
      if (std::string(*e).rfind(std::string(dorv_base::NODE_ROOT_ENV) + "=", 0) != 0) env_text.push_back(*e);
    }
    if (!root.empty()) env_text.push_back(std::string(dorv_base::NODE_ROOT_ENV) + "=" + root);
    std::vector<char *> env;
    for (std::string &s : env_text) env.push_back(s.data());
    env.push_back(nullptr);
    std::string sh = "sh", c = "-c", body = script, zero = name;
    char *argv[] = {sh.data(), c.data(), body.data(), zero.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_[0], 3);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "sh", &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    children_.push_back(pid);
    return pid;
  }
  // The process list once `marker` shows in it, waiting a bounded time for it to start.
  std::vector<Listed> list_with(const std::string &marker) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Listed> list = list_processes();
    while (!find_marker(list, marker) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      list = list_processes();
    }
    return list;
  }
  int pipe_[2] = {-1, -1};
  std::vector<pid_t> children_;
};

}  // namespace

TEST_F(ProcessesTest, InsideANodeOnlyThatNodesProcessesAreListed) {
  setenv(dorv_base::NODE_ROOT_ENV, (kNodeA + "/").c_str(), 1);
  const pid_t child = spawn(kNodeA, "read x <&3", kMarkerA);
  spawn(kNodeB, "read x <&3", kMarkerB);
  // a node process started by a process outside the node: shown under the node's root
  spawn("", "env " + std::string(dorv_base::NODE_ROOT_ENV) + "=" + kNodeA + " sh -c 'read x <&3' " + kMarkerOrphan + " & read y <&3",
        kOutsider);
  std::vector<Listed> list = list_with(kMarkerOrphan);
  list = list_with(kMarkerA);

  const Listed *a = find_marker(list, kMarkerA);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->pid, child);
  EXPECT_EQ(a->ppid, getpid()) << "the parent is a process of the node";
  const Listed *orphan = find_marker(list, kMarkerOrphan);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->ppid, 1);
  EXPECT_EQ(orphan->cmdline, "sh -c read x <&3 " + kMarkerOrphan);
  EXPECT_EQ(find_marker(list, kMarkerB), nullptr);
  EXPECT_EQ(find_marker(list, kOutsider), nullptr);
  bool self = false;
  for (const Listed &p : list) self = self || p.pid == getpid();
  EXPECT_TRUE(self);
}

TEST_F(ProcessesTest, OutsideANodeTheMachinesProcessesAreListed) {
  unsetenv(dorv_base::NODE_ROOT_ENV);
  spawn(kNodeB, "read x <&3", kMarkerB);
  std::vector<Listed> list = list_with(kMarkerB);
  const Listed *b = find_marker(list, kMarkerB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ppid, getpid());
  for (const Listed &p : list) {
    if (p.pid == getpid()) {
      EXPECT_EQ(p.ppid, getppid());
    }
  }
}
