#pragma once
// The transport of a session over a dorvd connection on the WQT channel (WqtHubChannel.h):
// requests go out as notifications, one reader thread brings back answers and events in
// the order dorvd sent them.
#include <memory>
#include <string>
#include <thread>

#include "platform/hubclient/HubClient.h"
#include "platform/wqt/WqtTransport.h"

namespace dorv_wqt {

class WqtHubTransport : public WqtTransport {
 public:
  explicit WqtHubTransport(std::unique_ptr<dorv_hub::HubClient> client);
  ~WqtHubTransport() override;

  void start(WqtTransportSink &sink) override;
  // A request that cannot be sent (connection gone) is answered MC_ERR_SESSION_LOST.
  void send(uint64_t tag, const WqtRequest &request) override;
  // Closes the connection and waits for the reader; must not be called from a sink call.
  void stop() override;

 private:
  void readLoop();

  std::unique_ptr<dorv_hub::HubClient> client_;
  WqtTransportSink *sink_ = nullptr;
  std::thread reader_;
};

// The factory of sessions over dorvd: a client connection to the cluster's socket (from
// DORV_HUB_SOCKET, else DORV_HOME/dorvd.sock) as a client of the node that `host` (a node
// name or address) resolves to through the cluster's hosts file beside that socket
// (ClusterHosts.h), or of the process's own node (DORV_NODE_NAME) for an empty host. Its
// requests start on that node. Nothing (the session then answers MC_ERR_SESSION_LOST) when
// the host resolves to no node of the cluster, or dorvd cannot be reached or refuses it.
// A session of the process's own node with MC_SESSION_OPTS_IP_AUTHENTICATION connects as
// the program dorvd started (the environment's identity and token), so that dorvd knows its
// requests as that program's, also where they are redirected to another node.
WqtTransportFactory wqtHubTransportFactory(std::string program);

}  // namespace dorv_wqt
