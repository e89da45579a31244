#pragma once
// The engine bridge as the engine queue thread makes it: the daemon's start-up installs the
// factory, and the queue thread calls it once before it serves.
#include <memory>

class KarvBridge;
class TolvaPublisher;
class TOLVA;

// A bridge for `central`, kept in gpKARV, registered with `publisher` (when there is one) so
// that the engine's output reaches the publisher thread, and installed as the source of the
// engine's diagnostic reports.
std::unique_ptr<KarvBridge> makeEngineBridge(TOLVA &central, TolvaPublisher *publisher);

// Installs the queue's factory: the bridge for gpTOLVA and gpPubM as they are when the queue
// thread starts.
void installEngineBridge();
