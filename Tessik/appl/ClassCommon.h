#pragma once
// What the classes of the manager share at class level: a value of a resource's row, the
// class events (ResourceDefined, ResourceUndefined, ConfigChanged) reported as values of type
// none, the class action configCoordinationAll and the dispatch of class actions to it.
#include <functional>
#include <optional>
#include <string>

#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMAgRcp.h"

namespace vek_tessik {

// A text of a resource's row; nothing when the resource or the value is absent.
std::optional<std::string> rowTextOf(dorv_rmf2v::RMRccp &rccp, const zv_resource_handle_t *handle, int32_t id);

// On a resource's node, a protected resource removed (by force) while online reports its
// change to offline.
void reportCriticalRemoval(dorv_rmf2v::RMAgRccp &rccp, const zv_resource_handle_t *handle);

// Reports each requested class event that is monitored (ids 0 to 2) once, to the response or,
// without one, as a class notification.
void reportClassEvents(dorv_rmf2v::RMRccp &rccp, const int32_t *ids, uint32_t count,
                       dorv_rmf2v::RMAttributeValueResponse *response);

// Class action 0 is configCoordinationAll (invokeCoordinationAction); any other answers the
// framework's unknown-action error. The response is completed.
void invokeCoordinationClassAction(dorv_rmf2v::RMAgRccp &rccp, dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                   const zv_structured_data_t *input);

// configCoordinationAll: the input is "Opeation" (0, 1 or 2), "DomainName" and, for the
// operation 1, "NodeName" and a "NodeId" other than 0 (else 3186-026); the operation 1 for
// another node succeeds at once; otherwise `prepare` runs (when given) and every resource of
// this node must pass (else 3186-025). Success answers "Status" 1.
void answerCoordinationAll(dorv_rmf2v::RMAgRccp &rccp, dorv_rmf2v::RMActionResponse *response,
                           const zv_structured_data_t *input, const std::function<void()> &prepare,
                           const std::function<bool(dorv_rmf2v::RMAgRcp &)> &passes);

}  // namespace vek_tessik
