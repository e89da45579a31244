#include "daemon/core/EngineBridgeStart.h"

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/BridgeDiagnostics.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/TolvaPublisher.h"

std::unique_ptr<KarvBridge> makeEngineBridge(TOLVA &central, TolvaPublisher *publisher) {
  auto bridge = std::make_unique<TOLVA_KARV>(&central.bridgeHost());
  // A bridge without its engine answers every sequence with RC_OH_NO, which stops the daemon
  // at the first engine call; the trace says why.
  if (bridge->constructionRc() != RC_OK) traceError("makeEngineBridge: the engine bridge has no engine");
  gpKARV = bridge.get();
  if (publisher != nullptr) publisher->registerCallback(bridge.get());
  // The queue keeps the bridge for the daemon's life: its reports answer request 777 and
  // the control class's diagnosis from then on.
  installBridgeDiagnostics(bridge.get());
  return bridge;
}

void installEngineBridge() {
  KARVQ::setBridgeFactory([]() -> std::unique_ptr<KarvBridge> {
    if (gpTOLVA == nullptr) return nullptr;
    return makeEngineBridge(*gpTOLVA, gpPubM);
  });
}
