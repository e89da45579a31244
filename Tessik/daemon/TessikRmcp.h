#pragma once
// The control point of the application and service-IP resource manager "VEK.Tessik": creates
// the class control points of its class table by name.
#include <memory>
#include <vector>

#include "agent/AgentRmcp.h"
#include "platform/wqt/WqtDefs.h"

namespace vek_tessik {

class AggResHarvesterCbk;

// The classes whose floating resources the harvester keeps on every peer node.
extern const char *const harvestableClasses[3];

class TessikRmcp : public vek_agent::AgentRmcp {
 public:
  TessikRmcp();
  ~TessikRmcp() override;

  // The harvester keeps the node list (NodeNameList) of every floating resource of the
  // harvestable classes complete with the peer domain's nodes. Nothing starts it at
  // start-up; without a session it does nothing.
  void regHarvester();
  void unregHarvester();
  // Harvest, 3 seconds from now on the scheduler.
  void runHarvest();
  void Harvest();
  void HarvestAggregate(const zv_resource_handle_t &handle);

 private:
  static void harvestDue(void *self);

  struct HarvesterSlot {
    mc_registration_id_t id = 0;
    std::unique_ptr<AggResHarvesterCbk> callback;
  };
  std::vector<HarvesterSlot> harvesters_;  // one per registered class
  bool harvesterRegistered_ = false;
};

// The class table: "VEK.Application" and "VEK.ServiceIP" with the factories of their control
// points.
extern const vek_agent::AgentClass resourceClasses[];
extern const uint32_t numberOfClasses;

}  // namespace vek_tessik
