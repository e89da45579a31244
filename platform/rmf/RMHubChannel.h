#pragma once
// Requests that reach a resource manager through dorvd, on the hub's resource-manager
// channel (CHANNEL_RMF), and the daemon's answers. Message types of the channel:
//
//   RMF_REQUEST  hub -> daemon  u32 request id, u32 uid, u32 gid, u64 client node id,
//                               str client program, request (RMRequestCodec)
//                               The hub fills the identity from the client's connection
//                               (credentials, node, and the program for a program it
//                               started, else ""); the daemon takes those, never the
//                               identity the request bytes carry.
//   RMF_ANSWER   daemon -> hub  u32 request id, answer (RMRequestCodec)
//   RMF_COMPLETE daemon -> hub  u32 request id: the request's last message
//   RMF_FORWARD  daemon -> hub  u32 request id, u64 node id, request: a control point
//                               redirected the request; the hub hands it to the daemon of
//                               the same program on that node and relays that daemon's
//                               answers and completion under the original id. A node that
//                               is down or a daemon that is gone is the hub's error answer
//                               to the client (RMErrorOfHubCode maps it).
//   RMF_ANNOUNCE daemon -> hub  request: u32 n, n x (str class name, u8 scope): the
//                               classes the daemon serves on its node from now on; an
//                               empty reply, or an error when another daemon of the node
//                               serves one of them. Scope 1: every node's daemon holds
//                               all the class's resources and answers for the cluster, so
//                               enumerations and selections go to the session's node only.
//
// A client asks through the hub with an RMF_REQUEST request (tag != 0): str node, str
// class name, str request (RMRequestCodec). Each answer is a reply piece (the answer,
// RMRequestCodec), the completion is the reply; the hub's errors stand for the daemon's
// answers where no daemon can give them (RMErrorOfHubCode).
//
// RMHubLink carries the channel's messages; RMHubClientLink is the link over a process's
// dorvd connection, tests use links of their own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

class RMRmcp;

using dorv_hub::RMF_ANNOUNCE;
using dorv_hub::RMF_ANSWER;
using dorv_hub::RMF_COMPLETE;
using dorv_hub::RMF_FORWARD;
using dorv_hub::RMF_REQUEST;

struct RMHubFrame {
  uint32_t type = 0;
  std::string body;
};

class RMHubLink {
 public:
  virtual ~RMHubLink() = default;
  // The next message for the daemon; nothing once the link ended.
  virtual std::optional<RMHubFrame> next() = 0;
  virtual void send(RMHubFrame frame) = 0;
};

class RMHubClientLink : public RMHubLink {
 public:
  explicit RMHubClientLink(dorv_hub::HubClient &hub) : hub_(hub) {}
  std::optional<RMHubFrame> next() override;
  void send(RMHubFrame frame) override;

 private:
  dorv_hub::HubClient &hub_;
};

// A class a daemon serves; `wholeCluster`: every node's daemon holds all its resources.
struct RMServedClass {
  std::string name;
  bool wholeCluster = false;
};

// Announces the classes the daemon of the connection serves (RMF_ANNOUNCE); throws
// dorv_hub::HubError when the hub refuses.
void RMAnnounceClasses(dorv_hub::HubClient &hub, const std::vector<RMServedClass> &classes);

// The framework's error for an error code of the hub that answered in place of a daemon.
int32_t RMErrorOfHubCode(uint32_t hubErrorCode);

// Takes the requests of the channel to the control point, answers them on the channel,
// and routes redirections through the hub. One thread reads the link.
class RMHubService : public RMRequestRouter {
 public:
  RMHubService(RMHubLink &link, RMRmcp &rmcp);
  ~RMHubService() override;
  RMHubService(const RMHubService &) = delete;
  RMHubService &operator=(const RMHubService &) = delete;

  // Starts reading; the control point's redirections go through the hub from now on.
  void start();
  // Waits until the link ended, then routes no more of the control point's redirections.
  void join();

  void forward(uint64_t nodeId, RMRequest request, std::shared_ptr<RMReplySink> sink) override;

 private:
  class Sink;
  void serve();
  void take(const RMHubFrame &frame);

  RMHubLink &link_;
  RMRmcp &rmcp_;
  std::thread reader_;
};

}  // namespace dorv_rmf2v
