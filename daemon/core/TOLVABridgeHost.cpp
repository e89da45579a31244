#include "daemon/core/TOLVABridgeHost.h"

#include "daemon/core/TOLVA.h"

void TOLVABridgeHost::log(const char *text) { tolva_.log(text); }
void TOLVABridgeHost::eventlog(const char *text) { tolva_.eventlog(text); }
void TOLVABridgeHost::clusterIsEmpty(uint32_t mode) { tolva_.clusterIsEmpty(mode); }
