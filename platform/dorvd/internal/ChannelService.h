#pragma once
// A service of dorvd that owns one channel of the hub protocol.
#include "platform/dorvd/internal/Connection.h"
#include "platform/hubclient/Frame.h"

namespace dorv_hub {

class ChannelService {
 public:
  virtual ~ChannelService() = default;
  // A frame of the service's channel from an identified peer. Throwing HubError answers a
  // request with ERROR_BAD_REQUEST (undecodable body) and closes the connection.
  virtual void onFrame(Connection &connection, const Frame &frame) = 0;
  // The connection is about to end; the service forgets it.
  virtual void onClose(Connection &) {}
};

}  // namespace dorv_hub
