#pragma once
// The model's view of the resource control point that serves one of its objects: the model
// tells it which object it serves (or, with none, that the object is going), and publishes
// the object's dynamic attribute values through it. The resource control points of the
// daemon's four resource classes derive from it beside the framework's RMRcp; the model
// reaches a control point only through this base. Without a control point nothing is
// published.
#include <cstdint>

#include "platform/base/Values.h"

class Equivalency;
class ManagedRelationship;
class RG;
class Resource;

// Dynamic attribute ids the model publishes.
enum : int32_t {
  RG_DYN_OPSTATE = 1,            // ZV_UINT32
  RG_DYN_TOPGROUP = 2,           // ZV_CHAR_PTR, a copy handed over
  RG_DYN_MOVESTATUS = 4,         // ZV_SD_PTR, the group's own structured data (not handed over)
  RG_DYN_CONFIGVALIDITY = 5,     // ZV_CHAR_PTR, handed over
  REL_DYN_CONFIGVALIDITY = 1,    // ZV_CHAR_PTR, handed over
};

class ModelRcp {
 public:
  // The object the control point serves; none when the object is destroyed or becomes the
  // daemon's own. Each control point is told about the one kind it serves.
  virtual void setpRG(RG *) {}
  virtual void setpEqu(Equivalency *) {}
  virtual void setpRsrc(Resource *) {}
  virtual void setpRel(ManagedRelationship *) {}
  // An equivalency's members or invalid members changed (its control point reports them).
  virtual void membersChanged() {}
  // Stores and reports one dynamic attribute (ids above). A text value is handed over: the
  // control point frees it with free(). A structured-data value stays the model's.
  virtual void setDynAttrValue(int32_t attributeId, zv_value_t value) = 0;

 protected:
  virtual ~ModelRcp() = default;
};
