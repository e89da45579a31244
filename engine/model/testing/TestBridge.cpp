/*
 * Defines the functions the engine calls out to, so that each call lands in one process-wide
 * record that tests read through calls() and empty with reset(). Runs of global procedures go to
 * the context's own list instead.
 */
#include "engine/model/testing/TestBridge.h"

#include "engine/model/ZelBridgeCallbacks.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelResource.h"

namespace test_bridge {

Calls &calls() {
  static Calls recorded;
  return recorded;
}

// Assigning fresh values keeps references obtained from calls() valid.
void reset() { calls() = Calls{}; }

}  // namespace test_bridge

void tolva_daemon_karve_trace(IString *, const char *text) { test_bridge::calls().traces.emplace_back(text); }

void publish_events(void *) { ++test_bridge::calls().publishedEvents; }

void TOLVA_notifyNewRequest(void *resource, unsigned priority, unsigned orderId, const char *sourceId,
                            unsigned what) {
  ++test_bridge::calls().notifiedRequests;
  test_bridge::calls().notifications.push_back({resource, priority, orderId, sourceId, what});
}

void TestContext::runGlobalProcedure(ZelGlobalProcedure &procedure, ZelResource *resource) {
  // A null resource is stored as an empty id.
  runs.emplace_back(procedure.getId().c_str(),
                    resource != nullptr ? resource->getId().getText().c_str() : "");
  if (onRun != nullptr) onRun(*this, procedure, resource);
}
