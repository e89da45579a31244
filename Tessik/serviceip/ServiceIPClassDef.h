#pragma once
// The definition of the resource class "VEK.ServiceIP": an IP address that moves between
// nodes as an alias of the network interface of its subnet.
#include <cstdint>

#include "platform/registry/store/RMClassDef.h"
#include "platform/registry/store/RMVerUpd.h"

namespace vek_tessik {

inline constexpr const char *SERVICE_IP_CLASS_NAME = "VEK.ServiceIP";
// The class of the interfaces a service IP is placed on.
inline constexpr const char *NETWORK_INTERFACE_CLASS_NAME = "VEK.NetworkInterface";

enum ServiceIPAttr : int32_t {
  SA_RESOURCE_HANDLE = 0,
  SA_NAME = 1,
  SA_VARIETY = 2,
  SA_NODE_IDS = 3,
  SA_RESOURCE_TYPE = 4,
  SA_AGGREGATE_RESOURCE = 5,
  SA_IP_ADDRESS = 6,
  SA_NET_MASK = 7,
  SA_PROTECTION_MODE = 8,
};
inline constexpr uint32_t SERVICE_IP_ATTR_COUNT = 9;

enum ServiceIPClassAttr : int32_t {
  SCA_VARIETY = 0,
  SCA_CLASS_START_SEQUENCE = 1,
  SCA_SUPPORTING_CLASSES = 2,
  SCA_CONTROL_TIMEOUT = 3,
  SCA_CONTROL_RETRY_COUNT = 4,
};

enum ServiceIPDynAttr : int32_t { SD_OPSTATE = 0, SD_CONFIG_CHANGED = 1, SD_CHANGED_ATTRIBUTES = 2 };

inline constexpr uint32_t DEFAULT_SERVICE_IP_PROTECTION_MODE = 1;

extern const dorv_rmf::RMClassDef ServiceIPClassDef;
// The class objects of the class's coordination: the class definition alone.
extern const dorv_rmf2v::RMVerUpdObject ServiceIPClassObjects[1];

// Fills the default of SupportingClasses (one value: "VEK.NetworkInterface", 1), before the
// class's tables are opened; once, whoever calls it.
void fillSupportingClassesDefault();

}  // namespace vek_tessik
