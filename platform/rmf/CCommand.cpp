/*
 * Runs a child process and follows it to its end with two threads. launch forks and hands the read
 * ends of the output pipes to supervise, which runs on thread_, keeps the time limit and calls
 * commandComplete; a second thread inside it drains the pipes and reaps the process. The state
 * under mutex_ moves from running_ to exited_ once the process is reaped, then to completed_ once
 * the callback has returned. Waiters depend on completed_, and the next launch joins the previous
 * supervisor before it starts another.
 */
#include "platform/rmf/CCommand.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorv_rmf2v {

// A size of 0 becomes 1: a read of no bytes returns 0, which readOutputs would take for the end of
// the output.
CCommand::CCommand(size_t outputSize) : outputSize_(outputSize ? outputSize : 1) {}

CCommand::~CCommand() {
  if (isRunning()) killCommand();
  join();
}

void CCommand::outputCapture(Stream, const char *, size_t) {}
void CCommand::commandComplete(int) {}

void CCommand::setTimeLimit(std::chrono::milliseconds limit) {
  dorv_base::MutexLock lock(mutex_);
  timeLimit_ = limit;
}

// Returns 0 with account.change still false when no switch is needed: no user given, or one with
// the daemon's own effective uid. It runs before the fork, since the user and group lookups may
// not be called in the child.
int CCommand::lookUp(const char *user, Account &account) {
  if (!user || !*user) return 0;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd *found = nullptr;
  int rc = getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0) return rc;
  if (!found) return ENOENT;
  if (found->pw_uid == geteuid()) return 0;
  if (geteuid() != 0) return EPERM;
  account.change = true;
  account.uid = found->pw_uid;
  account.gid = found->pw_gid;
  int count = 32;
  account.groups.resize(static_cast<size_t>(count));
  while (getgrouplist(user, found->pw_gid, account.groups.data(), &count) < 0) {
    // A failed call stores the number of groups needed in count. For a user in 40 groups, the
    // first try with 32 fails, the array grows to 41, and the second try succeeds and sets count
    // to 40.
    account.groups.resize(static_cast<size_t>(count) + 1);
    count = static_cast<int>(account.groups.size());
  }
  account.groups.resize(static_cast<size_t>(count));
  return 0;
}

int CCommand::runUserCommand(const char *command, const char *const *env, const char *user, uint32_t flags) {
  if (!command) return EINVAL;
  // With the wait flag, 0 says only that the command started and ended; its own code is in
  // exitCode(). Every failure to start becomes ECHILD here.
  if (flags & CCOMMAND_WAIT) return runUserCommandWait(command, env, user, flags) < 0 ? ECHILD : 0;
  return launch({"/bin/sh", "-c", command}, env, user, flags);
}

int CCommand::runUserProgram(const char *const *argv, const char *const *env, const char *user, uint32_t flags) {
  if (!argv || !argv[0]) return EINVAL;
  std::vector<std::string> args;
  for (const char *const *a = argv; *a; ++a) args.emplace_back(*a);
  int rc = launch(args, env, user, flags);
  if (rc == 0 && (flags & CCOMMAND_WAIT)) waitCompletion();
  return rc;
}

int CCommand::runUserCommandWait(const char *command, const char *const *env, const char *user, uint32_t flags) {
  if (!command || launch({"/bin/sh", "-c", command}, env, user, flags & ~CCOMMAND_WAIT) != 0) return -1;
  waitCompletion();
  return exitCode();
}

