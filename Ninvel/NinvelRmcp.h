#pragma once
// The control point of the test resource manager "VEK.Ninvel": serves the one class
// "VEK.Test".
#include "agent/AgentRmcp.h"

namespace vek_ninvel {

class NinvelRmcp : public vek_agent::AgentRmcp {
 public:
  NinvelRmcp();
};

// The class table: "VEK.Test" with the factory of its control point.
extern const vek_agent::AgentClass resourceClasses[];
extern const uint32_t numberOfClasses;

}  // namespace vek_ninvel
