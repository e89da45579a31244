/*
 * Runs the daemon's single event loop over a Unix socket, a signal descriptor, the client
 * connections, watched descriptors and timers. listen must come before run, which polls the
 * descriptors that it opens. Bytes read from a peer become frames, and dispatch hands each to the
 * service of its channel. Closing is delayed: code marks a connection, and reap later flushes it,
 * tells the services and erases it, so references stay valid while a frame is handled.
 */
#include "platform/dorvd/internal/HubServer.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/UnixSocket.h"

namespace dorv_hub {

HubServer::HubServer(std::string socketPath, EventLog &log, TimerQueue &timers)
    : socketPath_(std::move(socketPath)), log_(log), timers_(timers) {}

HubServer::~HubServer() {
  connections_.clear();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (signalFd_ >= 0) ::close(signalFd_);
}

void HubServer::listen() {
  try {
    ::close(connectUnix(socketPath_));
    // A successful connect proves that a daemon answers there. This exception is no HubError, so
    // it passes the handler below and the socket file stays.
    throw std::runtime_error("another dorvd serves " + socketPath_);
  } catch (const HubError &) {
    ::unlink(socketPath_.c_str());  // a socket nobody answers on is left from a crash
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must leave room for the terminating zero: with a 108-byte sun_path, 107 characters
  // are the most that fit.
  if (socketPath_.size() >= sizeof(addr.sun_path))
    throw std::runtime_error("socket path too long: " + socketPath_);
  std::memcpy(addr.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // The mask makes the socket file mode 0600 from the moment bind creates it, leaving no interval
  // in which other users could open it.
  mode_t old = ::umask(0177);
  int rc = ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 128) != 0)
    throw std::runtime_error("cannot listen on " + socketPath_ + ": " + std::strerror(errno));

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Signals must be blocked to be read from signalFd_; otherwise their default action or handler
  // would take them.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
  ::signal(SIGPIPE, SIG_IGN);
}

Connection *HubServer::find(uint64_t id) {
  auto it = connections_.find(id);
  // A closing connection counts as gone, so callers holding an id do not queue more output for it.
  return it == connections_.end() || it->second->closing() ? nullptr : it->second.get();
}

void HubServer::run() {
  running_ = true;
  std::vector<pollfd> fds;
  std::vector<Connection *> polled;
  while (running_) {
    fds.clear();
    polled.clear();
    // Sends what the last round queued before waiting. reap then runs before raw pointers are put
    // in polled, and it does not run again until the round is over.
    for (auto &[id, c] : connections_)
      if (c->wantsWrite()) c->flush();
    reap();
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({signalFd_, POLLIN, 0});
    for (auto &[id, c] : connections_) {
      // POLLOUT is requested only while output is left, since a writable socket would otherwise
      // wake poll at once every time.
      fds.push_back({c->fd(), static_cast<short>(POLLIN | (c->wantsWrite() ? POLLOUT : 0)), 0});
      polled.push_back(c.get());
    }
    const size_t firstWatched = fds.size();
    for (const auto &[fd, fn] : watched_) fds.push_back({fd, POLLIN, 0});
    int timeout = -1;
    if (auto next = timers_.next()) {
      // Rounded up to avoid waking early: 0.4 ms waits 1 ms. An overdue timer waits 0, and a long
      // wait is cut to 60000 ms, after which the loop just computes it again.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - TimerQueue::now());
      timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait.count(), 60000)));
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (n > 0) {
      if (fds[1].revents & POLLIN) handleSignals();
      if (fds[0].revents & POLLIN) accept();
      for (size_t i = 0; i < polled.size(); ++i) {
        Connection &c = *polled[i];
        // The first two slots belong to the listener and the signals, so connection i is at i + 2.
        // Connections accepted just above are in neither list and wait for the next round.
        short ev = fds[i + 2].revents;
        // An earlier handler in this round may have marked this connection for closing.
        if (c.closing()) continue;
        if (ev & POLLOUT) c.flush();
        if (ev & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
      }
      for (size_t i = firstWatched; i < fds.size(); ++i) {
        // Looked up again because a callback earlier in this round may have removed the entry.
        auto it = watched_.find(fds[i].fd);
        if (!fds[i].revents || it == watched_.end()) continue;
        std::function<void()> fn = it->second;  // it may unwatch itself
        fn();
      }
    }
    timers_.runDue(TimerQueue::now());
    reap();
  }
  for (auto &[id, c] : connections_) {
    c->flush();
    c->closeLater("dorvd ends");
  }
  reap();
}

