#pragma once
// The control point of the application resource manager "VEK.Tessik": creates the class
// control points of its class table by name.
#include <memory>
#include <vector>

#include "platform/rmf/RMRmcpGbl.h"
#include "platform/wqt/WqtDefs.h"

class RMACSessionV1;

namespace vek_tessik {

class AggResHarvesterCbk;

// The classes whose floating resources the harvester keeps on every peer node.
extern const char *const harvestableClasses[3];

class TessikRmcp : public dorv_rmf2v::RMRmcpGbl {
 public:
  TessikRmcp();
  ~TessikRmcp() override;

  void connectionChanged(int state) override;
  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override;
  void asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) override;

  // The platform session the classes' floating resources use (set before the class
  // control points are created; may stay null).
  void setSession(RMACSessionV1 *session) { session_ = session; }
  RMACSessionV1 *getSession() const { return session_; }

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
  RMACSessionV1 *session_ = nullptr;
  std::vector<HarvesterSlot> harvesters_;  // one per registered class
  uint32_t harvesterCount_ = 0;
  bool harvesterRegistered_ = false;
};

// One row of the class table: a class name and the factory of its control point.
struct TessikClass {
  const char *name;
  dorv_rmf2v::RMRccp *(*factory)(TessikRmcp *rmcp);
};
extern const TessikClass resourceClasses[];
extern const uint32_t numberOfClasses;

}  // namespace vek_tessik
