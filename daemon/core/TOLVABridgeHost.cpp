/*
 * Hands the bridge's calls on to the central object unchanged; only the narration question is
 * answered here, and a missing trace component means no.
 */
#include "daemon/core/TOLVABridgeHost.h"

#include "daemon/core/TOLVA.h"
#include "daemon/support/OmbrelTrace.h"

void TOLVABridgeHost::log(const char *text) { tolva_.log(text); }
void TOLVABridgeHost::eventlog(const char *text) { tolva_.eventlog(text); }
void TOLVABridgeHost::clusterIsEmpty(uint32_t mode) { tolva_.clusterIsEmpty(mode); }

bool TOLVABridgeHost::keepsNarration() const {
  const dorv_base::CTraceComponent *trace = ombrelTrace();
  return trace != nullptr && trace->isOn(QWM_INFO, 1);
}
