#pragma once
// dorvd's side of one client connection: the peer's credentials, the node and program the
// hello tied it to, the frames read so far and the bytes waiting to be written. Output is
// bounded: a peer that stops reading is cut off instead of growing dorvd's memory.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/hubclient/Frame.h"
#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubProtocol.h"

namespace dorv_hub {

// Most bytes waiting to be written to one peer.
inline constexpr size_t MAX_CONNECTION_OUTPUT = 16 * 1024 * 1024;

class Connection {
 public:
  Connection(uint64_t id, int fd, pid_t pid, uid_t uid) : id_(id), fd_(fd), pid_(pid), uid_(uid) {}
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  uint64_t id() const { return id_; }
  int fd() const { return fd_; }
  pid_t peerPid() const { return pid_; }
  uid_t peerUid() const { return uid_; }

  // Set by the hello.
  bool identified() const { return role_ != 0; }
  Role role() const { return static_cast<Role>(role_); }
  const std::string &node() const { return node_; }
  const std::string &program() const { return program_; }
  void identify(Role role, std::string node, std::string program);
  std::string describe() const;

  // Queues the frame; the event loop writes queued frames once it has handled what it read.
  void send(const Frame &frame);
  void reply(uint32_t tag, std::string body = "");
  void error(uint32_t tag, ErrorCode code, const std::string &message);
  void piece(uint32_t tag, const std::string &text);
  void notify(uint16_t channel, uint32_t type, std::string body);

  // Ends the connection once the loop regains control; the first reason is kept.
  void closeLater(const std::string &reason);
  bool closing() const { return !closeReason_.empty(); }
  const std::string &closeReason() const { return closeReason_; }

  bool wantsWrite() const { return !output_.empty(); }
  // Writes what the socket takes now; false when the peer is gone.
  bool flush();
  FrameReader &reader() { return reader_; }

  // Requests of this peer still waiting for a daemon's answer (bounded by the controller).
  unsigned outstanding = 0;

 private:
  uint64_t id_;
  int fd_;
  pid_t pid_;
  uid_t uid_;
  uint16_t role_ = 0;
  std::string node_, program_;
  FrameReader reader_;
  std::string output_;
  std::string closeReason_;
};

}  // namespace dorv_hub
