#pragma once
// What the engine calls back in the daemon's engine bridge. The bridge defines these; every
// call is made by the thread that holds the engine lock, and none reports a failure.
#include "engine/foundation/IString.h"

// Writes one record of the daemon's engine trace; the buffer is not used and may be null.
void tolva_daemon_karve_trace(IString *buffer, const char *text);
// Hands an event data vector to the registered publisher; the engine frees it afterwards.
void publish_events(void *dataVector);
// Tells the daemon of a request on its resource at `resource` (the "config/pointer" text).
void TOLVA_notifyNewRequest(void *resource, unsigned priority, unsigned orderId, const char *sourceId,
                            unsigned what);
