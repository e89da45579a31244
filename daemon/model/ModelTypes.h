#pragma once
// Enumerations and small records shared by every kind of model object: the kinds, the
// member selection policy, the WQT event registrations, the attribute record, the reverse
// link lists and the kinds of change made to them.
#include <cstdint>

#include "platform/base/States.h"

// Kind of a model object. AGGREGATE, TGTMBR and EQUMBR are stored kinds of resources that
// the plain kind query reports as RESOURCE.
enum ResKind : int32_t {
  UNDEFINED = 0,
  TOLVAOBJ = 1,
  RESGROUP = 2,
  ROOT = 3,
  EQUIVALENCY = 4,
  RELATIONSHIP = 5,
  RESOURCE = 6,
  AGGREGATE = 7,
  FLOATING_RESOURCE = 8,
  CONCURRENT_RESOURCE = 9,
  FIXED_RESOURCE = 10,
  NODE = 11,
  TGTMBR = 12,
  SOURCE = 13,
  EQUMBR = 14
};

enum ResSelPolicy : int32_t { ANYPOLICY = 0, ORDEREDPOLICY = 1, ROUNDROBINPOLICY = 2 };

// Kinds of WQT event registration of a model object.
enum RegEvent_t : int32_t {
  OPSTATE_EVENT = 0,
  MOVESTATE_EVENT = 1,
  CONFIGCHG_EVENT = 2,
  RBOQ_EVENT = 3,
  HEALTHSTATE_EVENT = 4,
  MAX_NUM_EVENT = 5
};

struct ResAttr_t {
  bool Mandatory = false;
  bool Restartable = false;
  bool Controllable = false;
  uint32_t ShareCount = 0;
};

// The reverse link lists of model objects (see ResBase::getPtr).
enum ObjChg_t : int32_t {
  TGTS_OF = 0,
  SRC_OF = 1,
  EQUIVS = 2,
  MBRS = 3,
  RG_ALLOWEDNODES = 4,
  ALLOWEDNODES = 5,
  RESOURCES = 6,
  DELETE_LIST = 7,
  INVALID_RES = 8,
  NODELIST = 9,
  MOVEFROMNODES = 10,
  RG_EXCLUDEDNODES = 11,
  MBR_EXCLUDEDNODES = 12,
  EQV_RMVDMBRS = 13,
  EQUIV_INVALID_RES = 14,
  CHG_MAX = 15
};

// Kinds of change of a list.
enum chgd_t : int32_t { CHG_DELETE = 0, CHG_REMOVE = 1, CHG_ADD = 2, CHG_REPLACE = 3, CHG_SUBSEVENTBIT = 4 };

// Why an object is removed from the model.
enum del_t : int32_t { DEL_NONE = 0, DEL_RES = 1, DEL_MGD = 2, DEL_RG = 3, DEL_NODE = 4 };

// Resource type of an object that is no resource, or of a class whose type is not known yet;
// the known types are the platform's wqt_resource_type_t values.
constexpr uint32_t RES_TYPE_UNKNOWN = 0x7fffffff;
// Resource type of the resource that stands for a resource group in its parent group.
constexpr uint32_t RES_TYPE_GROUP = 4;

// Display names used in traces.
const char *getChgName(int change);
const char *getListName(int list);

// An observed operational state without the manual-mode bit.
constexpr uint32_t RMF_OPSTATE_MASK = ~static_cast<uint32_t>(WQT_OPSTATE_MANUAL_MODE);
inline wqt_opstate_t opStateOf(wqt_opstate_t state) {
  return static_cast<wqt_opstate_t>(static_cast<uint32_t>(state) & RMF_OPSTATE_MASK);
}

// What a node or the session tells the resources of a node (Node::notifyResources).
enum notify_event_t : int32_t {
  SESSION_FAILURE = 0,
  SESSION_GAINED = 1,
  NODE_FAILURE = 2,
  NODE_UNDEFINED = 3,
  NODE_JOINED = 4
};
