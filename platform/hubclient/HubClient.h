#pragma once
// A process's connection to dorvd: the hello that ties it to a node, blocking requests
// with their ordered answer pieces, one-way notifications to the hub, and per-channel
// queues of the notifications the hub sends. One reader thread owns the socket's input;
// any thread may send and wait.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/hubclient/Frame.h"
#include "platform/hubclient/HubProtocol.h"

namespace dorv_hub {

// Who this connection speaks for, as the hub confirmed it in the hello.
struct HubIdentity {
  std::string node;
  uint16_t nodeNumber = 0;
  uint64_t nodeId = 0;
  std::string clusterName;  // NO_DOMAIN_CLUSTER_NAME outside any peer domain
  std::string program;
  std::string platformVersion;
};

// The answer to a request: the pieces that came before the reply, in order, and the reply.
struct Reply {
  std::vector<std::string> pieces;
  std::string body;
};

class HubClient {
 public:
  // Connects as the program dorvd started, with the identity and token of the environment
  // (HubEnv.h). Throws HubError when the variables are missing or the hub refuses.
  static std::unique_ptr<HubClient> connectFromEnvironment();
  // Connects as a client of the named node (no token). Throws HubError on refusal.
  static std::unique_ptr<HubClient> connectAsClient(const std::string &socketPath,
                                                    const std::string &node,
                                                    const std::string &program);
  ~HubClient();
  HubClient(const HubClient &) = delete;
  HubClient &operator=(const HubClient &) = delete;

  const HubIdentity &identity() const { return identity_; }

  // Sends a request and waits for its reply. Throws HubError when the hub answers with an
  // error (code() tells which), the connection ends, or the time passes.
  Reply request(uint16_t channel, uint32_t type, std::string body,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Sends a notification; throws HubError when the connection is gone.
  void notify(uint16_t channel, uint32_t type, std::string body);
  // Waits for the next notification of the channel, at most `timeout` (forever without
  // one). Nothing when the time passed or the connection ended with the queue empty.
  std::optional<Frame> nextNotification(uint16_t channel,
                                        std::optional<std::chrono::milliseconds> timeout);
  bool connected() const;
  // Ends the connection; waiting requests fail and waiting readers return.
  void close();

 private:
  struct Pending {
    std::vector<std::string> pieces;
    std::optional<Frame> answer;
  };
  explicit HubClient(int fd);
  void hello(uint16_t role, const std::string &node, const std::string &program,
             const std::string &token);
  void send(const Frame &frame);
  void readLoop();
  void deliver(Frame frame);

  int fd_;
  HubIdentity identity_;
  std::mutex writeMutex_;  // serialises frames on the socket
  mutable std::mutex stateMutex_;  // guards everything below
  std::condition_variable answered_;                  // a request's answer came
  std::condition_variable queued_[CHANNEL_COUNT];     // a notification of the channel came
  bool open_ = true;
  uint32_t nextTag_ = 1;
  std::map<uint32_t, Pending> pending_;
  std::deque<Frame> queues_[CHANNEL_COUNT];
  std::thread reader_;
};

}  // namespace dorv_hub
