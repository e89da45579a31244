#include "Tessik/daemon/TessikDaemon.h"

#include "Tessik/appl/ApplicationClassDef.h"

namespace vek_tessik {

TessikDaemon::TessikDaemon()
    : AgentDaemon("VEK.Tessik", 0x400000, 0x500000, "*:Errors=255,_RMF:Info=1,_PXH:Info=1,_SDK:*=1", "*:*=255",
                  {{APPLICATION_CLASS_NAME, ApplicationClassObjects, 1, "-Appl"}}) {}

}  // namespace vek_tessik
