#pragma once
// The hello that ties a connection to a node: a program proves with its token and its
// process id that it is the daemon the subsystem controller started; a client names the
// node it acts for. Anything else is refused and the connection closed.
#include "platform/dorvd/internal/ChannelService.h"
#include "platform/dorvd/internal/EventLog.h"
#include "platform/dorvd/internal/SimulatedCluster.h"

namespace dorv_hub {

class SessionService : public ChannelService {
 public:
  SessionService(SimulatedCluster &cluster, EventLog &log) : cluster_(cluster), log_(log) {}
  void onFrame(Connection &connection, const Frame &frame) override;

 private:
  void refuse(Connection &c, uint32_t tag, const std::string &why);
  SimulatedCluster &cluster_;
  EventLog &log_;
};

}  // namespace dorv_hub
