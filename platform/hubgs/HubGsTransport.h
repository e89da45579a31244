#pragma once
// Group services over dorvd: a ClientTransport whose requests and notifications travel as
// frames of the group-services channel (the bytes of platform/gs/GsCodec.h). Each
// transport is one connection, so dorvd sees one client process per GSController.
#include <memory>
#include <string>

#include "platform/gs/GsTransport.h"
#include "platform/hubclient/HubClient.h"

namespace dorv_hub {

class HubGsTransport : public dorv_gs::ClientTransport {
 public:
  explicit HubGsTransport(std::unique_ptr<HubClient> hub) : hub_(std::move(hub)) {}

  dorv_gs::Reply call(const dorv_gs::Request &request) override;
  bool receive(dorv_gscl_V1::ha_gs_notification_t &out) override;
  void close() override { hub_->close(); }

 private:
  std::unique_ptr<HubClient> hub_;
};

// Makes every GSController built without a transport reach group services through dorvd
// as the program dorvd started (identity and token from the environment). A daemon calls
// this once before it creates its controller.
void installHubGsTransport();

}  // namespace dorv_hub
