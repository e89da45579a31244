/*
 * Forks a holder process that unshares into a new network namespace and then makes sockets there
 * on request, passing each descriptor back over a socket pair. create() waits for the holder's
 * first answer before it opens the namespace; socket() then trades one request for one answer on
 * the same channel. end() closes the channel and collects the holder. enterNetNamespace() works
 * without a holder object: it moves the calling thread itself, given a path and an inode.
 */
#include "platform/hubnet/NetNamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/hubnet/NetError.h"

namespace dorv_net {

namespace {

// How long a holder may take to answer.
constexpr int HOLDER_ANSWER_MS = 10000;
// The holder's channel, the only descriptor it keeps beside its standard ones.
constexpr int HOLDER_CHANNEL = 3;

// Crosses the channel as raw bytes; both ends are the same program after fork, so the layout
// agrees.
struct SocketRequest {
  int32_t domain, type, protocol;
};

// Sends `answer` (0 or an errno) and, when given, a descriptor with it.
void sendAnswer(int channel, int32_t answer, int fd) {
  iovec part{&answer, sizeof answer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    // SCM_RIGHTS gives the receiver a duplicate, so the sender still closes its own descriptor.
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  ::sendmsg(channel, &message, MSG_NOSIGNAL);
}

// The holder's whole life, between fork and its end: only system calls, no allocation.
[[noreturn]] void hold(int channel, pid_t owner) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != owner) ::_exit(0);  // the owner ended before the signal was armed
  ::prctl(PR_SET_NAME, "dorv-netns");
  // The signal mask is inherited through fork, so whatever the owner's thread had blocked is
  // unblocked here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // With the channel at 3, everything above can be closed at once. The owner's end of the pair
  // must go too: a copy kept here would stop recv() from ever seeing the end of the channel. With
  // the pair at 3 and 4, dup2() replaces the owner's end and close_range() drops 4.
  if (channel != HOLDER_CHANNEL) ::dup2(channel, HOLDER_CHANNEL);
  ::close_range(HOLDER_CHANNEL + 1, ~0U, 0);
  const int32_t made = ::unshare(CLONE_NEWNET) == 0 ? 0 : errno;
  sendAnswer(HOLDER_CHANNEL, made, -1);
  if (made != 0) ::_exit(1);
  for (;;) {
    SocketRequest request;
    const ssize_t n = ::recv(HOLDER_CHANNEL, &request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);  // the owner dropped the namespace
    // SOCK_SEQPACKET keeps message boundaries, so a wrong size is a malformed request and not the
    // first part of one.
    if (n != sizeof request) {
      sendAnswer(HOLDER_CHANNEL, EINVAL, -1);
      continue;
    }
    const int fd = ::socket(request.domain, request.type | SOCK_CLOEXEC, request.protocol);
    sendAnswer(HOLDER_CHANNEL, fd < 0 ? errno : 0, fd);
    if (fd >= 0) ::close(fd);
  }
}

// The holder's answer and the descriptor that came with it (-1 when none).
int32_t receiveAnswer(int channel, int &fd) {
  fd = -1;
  pollfd p{channel, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, HOLDER_ANSWER_MS)) < 0 && errno == EINTR) {
  }
  if (ready <= 0) throw NetError("namespace holder", ready == 0 ? ETIMEDOUT : errno);
  int32_t answer = 0;
  iovec part{&answer, sizeof answer};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // Close-on-exec does not travel with a passed descriptor, so it is set again on receipt.
  const ssize_t n = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  // Zero bytes mean that the holder has closed its end, reported as EPIPE.
  if (n != sizeof answer) throw NetError("namespace holder", n < 0 ? errno : EPIPE);
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return answer;
}

uint64_t inodeOf(int fd) {
  struct stat s {};
  return ::fstat(fd, &s) == 0 ? s.st_ino : 0;
}

}  // namespace

NetNamespace NetNamespace::create() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) throw NetError("socketpair", errno);
  // Taken before fork, for the child to compare with getppid().
  const pid_t owner = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved because close() may overwrite errno.
    const int error = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    throw NetError("fork", error);
  }
  if (pid == 0) hold(pair[1], owner);
  ::close(pair[1]);
  // From here `space` owns the descriptors, so a throw below closes the channel through its
  // destructor.
  NetNamespace space;
  space.holder_ = pid;
  space.channel_ = Fd(pair[0]);
  space.process_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!space.process_) throw NetError("pidfd_open", errno);
  int none;
  // Must come before the open: until the holder has unshared, its /proc entry still leads to the
  // owner's namespace.
  if (int32_t error = receiveAnswer(space.channel_.get(), none)) throw NetError("unshare", error);
  space.space_ = Fd(::open(space.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (!space.space_) throw NetError("open " + space.path(), errno);
  space.inode_ = inodeOf(space.space_.get());
  return space;
}

NetNamespace::~NetNamespace() { end(); }

// The channel is closed before the wait, or waitid() would block on a holder still in recv(). A
// moved-from object has no descriptors left, so nothing happens for it.
void NetNamespace::end() {
  channel_.reset();  // the holder reads the end of its channel and exits
  if (process_) {
    siginfo_t info;
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process_.get()), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    process_.reset();  // ECHILD: whoever waits for every child collected it first
  }
  space_.reset();
}

std::string NetNamespace::path() const { return "/proc/" + std::to_string(holder_) + "/ns/net"; }

// Requests carry no number and are matched to answers by order alone, so calls on one object must
// not overlap.
Fd NetNamespace::socket(int domain, int type, int protocol) const {
  const SocketRequest request{domain, type, protocol};
  if (::send(channel_.get(), &request, sizeof request, MSG_NOSIGNAL) != sizeof request)
    throw NetError("namespace holder", errno);
  int fd;
  if (int32_t error = receiveAnswer(channel_.get(), fd)) throw NetError("socket", error);
  if (fd < 0) throw NetError("socket", EBADMSG);
  return Fd(fd);
}

// Namespaces belong to threads, hence thread-self; 0 when it cannot be read.
uint64_t currentNetNamespaceInode() {
  struct stat s {};
  return ::stat("/proc/thread-self/ns/net", &s) == 0 ? s.st_ino : 0;
}

void enterNetNamespace(const std::string &path, uint64_t inode) {
  Fd space(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!space) throw NetError("open " + path, errno);
  // Checked on the open descriptor, the same one setns() gets. The path holds a process id, which
  // may have passed to another process since.
  if (inodeOf(space.get()) != inode) throw NetError(path + " is no longer the namespace", ESTALE);
  if (::setns(space.get(), CLONE_NEWNET) != 0) throw NetError("setns", errno);
}

}  // namespace dorv_net
