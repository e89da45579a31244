/*
 * Supplies the shared agent daemon with this manager's name, trace settings and two class rows;
 * only the service-IP row adds a function that fills a default.
 */
#include "Tessik/daemon/TessikDaemon.h"

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"

namespace vek_tessik {

TessikDaemon::TessikDaemon()
    : AgentDaemon("VEK.Tessik", 0x400000, 0x500000, "*:Errors=255,_RMF:Info=1,_PXH:Info=1,_SDK:*=1", "*:*=255",
                  {{APPLICATION_CLASS_NAME, ApplicationClassObjects, 1, "-Appl"},
                   {SERVICE_IP_CLASS_NAME, ServiceIPClassObjects, 1, "-IP", &fillSupportingClassesDefault}}) {}

}  // namespace vek_tessik
