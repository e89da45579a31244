/*
 * Plugs the test class into the generic control point through a table that pairs the class name
 * with a factory.
 */
#include "Ninvel/NinvelRmcp.h"

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "Ninvel/TestRccp.h"

namespace vek_ninvel {
namespace {

// Flags are passed as 0 because TestRccp adds its own.
dorv_rmf2v::RMRccp *initTest(vek_agent::AgentRmcp *rmcp) {
  return new TestRccp(&TestClassDef, rmcp, 0, rmcp->getSession());
}

}  // namespace

const vek_agent::AgentClass resourceClasses[] = {{TEST_CLASS_NAME, &initTest}};
const uint32_t numberOfClasses = 1;

NinvelRmcp::NinvelRmcp()
    : AgentRmcp("VEK.Ninvel", kNinvelCatalogue, resourceClasses, numberOfClasses,
                {ERR_UNKNOWN_CLASS, MSG_UNKNOWN_CLASS}) {}

}  // namespace vek_ninvel
