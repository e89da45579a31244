#pragma once
// One request to a resource manager, as a request source delivers it: what is asked, of
// which class and resources, with which values, and who asks. A request is copied whole
// when a control point redirects it to another node.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ResourceHandle.h"
#include "platform/rmf/RMValues.h"

namespace dorv_rmf2v {

enum class RMRequestKind : uint32_t {
  DefineResource = 1,
  UndefineResources,
  EnumerateResources,
  ValidateResourceHandles,
  GetClassAttributeValues,
  SetClassAttributeValues,
  GetAttributeValues,
  SetAttributeValues,
  InvokeClassAction,
  InvokeAction,
  EnableClassNotification,
  DisableClassNotification,
  EnableResourceNotification,
  DisableResourceNotification,
  StartMonitoringClassAttrs,
  StopMonitoringClassAttrs,
  StartMonitoringResourceAttrs,
  StopMonitoringResourceAttrs,
  Online,
  Offline,
  Reset,
  RefreshConfig,
};
inline constexpr uint32_t RM_REQUEST_KIND_LAST = static_cast<uint32_t>(RMRequestKind::RefreshConfig);

// The client of a request, from the credentials and the node of its connection to dorvd,
// never from the request's bytes; it stays the same when the request is redirected.
struct RMClientIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  uint64_t nodeId = 0;   // the client's node, 0 when it is on none
  std::string program;   // the program's name when dorvd started the client, else empty
};

struct RMRequest {
  RMRequestKind kind = RMRequestKind::EnumerateResources;
  std::string className;
  // The target resources: one for resource requests, any number for undefine, validate,
  // online, offline and reset.
  std::vector<zv_resource_handle_t> handles;
  RMAttrList values;             // define and set
  std::vector<int32_t> ids;      // attribute ids of get, notification and monitoring
  std::string select;            // enumerate: empty selects every resource
  bool hasSelect = false;        // enumerate with a select string (possibly empty)
  int32_t actionId = 0;          // class and resource actions
  RMSdPtr input;                 // action input, or null
  uint32_t options = 0;          // define and undefine options
  RMClientIdentity client;
  uint32_t hops = 0;             // redirections so far
  // Only the checks of the resource's node run and nothing changes: the leader of an agent
  // class asks the node before it replicates a change (RMAgVerUpd::ask). Never carried
  // in the request's bytes, so no client can ask for it.
  bool check = false;

  RMRequest() = default;
  RMRequest(const RMRequest &other);
  RMRequest &operator=(const RMRequest &) = delete;
  RMRequest(RMRequest &&) = default;
  RMRequest &operator=(RMRequest &&) = default;
};

// True for the requests that name one resource and go to its resource control point.
bool isResourceRequest(RMRequestKind kind);

}  // namespace dorv_rmf2v
