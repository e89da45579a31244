/*
 * Keeps the protocol's provider pointer in step with this object's lifetime.
 */
#include "daemon/peer/TOLVAProvider.h"

TOLVAProvider::TOLVAProvider(dorv_gscl_V1::GSController &controller, const Attr &attr, PeerHost &host,
                             PeerProtocol &protocol)
    : Provider(controller, attr, host), its_Protocol(protocol) {
  its_Protocol.setProvider(this);
}

TOLVAProvider::~TOLVAProvider() {
  // Deliveries stop first, so that no callback reaches the protocol after its provider pointer is
  // cleared.
  stopDeliveries();
  its_Protocol.setProvider(nullptr);
}
