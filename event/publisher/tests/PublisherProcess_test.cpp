// The start-up functions of extpublisher's process: the clean-up of stale copies, the trace
// file under the node root, and file removal under the node root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "event/publisher/PublisherSupport.h"
#include "platform/base/CTraceManager.h"
#include "platform/base/testing/NodeRootFixture.h"

extern "C" char **environ;

namespace {

constexpr const char *kIdle = "PUBLISHER_TEST_IDLE";

// A copy of this test program started with kIdle set to a descriptor waits until that
// pipe's test end is closed (at the latest when the test ends), or until it is killed.
[[maybe_unused]] const bool kIdleCopy = [] {
  if (const char *fd = std::getenv(kIdle)) {
    char byte;
    while (read(std::atoi(fd), &byte, 1) > 0) {
    }
    _exit(0);
  }
  return false;
}();

// The pipe whose read end the idle copies inherit.
int idlePipe() {
  static const int readEnd = [] {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return ends[0];
  }();
  return readEnd;
}

enum class Parent { NONE, SHELL };

// Starts `program` with the node root and kIdle in its environment: orphaned (its parent
// ends at once), or under a shell that lives on. `uid` other than 0 runs it as that user.
// The program's process id.
pid_t spawn(const std::string &program, Parent parent, uid_t uid = 0) {
  std::vector<std::string> args{program};
  if (parent == Parent::SHELL) args = {"/bin/sh", "-c", "\"$0\"; exit $?", program};
  if (program == "/bin/sleep") args.push_back("1000");
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string idle = std::string(kIdle) + "=" + std::to_string(idlePipe());
  std::vector<char *> envp;
  for (char **at = environ; *at != nullptr; ++at) envp.push_back(*at);
  envp.push_back(idle.data());
  envp.push_back(nullptr);
  int report[2];
  if (pipe(report) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (parent == Parent::NONE && fork() != 0) _exit(0);
    pid_t self = getpid();
    if (write(report[1], &self, sizeof self) != sizeof self) _exit(127);
    close(report[1]);
    if (uid != 0 && setuid(uid) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(report[1]);
  pid_t pid = -1;
  if (read(report[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  close(report[0]);
  if (parent == Parent::NONE) waitpid(child, nullptr, 0);
  return parent == Parent::SHELL ? child : pid;
}

// Running: present and not a zombie.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Waits, at most 10 s, until `pid` runs the file `path`.
bool runs(pid_t pid, const std::string &path) {
  struct stat want {};
  if (stat(path.c_str(), &want) != 0) return false;
  for (int round = 0; round < 2000; ++round) {
    struct stat exe {};
    if (stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &exe) == 0 && exe.st_ino == want.st_ino &&
        exe.st_dev == want.st_dev)
      return true;
    usleep(5000);
  }
  return false;
}

class PublisherProcess : public NodeRootTest {
 protected:
  void TearDown() override {
    for (pid_t pid : started_) kill(pid, SIGKILL);
    for (pid_t pid : shells_) waitpid(pid, nullptr, 0);
    NodeRootTest::TearDown();
  }
  std::vector<pid_t> started_, shells_;
};

TEST_F(PublisherProcess, CleanupEndsOnlyOrphanedCopiesOfTheSameProgramAndUser) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<pid_t> orphans{spawn(self, Parent::NONE), spawn(self, Parent::NONE)};
  const pid_t shell = spawn(self, Parent::SHELL);
  const pid_t otherProgram = spawn("/bin/sleep", Parent::NONE);
  const pid_t otherUser = spawn(self, Parent::NONE, 65534);
  shells_.push_back(shell);
  started_ = {orphans[0], orphans[1], shell, otherProgram, otherUser};
  for (pid_t pid : orphans) ASSERT_TRUE(runs(pid, self));
  ASSERT_TRUE(runs(otherProgram, "/bin/sleep"));
  const bool otherUserRuns = runs(otherUser, self);  // when that user may run the program
  // The shell's child, a copy with a live parent.
  pid_t underShell = -1;
  for (int round = 0; round < 2000 && underShell < 0; ++round, usleep(5000)) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    children >> underShell;
    if (!children) underShell = -1;
  }
  ASSERT_GT(underShell, 0);
  ASSERT_TRUE(runs(underShell, self));
  started_.push_back(underShell);

  pid_t *list = nullptr;
  int count = -1;
  publisher_cleanup_threads(&list, &count);
  ASSERT_EQ(count, 2);
  std::vector<pid_t> ended(list, list + count);
  std::free(list);
  std::sort(ended.begin(), ended.end());
  std::sort(orphans.begin(), orphans.end());
  EXPECT_EQ(ended, orphans);
  for (pid_t pid : orphans) EXPECT_FALSE(running(pid));  // gone before the call returned
  EXPECT_TRUE(running(underShell));
  EXPECT_TRUE(running(otherProgram));
  if (otherUserRuns) {
    EXPECT_TRUE(running(otherUser));
  }

  count = -1;
  publisher_cleanup_threads(nullptr, &count);  // nothing stale is left
  EXPECT_EQ(count, 0);
}

TEST_F(PublisherProcess, TheTraceFileIsBegunAfreshUnderTheNodeRoot) {
  const std::string directory = root_ + "/var/zv/IW/log/mc/VEK.Ombrel";
  std::filesystem::create_directories(directory);
  std::ofstream(directory + "/T-Publisher.trace") << "an earlier run\n";
  ASSERT_EQ(publisher_trace_init("T-Publisher.trace"), 0);
  EXPECT_EQ(dorv_base::CTraceManager::fileName(), directory + "/T-Publisher.trace");
  std::ifstream trace(directory + "/T-Publisher.trace");
  std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("an earlier run"), std::string::npos);
  EXPECT_EQ(publisher_trace_init("T-Publisher.trace"), 0);  // the same settings again: in force
}

TEST_F(PublisherProcess, DeleteFileResolvesUnderTheNodeRoot) {
  std::filesystem::create_directories(root_ + "/tmp");
  std::ofstream(root_ + "/tmp/x") << "x";
  std::ofstream(root_ + "/outside") << "x";
  publisher_deleteFile("/tmp/../..", "outside");  // climbs out of the root: refused
  publisher_deleteFile("/tmp", "x");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/tmp/x"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/outside"));
}

}  // namespace
