/*
 * Carries group-services requests and notifications over a hub connection by encoding them into
 * frame bodies and decoding what comes back. A HubError during a request becomes a failed reply,
 * and one while connecting becomes a null transport.
 */
#include "platform/hubgs/HubGsTransport.h"

#include "platform/gs/GsCodec.h"
#include "platform/hubclient/HubError.h"

namespace dorv_hub {

namespace {
std::span<const uint8_t> asBytes(const std::string &s) {
  return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}
}  // namespace

dorv_gs::Reply HubGsTransport::call(const dorv_gs::Request &request) {
  dorv_gs::Reply reply;
  // Stays the result when the request throws or its answer cannot be decoded.
  reply.rc = dorv_gscl_V1::HA_GS_NOT_OK;
  std::vector<uint8_t> body = dorv_gs::encode(request);
  try {
    Reply r = hub_->request(CHANNEL_GROUP_SERVICES, GS_REQUEST,
                            std::string(reinterpret_cast<const char *>(body.data()), body.size()));
    // Decoded into an object of its own, so a body that fails part way leaves the failure reply
    // untouched.
    dorv_gs::Reply decoded;
    if (dorv_gs::decode(asBytes(r.body), decoded)) reply = decoded;
  } catch (const HubError &) {
    // The connection is gone: HA_GS_NOT_OK.
  }
  return reply;
}

bool HubGsTransport::receive(dorv_gscl_V1::ha_gs_notification_t &out) {
  for (;;) {
    std::optional<Frame> frame = hub_->nextNotification(CHANNEL_GROUP_SERVICES, std::nullopt);
    if (!frame) return false;
    // Frames of another type or with an undecodable body are skipped; only the lack of a frame
    // returns false.
    if (frame->type == GS_NOTIFICATION && dorv_gs::decode(asBytes(frame->body), out)) return true;
  }
}

void installHubGsTransport() {
  dorv_gs::setTransportFactory([]() -> std::unique_ptr<dorv_gs::ClientTransport> {
    try {
      return std::make_unique<HubGsTransport>(HubClient::connectFromEnvironment());
    } catch (const HubError &) {
      return nullptr;
    }
  });
}

}  // namespace dorv_hub