namespace {
void closeFrom(int lowest) {
#ifdef SYS_close_range
  // If the kernel refuses the call, descriptors are closed one by one up to the process limit, or
  // up to 1024 when no limit is known.
  if (syscall(SYS_close_range, lowest, ~0U, 0) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  for (int fd = lowest; fd < (max > 0 ? max : 1024); ++fd) close(fd);
}
}  // namespace

int CCommand::launch(const std::vector<std::string> &argv, const char *const *env, const char *user, uint32_t) {
  Account account;
  {
    dorv_base::MutexLock lock(mutex_);
    if (running_) return EBUSY;
  }
  if (int rc = lookUp(user, account)) return rc;
  // thread_ must not be joinable when it is assigned below, or std::thread ends the program.
  join();  // the supervisor of the command before

  // Both pointer arrays are built before the fork, as the child of a threaded process may not
  // allocate memory.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char *> environment;
  for (const char *const *e = env; e && *e; ++e) environment.push_back(const_cast<char *>(*e));
  environment.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; the copies
  // dup2 makes at 1 and 2 do not inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return errno;
  if (pipe2(err, O_CLOEXEC) != 0) {
    int rc = errno;
    close(out[0]);
    close(out[1]);
    return rc;
  }
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to the exec. The command leads a process
    // group of its own (the parent sets it too, so a kill right after the start reaches it).
    setpgid(0, 0);
    if (devNull >= 0) dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    closeFrom(3);
    if (account.change) {
      // The uid goes last: once root is given up, the groups can no longer be changed. If a step
      // fails, the child exits with 126 instead of running the command under the wrong account.
      if (setgroups(account.groups.size(), account.groups.data()) != 0 || setgid(account.gid) != 0 ||
          setuid(account.uid) != 0) {
        _exit(126);
      }
    }
    execve(args[0], args.data(), environment.data());
    // Reached only when execve fails. The caller has been told 0 by then and sees the failure as
    // exit code 127.
    _exit(127);
  }
  // Saved at once, because the calls below may overwrite errno.
  int forkError = errno;
  if (pid > 0) setpgid(pid, pid);
  if (devNull >= 0) close(devNull);
  // The parent must drop its write ends, or the reads would never reach the end of the output.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return forkError;
  }
  dorv_base::MutexLock lock(mutex_);
  pid_ = pid;
  running_ = true;
  exited_ = false;
  completed_ = false;
  timedOut_ = false;
  exitCode_ = 0;
  thread_ = std::thread([this, pid, o = out[0], e = err[0]] { supervise(pid, o, e); });
  return 0;
}

void CCommand::readOutputs(int outFd, int errFd) {
  std::vector<char> buffer(outputSize_);
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        outputCapture(i == 0 ? STDOUT : STDERR, buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out while the other is still
        // read. A hang-up alone does not finish it: reading goes on until read returns 0, so
        // buffered output is not lost.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd &p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
}

void CCommand::supervise(pid_t pid, int outFd, int errFd) {
  std::thread reaper([this, pid, outFd, errFd] {
    // The output is drained before the wait, since a command blocked on a full pipe would never
    // exit.
    readOutputs(outFd, errFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : SIGNAL_BASE + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    {
      dorv_base::MutexLock lock(mutex_);
      exited_ = true;
      exitCode_ = code;
    }
    ended_.notifyAll();
  });
  {
    dorv_base::UniqueMutexLock lock(mutex_);
    if (timeLimit_.count() > 0) {
      auto deadline = ended_.clock().monotonic() + timeLimit_;
      // False means that the limit passed before the process was reaped. The kill goes to the
      // whole group, so that children holding the pipes end too and the reaper can finish.
      if (!ended_.waitUntil(lock.waitable(), deadline, [this]() REQUIRES(mutex_) { return exited_; })) {
        timedOut_ = true;
        kill(-pid, SIGKILL);
      }
    }
  }
  reaper.join();
  int code;
  {
    dorv_base::MutexLock lock(mutex_);
    code = exitCode_;
  }
  // Called without the mutex, so the callback may use exitCode() or timedOut(). running_ is still
  // true, so a start from inside it gets EBUSY.
  commandComplete(code);
  {
    dorv_base::MutexLock lock(mutex_);
    running_ = false;
    completed_ = true;
    pid_ = 0;
    completedChanged_.notify_all();
  }
}

int CCommand::killCommand(int signal) {
  dorv_base::MutexLock lock(mutex_);
  // A reaped pid is refused, because the system may already have given the number to another
  // process.
  if (!running_ || exited_ || pid_ <= 0) return ESRCH;
  return kill(-pid_, signal) == 0 ? 0 : errno;
}

bool CCommand::waitCompletion(std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock lock(mutex_);
  auto done = [this]() REQUIRES(mutex_) { return completed_; };
  // Waiting without a bound is a case of its own, since adding the largest duration to the current
  // time would overflow. completed_ starts out true, so a wait before the first launch returns at
  // once.
  if (bound == std::chrono::milliseconds::max()) {
    completedChanged_.wait(lock.waitable(), done);
    return true;
  }
  return completedChanged_.wait_for(lock.waitable(), bound, done);
}

void CCommand::join() {
  waitCompletion();
  std::thread done;
  {
    dorv_base::MutexLock lock(mutex_);
    // The thread is taken out under the lock but joined without it, because supervise needs the
    // mutex to finish. Of two callers, only one gets the joinable thread.
    done.swap(thread_);
  }
  if (done.joinable()) done.join();
}

bool CCommand::isRunning() {
  dorv_base::MutexLock lock(mutex_);
  return running_;
}

bool CCommand::timedOut() {
  dorv_base::MutexLock lock(mutex_);
  return timedOut_;
}

int CCommand::exitCode() {
  dorv_base::MutexLock lock(mutex_);
  return exitCode_;
}

}  // namespace dorv_rmf2v
