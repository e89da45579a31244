#pragma once
// Notifications of attribute changes and of defined and undefined resources that control points send
// through the framework to the clients that asked for them (event registrations).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ResourceHandle.h"
#include "platform/rmf/RMValues.h"

namespace dorv_rmf2v {

enum class RMNotificationKind : uint32_t {
  PersistentClassAttrs = 1,
  DynamicClassAttrs,
  PersistentResourceAttrs,
  DynamicResourceAttrs,
  ResourcesUndefined,
  CriticalResourceState,  // values: 0 the state before, 1 the state after
  ResourcesDefined,       // control points made (new rows, rows read at start) or their rows
                          // committed: their values are to be reported
  ClassResynced,          // the class's rows were replaced by the configuration of its
                          // group: every resource is to be reported anew
};

struct RMNotification {
  RMNotificationKind kind = RMNotificationKind::DynamicResourceAttrs;
  std::string className;
  std::vector<zv_resource_handle_t> handles;  // the resource, or the undefined ones
  RMAttrList values;
};

// Takes the notifications of a resource manager; called from any thread.
class RMNotificationSink {
 public:
  virtual ~RMNotificationSink() = default;
  virtual void notify(const RMNotification &notification) = 0;
};

}  // namespace dorv_rmf2v
