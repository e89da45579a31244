#pragma once
// The operator's verbs (dorvctl): listings, node faults, partitions, the node networks and
// their link faults, requests to daemons, the event log for watchers, and the end of the
// cluster. Also the request of a node's deactivate program to end an expelled daemon
// abnormally.
#include <set>

#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/HubServer.h"
#include "platform/dorvd/internal/SimulatedCluster.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

class ControlService : public ChannelService {
 public:
  ControlService(std::string home, SimulatedCluster &cluster, HubServer &server, EventLog &log);
  ~ControlService() override { log_.setListener(nullptr); }
  ControlService(const ControlService &) = delete;
  ControlService &operator=(const ControlService &) = delete;
  void onFrame(Connection &connection, const Frame &frame) override;
  void onClose(Connection &connection) override { watchers_.erase(connection.id()); }

 private:
  void handle(Connection &c, const Frame &frame);
  void daemonRequest(Connection &c, uint32_t tag, WireReader &r);
  // Refuses a cluster without node networks.
  NodeNetworks &networks();
  // An answer to send later, if the requester is still connected then.
  std::function<void()> replyLater(Connection &c, uint32_t tag, std::string body = "");

  std::string home_;
  SimulatedCluster &cluster_;
  HubServer &server_;
  EventLog &log_;
  std::set<uint64_t> watchers_;
  bool shuttingDown_ = false;
};

}  // namespace dorv_hub
