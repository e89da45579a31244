// VEK.Ninveld: the resource manager of simulated test resources ("VEK.Test"), started by
// the platform on every node.
#include "Ninvel/NinvelDaemon.h"
#include "Ninvel/NinvelMessages.h"
#include "Ninvel/NinvelRmcp.h"
#include "agent/AgentMain.h"

int main() {
  return vek_agent::runAgentManager<vek_ninvel::NinvelDaemon, vek_ninvel::NinvelRmcp>("VEK.Ninvel",
                                                                                    &vek_ninvel::ninvelTrace);
}
