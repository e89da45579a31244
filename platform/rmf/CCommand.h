#pragma once
// Runs one command at a time for a resource manager: as a given user, with exactly the
// environment given, its standard output and error handed to outputCapture piece by
// piece, and commandComplete called with its exit code when it has ended and its output
// was read. A time limit, or killCommand, ends it with its whole process group.
//
// runUserCommand runs the text through "/bin/sh -c": for the start, stop and monitor
// commands of resources, whose text is the command to run. Everything else runs a
// program with its arguments through runUserProgram, which involves no shell.
//
// The callbacks run on the command's own thread. A subclass that overrides them calls
// join() in its destructor, so that no callback meets a half-destroyed object.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ClockCondition.h"
#include "platform/base/ThreadSafety.h"

namespace dorv_rmf2v {

class CCommand {
 public:
  enum : uint32_t {
    CCOMMAND_WAIT = 0x8000,  // runUserCommand waits for the end (as runUserCommandWait)
  };
  enum Stream { STDOUT = 1, STDERR = 2 };
  // The exit code of a command that was killed by a signal is 128 plus the signal.
  static constexpr int SIGNAL_BASE = 128;

  // `outputSize`: bytes read from an output at a time (at least 1).
  explicit CCommand(size_t outputSize);
  virtual ~CCommand();
  CCommand(const CCommand &) = delete;
  CCommand &operator=(const CCommand &) = delete;

  // `env`: null-terminated "NAME=value" texts, or null for an empty environment; `user`:
  // a user name, or null or "" for the daemon's own user. 0 once started, else EBUSY (a
  // command of this object runs), ENOENT (no such user), EPERM (another user without the
  // privilege to switch), or the errno of the failed system call.
  int runUserCommand(const char *command, const char *const *env, const char *user, uint32_t flags);
  int runUserProgram(const char *const *argv, const char *const *env, const char *user, uint32_t flags);
  // Runs and waits: the exit code, or -1 when the command could not start.
  int runUserCommandWait(const char *command, const char *const *env, const char *user, uint32_t flags);

  // The time limit of the next runs on the process clock; zero for none.
  void setTimeLimit(std::chrono::milliseconds limit);
  // Sends the signal to the command's process group: 0, or ESRCH when nothing runs.
  int killCommand(int signal = 9);
  // Waits, at most `bound` of real time, until the command has completed (commandComplete
  // returned). Neither this nor join may be called from the callbacks.
  bool waitCompletion(std::chrono::milliseconds bound = std::chrono::milliseconds::max());
  // Waits for the end of the command and of its thread.
  void join();

  bool isRunning();
  bool timedOut();
  int exitCode();

 protected:
  virtual void outputCapture(Stream stream, const char *data, size_t length);
  virtual void commandComplete(int exitCode);

 private:
  struct Account {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
  };
  int lookUp(const char *user, Account &account);
  int launch(const std::vector<std::string> &argv, const char *const *env, const char *user, uint32_t flags);
  void supervise(pid_t pid, int outFd, int errFd);
  void readOutputs(int outFd, int errFd);

  const size_t outputSize_;
  dorv_base::AnnotatedMutex mutex_;  // guards everything below
  dorv_base::ClockCondition ended_;  // the process was reaped (time limits wait on it)
  std::condition_variable completedChanged_;
  std::thread thread_ GUARDED_BY(mutex_);
  std::chrono::milliseconds timeLimit_ GUARDED_BY(mutex_){0};
  pid_t pid_ GUARDED_BY(mutex_) = 0;
  bool running_ GUARDED_BY(mutex_) = false;
  bool exited_ GUARDED_BY(mutex_) = false;    // the process was reaped
  bool completed_ GUARDED_BY(mutex_) = true;  // commandComplete returned
  bool timedOut_ GUARDED_BY(mutex_) = false;
  int exitCode_ GUARDED_BY(mutex_) = 0;
};

}  // namespace dorv_rmf2v
