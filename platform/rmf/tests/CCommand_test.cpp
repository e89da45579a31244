// Commands run as a user with their environment and output, a time limit on the virtual
// clock, and kill.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/base/VirtualClock.h"
#include "platform/rmf/CCommand.h"

namespace {

using dorv_rmf2v::CCommand;

class Recorder : public CCommand {
 public:
  Recorder() : CCommand(7) {}
  // Joins before the members are destroyed, because the callbacks lock mutex_ and write to the
  // strings and the exit code.
  ~Recorder() override { join(); }
  std::string out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  std::string err() {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
  }
  int completedWith() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
  }

 protected:
  void outputCapture(Stream stream, const char *data, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    (stream == STDOUT ? out_ : err_).append(data, length);
  }
  void commandComplete(int exitCode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    completed_ = exitCode;
  }

 private:
  std::mutex mutex_;
  std::string out_, err_;
  // Stays -1 until commandComplete stores an exit code, so a test can tell "not finished" from an
  // exit code of 0.
  int completed_ = -1;
};

TEST(CCommandTest, CapturesOutputWithExactlyTheGivenEnvironment) {
  Recorder command;
  const char *env[] = {"GREETING=hello world", nullptr};
  // HOME is missing from env, so the empty brackets on the error stream show that the caller's
  // environment is not inherited. The exit code 3 must arrive both as the return value and through
  // the callback.
  int code = command.runUserCommandWait("echo \"$GREETING\"; echo \"[$HOME]\" >&2; exit 3", env, nullptr, 0);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(command.completedWith(), 3);
  EXPECT_EQ(command.out(), "hello world\n");
  EXPECT_EQ(command.err(), "[]\n");
}

TEST(CCommandTest, ProgramsRunWithoutAShell) {
  Recorder command;
  // A shell would expand $HOME and split at the semicolon; the argument has to come out unchanged.
  const char *argv[] = {"/bin/echo", "$HOME; not expanded", nullptr};
  ASSERT_EQ(command.runUserProgram(argv, nullptr, nullptr, CCommand::CCOMMAND_WAIT), 0);
  EXPECT_EQ(command.out(), "$HOME; not expanded\n");
}

TEST(CCommandTest, RunsAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  passwd *nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  Recorder command;
  EXPECT_EQ(command.runUserCommandWait("id -u; id -g", nullptr, "nobody", 0), 0);
  EXPECT_EQ(command.out(), std::to_string(nobody->pw_uid) + "\n" + std::to_string(nobody->pw_gid) + "\n");
}

TEST(CCommandTest, UnknownUserAndBusyAreRefused) {
  Recorder command;
  // The refused start must leave the object usable, as the same Recorder starts a command next.
  EXPECT_EQ(command.runUserCommand("true", nullptr, "no-such-user-rmf", 0), ENOENT);
  ASSERT_EQ(command.runUserCommand("exec sleep 1000", nullptr, nullptr, 0), 0);
  EXPECT_EQ(command.runUserCommand("true", nullptr, nullptr, 0), EBUSY);
  // Ends the long sleep so that the destructor's join does not have to wait for it.
  EXPECT_EQ(command.killCommand(), 0);
  ASSERT_TRUE(command.waitCompletion(std::chrono::seconds(20)));
}

TEST(CCommandTest, KillEndsTheWholeProcessGroup) {
  Recorder command;
  // The shell waits for a child of its own: both must end.
  ASSERT_EQ(command.runUserCommand("sleep 1000 & wait", nullptr, nullptr, 0), 0);
  EXPECT_TRUE(command.isRunning());
  EXPECT_EQ(command.killCommand(), 0);
  ASSERT_TRUE(command.waitCompletion(std::chrono::seconds(20)));
  // Signal 9 is SIGKILL; a command ended by a signal reports SIGNAL_BASE plus the signal number.
  EXPECT_EQ(command.completedWith(), CCommand::SIGNAL_BASE + 9);
  EXPECT_FALSE(command.timedOut());
  // Once the command has completed there is nothing left to kill, hence ESRCH.
  EXPECT_EQ(command.killCommand(), ESRCH);
}

TEST(CCommandTest, TimeLimitKillsOnTheVirtualClock) {
  dorv_base::VirtualClock clock;
  dorv_base::setProcessClock(&clock);
  {
    // The inner scope destroys the Recorder, and so joins it, while the virtual clock is still
    // installed.
    Recorder command;
    command.setTimeLimit(std::chrono::seconds(5));
    ASSERT_EQ(command.runUserCommand("exec sleep 1000", nullptr, nullptr, 0), 0);
    // The time limit must already be waiting on the clock before time is advanced, or the steps
    // below would not be measured from its start.
    ASSERT_TRUE(clock.waitForWaiters(1, std::chrono::seconds(10)));
    clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(command.isRunning());
    // The steps add up to 4 + 2 = 6 seconds, past the limit of 5, while after the first 4 the
    // command must still run.
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(command.waitCompletion(std::chrono::seconds(20)));
    EXPECT_TRUE(command.timedOut());
    EXPECT_EQ(command.completedWith(), CCommand::SIGNAL_BASE + 9);
  }
  dorv_base::setProcessClock(nullptr);
}

}  // namespace
