#pragma once
// The daemon object of the application and service-IP resource manager: its init thread
// joins the coordination groups of "VEK.Application" ("-Appl") and "VEK.ServiceIP" ("-IP",
// once the default of its SupportingClasses is filled) and creates the class control points
// (AgentDaemon).
#include "agent/AgentDaemon.h"

namespace vek_tessik {

class TessikDaemon : public vek_agent::AgentDaemon {
 public:
  TessikDaemon();
};

}  // namespace vek_tessik
