/*
 * Starts the child process, feeds its standard input through a non-blocking pipe and reaps it.
 * pid_, pidfd_ and pipe_ hold its state and go back to -1 when it is reaped, so start() may be
 * called again afterwards. write() first measures the pipe's room and then writes, while
 * awaitExit() is the shared step by which running() and stop() notice the end.
 */
#include "event/plugins/console/ExtPublisherChild.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

extern char **environ;

namespace console_publisher {

namespace {

constexpr int PIPE_BYTES = 1 << 20;
// Kept free on top of the record's size when write() measures the room.
constexpr long PAGE_BYTES = 4096;
constexpr const char *HUB_TOKEN_PREFIX = "DORV_HUB_TOKEN=";
constexpr const char *CODE_SET_PREFIX = "ORSDIR=";

// The daemon's environment without its hub token, with ORSDIR when it has none.
std::vector<std::string> childEnvironment(const std::string &codeSetTables) {
  std::vector<std::string> entries;
  bool codeSets = false;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    // The prefix includes the equals sign, so a variable whose name is merely longer is still
    // passed on.
    if (std::strncmp(*entry, HUB_TOKEN_PREFIX, std::strlen(HUB_TOKEN_PREFIX)) == 0) continue;
    // An ORSDIR that is set but empty counts as present and is kept.
    codeSets = codeSets || std::strncmp(*entry, CODE_SET_PREFIX, std::strlen(CODE_SET_PREFIX)) == 0;
    entries.emplace_back(*entry);
  }
  if (!codeSets && !codeSetTables.empty()) entries.push_back(CODE_SET_PREFIX + codeSetTables);
  return entries;
}

// The pointers lead into the strings of `texts`, which must stay alive and unchanged until the
// spawn has returned. The null at the end is what argv and envp need.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> list;
  for (std::string &text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// Writes with SIGPIPE held back, so that a reader gone is an EPIPE of this call only.
ssize_t writeHeld(int fd, const char *data, size_t length) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was pending before the write belongs to someone else and must not be taken away
  // below.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written = ::write(fd, data, length);
  const int error = errno;
  // The signal raised by this write is taken while still blocked; otherwise restoring the mask
  // would deliver it, and its default action ends the daemon. The zero timeout keeps the call from
  // waiting.
  if (written < 0 && error == EPIPE && !wasPending) {
    const timespec none{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

}  // namespace

// Kills without a drain; call stop() first when the program shall still read what is in the pipe.
ExtPublisherChild::~ExtPublisherChild() { kill(); }

bool ExtPublisherChild::start(std::string *why) {
  if (pid_ > 0) return true;
  int fds[2];
  // Close-on-exec keeps the write end out of other programs the daemon executes; a copy held there
  // would keep the child from seeing the end of its input.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  std::error_code ignored;
  // An error here is passed over because the open below fails then and gives the reason.
  std::filesystem::create_directories(std::filesystem::path(launch_.output).parent_path(), ignored);
  const int output = ::open(launch_.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (output < 0) {
    *why = launch_.output + ": " + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates at 0, 1 and 2 do not carry close-on-exec, so they survive into the program;
  // everything from 3 up is closed after them.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::vector<std::string> args = {launch_.program, launch_.configuration, launch_.name};
  std::vector<std::string> environment = childEnvironment(launch_.codeSetTables);
  std::vector<char *> argv = pointers(args), envp = pointers(environment);
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, launch_.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The daemon's copy of the read end must be closed now: while it is open, a write after the
  // child's end would not give EPIPE.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  ::close(output);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (result != 0) {
    *why = launch_.program + ": " + std::strerror(result);
    ::close(fds[1]);
    return false;
  }
  pid_ = pid;
  pipe_ = fds[1];
  ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
  ::fcntl(pipe_, F_SETPIPE_SZ, PIPE_BYTES);  // room for bursts; the system may grant less
  // Becomes readable when the process ends, which lets awaitExit() wait with a timeout. It stays
  // -1 when the system gives none, and awaitExit() then just asks waitpid.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  return true;
}

bool ExtPublisherChild::awaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return true;
  if (pidfd_ >= 0) {
    pollfd exited{pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&exited, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return false;
  }
  int status;
  const pid_t reaped = ::waitpid(pid_, &status, pidfd_ >= 0 ? 0 : WNOHANG);
  // Zero comes from WNOHANG alone: the process still runs.
  if (reaped == 0) return false;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
  closePipe();
  return true;
}

bool ExtPublisherChild::running() { return pid_ > 0 && !awaitExit(std::chrono::milliseconds(0)); }

ExtPublisherChild::Written ExtPublisherChild::write(const std::string &bytes, std::chrono::milliseconds timeout) {
  if (pipe_ < 0) return Written::ENDED;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Room for the whole record first (and a page more, as the pipe's pages may be partly
  // used), so that a record is never cut by a slow reader.
  for (;;) {
    int queued = 0;
    const int capacity = ::fcntl(pipe_, F_GETPIPE_SZ);
    // With a capacity of 65536 and 50000 bytes queued, 65536 - 50000 - 4096 = 11440: a record of
    // 11440 bytes goes ahead, one of 11441 waits. If the pipe cannot be measured, the write below
    // is tried directly.
    if (capacity < 0 || ::ioctl(pipe_, FIONREAD, &queued) != 0 ||
        static_cast<long>(capacity) - queued - PAGE_BYTES >= static_cast<long>(bytes.size()))
      break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Written::NO_ROOM;
    // Waits 10 ms at most before the room is measured again, since POLLOUT does not tell whether
    // the whole record fits. POLLERR means that the read end is gone.
    pollfd room{pipe_, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(std::min<long>(left.count(), 10)));
    if ((room.revents & (POLLERR | POLLHUP)) != 0) return Written::ENDED;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeHeld(pipe_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Written::ENDED;  // EPIPE: it has ended
    // Once part of the record is in the pipe, ENDED makes publish() kill this process and give the
    // whole record to a new one with an empty pipe.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Nothing written yet: the record is left out whole; a record cut in two cannot be mended.
    if (left.count() <= 0) return done == 0 ? Written::NO_ROOM : Written::ENDED;
    pollfd room{pipe_, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(left.count()));
  }
  return Written::ALL;
}

void ExtPublisherChild::closePipe() {
  // The -1 guards against closing the number twice, when it may already belong to another file.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

void ExtPublisherChild::stop(std::chrono::milliseconds drain, std::chrono::milliseconds grace) {
  // The closed pipe is the end of input for the program, which can then finish by itself; with the
  // default timing it has 5000 ms before SIGTERM and 1000 ms more before SIGKILL.
  closePipe();
  if (pid_ <= 0 || awaitExit(drain)) return;
  ::kill(pid_, SIGTERM);
  if (awaitExit(grace)) return;
  kill();
}

void ExtPublisherChild::kill() {
  closePipe();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);  // ends a stopped process too
  int status;
  // Repeats only when a signal interrupted the wait. The process must be reaped before pid_ is
  // cleared, or a zombie would remain.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

}  // namespace console_publisher