void HubServer::handleSignals() {
  signalfd_siginfo info;
  // Reads until nothing is pending. Several child exits can merge into one SIGCHLD, so childExit_
  // must not take one call for one child.
  while (::read(signalFd_, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGCHLD) {
      if (childExit_) childExit_();
    } else if (terminate_) {
      terminate_();
    }
  }
}

void HubServer::accept() {
  for (;;) {
    // The listener does not block, so the loop takes the waiting connections and returns when
    // accept4 fails.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      log_.write("refused a connection: credentials unavailable");
      ::close(fd);
      continue;
    }
    // From here the Connection owns fd and closes it when destroyed.
    auto c = std::make_unique<Connection>(nextId_++, fd, cred.pid, cred.uid);
    if (const std::string why = refusal(cred); !why.empty()) {
      log_.write("refused a connection of uid " + std::to_string(cred.uid) + " pid " + std::to_string(cred.pid) +
                 ": " + why);
      c->error(0, cred.uid != ::geteuid() ? ERROR_REFUSED : ERROR_BUSY, "connection refused: " + why);
      c->flush();
      continue;  // closed as c goes out of scope
    }
    const uint64_t id = c->id();
    connections_.emplace(id, std::move(c));
    // The timer keeps the id, not a pointer, as the connection may be gone when it fires.
    timers_.after(helloTimeout_, [this, id] {
      Connection *waiting = find(id);
      if (!waiting || waiting->identified()) return;
      const std::string why = "no hello within " + std::to_string(helloTimeout_.count()) + " ms";
      log_.write("closing connection of " + waiting->describe() + ": " + why);
      waiting->closeLater(why);
    });
  }
}

std::string HubServer::refusal(const ucred &peer) const {
  if (peer.uid != ::geteuid()) return "not the cluster's owner";
  // The newcomer is not in connections_ yet, so reaching the limit already refuses it.
  if (connections_.size() >= MAX_CONNECTIONS) return "too many connections";
  size_t own = 0;
  for (const auto &[id, c] : connections_) own += c->peerPid() == peer.pid ? 1 : 0;
  if (own >= MAX_CONNECTIONS_PER_PROCESS) return "too many connections of the process";
  return "";
}

void HubServer::readFrom(Connection &c) {
  char buf[64 * 1024];
  // One read per round keeps a busy peer from holding up the others; poll reports the remaining
  // bytes again.
  ssize_t n = ::read(c.fd(), buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    c.closeLater("peer closed the connection");
    return;
  }
  c.reader().feed(std::string_view(buf, static_cast<size_t>(n)));
  // A handler may mark c for closing, and the frames still in the reader are then left unhandled.
  while (!c.closing()) {
    std::optional<Frame> frame = c.reader().next();
    if (!frame) break;
    dispatch(c, *frame);
  }
  if (c.reader().failed()) {
    log_.write("closing connection of " + c.describe() + ": " + c.reader().error());
    c.closeLater(c.reader().error());
  }
}

void HubServer::dispatch(Connection &c, const Frame &frame) {
  // Until the peer has identified itself, only the session channel is open to it.
  if (!c.identified() && frame.channel != CHANNEL_SESSION) {
    c.error(frame.tag, ERROR_REFUSED, "hello first");
    c.closeLater("frame before hello");
    return;
  }
  ChannelService *service = frame.channel < CHANNEL_COUNT ? services_[frame.channel] : nullptr;
  if (!service) {
    if (frame.tag) c.error(frame.tag, ERROR_UNSUPPORTED, "no service on channel " + std::to_string(frame.channel));
    return;
  }
  try {
    service->onFrame(c, frame);
  } catch (const HubError &e) {
    log_.write("closing connection of " + c.describe() + ": " + e.what());
    if (frame.tag) c.error(frame.tag, ERROR_BAD_REQUEST, e.what());
    c.closeLater(e.what());
  }
}

void HubServer::reap() {
  // Services may end further connections while they forget one, so repeat until none is
  // left closing.
  for (bool again = true; again;) {
    again = false;
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection &c = *it->second;
      if (!c.closing()) {
        ++it;
        continue;
      }
      // A last attempt to deliver queued output, such as the error that explains the close.
      c.flush();
      // Services are told while c still exists, so they can read its id and names.
      for (ChannelService *s : services_)
        if (s) s->onClose(c);
      it = connections_.erase(it);
      again = true;
    }
  }
}

}  // namespace dorv_hub
