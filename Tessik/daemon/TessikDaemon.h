#pragma once
// The daemon object of the application resource manager: its init thread joins the
// coordination group of each class and creates the class control points (AgentDaemon).
// The service-IP class joins its table with its coordination object ("-IP").
#include "agent/AgentDaemon.h"

namespace vek_tessik {

class TessikDaemon : public vek_agent::AgentDaemon {
 public:
  TessikDaemon();
};

}  // namespace vek_tessik
