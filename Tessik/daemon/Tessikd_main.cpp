// VEK.Tessikd: the resource manager of applications ("VEK.Application") and service IP
// addresses ("VEK.ServiceIP"), started by the platform on every node.
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/daemon/TessikDaemon.h"
#include "Tessik/daemon/TessikRmcp.h"
#include "agent/AgentMain.h"

int main() {
  return vek_agent::runAgentManager<vek_tessik::TessikDaemon, vek_tessik::TessikRmcp>("VEK.Tessik",
                                                                                    &vek_tessik::tessikTrace);
}
