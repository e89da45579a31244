#pragma once
// dorvd's event loop: the Unix socket of the cluster home, the connections, child-process
// and termination signals, and the timers. Single-threaded: every service runs on the
// loop's thread, so cluster state needs no locks.
//
// Security: the socket is created owner-only (mode 0600); every accepted connection's
// credentials (SO_PEERCRED) must name dorvd's own user, or it is refused and closed. A
// frame that cannot be decoded, or that announces a body beyond MAX_FRAME_BODY, closes
// that connection only; every other connection keeps running. A connection that has not
// said hello within the hello time-out is closed, and one process holds at most
// MAX_CONNECTIONS_PER_PROCESS connections, so no process can take every slot.
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/Connection.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/TimerQueue.h"

namespace dorv_hub {

// Most connections served at once; more are refused (and more than
// MAX_CONNECTIONS_PER_PROCESS of one process, HubProtocol.h).
inline constexpr size_t MAX_CONNECTIONS = 1024;

class HubServer {
 public:
  HubServer(std::string socketPath, EventLog &log, TimerQueue &timers);
  ~HubServer();
  HubServer(const HubServer &) = delete;
  HubServer &operator=(const HubServer &) = delete;

  // Creates the socket (refusing to run when another dorvd answers on it) and blocks the
  // signals the loop handles. Throws std::runtime_error.
  void listen();
  void setService(uint16_t channel, ChannelService *service) { services_.at(channel) = service; }
  void onChildExit(std::function<void()> fn) { childExit_ = std::move(fn); }
  void setHelloTimeout(std::chrono::milliseconds timeout) { helloTimeout_ = timeout; }
  void onTerminate(std::function<void()> fn) { terminate_ = std::move(fn); }
  // Calls `onReadable` on the loop's thread whenever `fd` can be read, until unwatch(fd).
  void watch(int fd, std::function<void()> onReadable) { watched_[fd] = std::move(onReadable); }
  void unwatch(int fd) { watched_.erase(fd); }

  // Serves until stop(); then writes what is still queued and closes every connection.
  void run();
  void stop() { running_ = false; }

  Connection *find(uint64_t id);
  template <class Fn>
  void forEachConnection(Fn fn) {
    for (auto &[id, c] : connections_) fn(*c);
  }

 private:
  void accept();
  // Why a new connection of the peer must be refused; "" when it may stay.
  std::string refusal(const ucred &peer) const;
  void readFrom(Connection &c);
  void dispatch(Connection &c, const Frame &frame);
  void handleSignals();
  void reap();

  std::string socketPath_;
  EventLog &log_;
  TimerQueue &timers_;
  int listenFd_ = -1;
  int signalFd_ = -1;
  bool running_ = false;
  uint64_t nextId_ = 1;
  std::chrono::milliseconds helloTimeout_{5000};
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::array<ChannelService *, CHANNEL_COUNT> services_{};
  std::function<void()> childExit_, terminate_;
  std::map<int, std::function<void()>> watched_;
};

}  // namespace dorv_hub
