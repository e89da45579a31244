#pragma once
// How dorvd's WQT service speaks to resource managers: a WQT request becomes the
// framework's request (attribute and action names become ids by the class table), the
// framework's answers become WQT answer records, and the hub's routing failures become
// the WQT error numbers of unreachable managers and nodes.
#include <cstdint>
#include <string>
#include <variant>

#include "platform/dorvd/internal/WqtClassTable.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_hub {

// The framework's request for `className` (of a kind a resource manager answers:
// WqtRequestTable.h), or the WQT error that stops it. An online's structured data of an
// unsigned 32 with the value 1 and an array of resource handles names its supporting
// resources: they follow the resource's own handle, in order. Offline, reset and an online
// without such data pass none.
std::variant<dorv_rmf2v::RMRequest, dorv_wqt::WqtError> toRmRequest(const dorv_wqt::WqtRequest &request,
                                                                   const std::string &className,
                                                                   const WqtClassTable &classes);

// One answer record of a manager's answer to a request of `kind`. A manager's own error id
// passes through, except on online, offline and reset, whose answers carry only the numbers
// the daemon maps (wqt_is_action_error): any other id there, and a failure without an id,
// is MC_ERR_RM_FAILED with the manager's message.
dorv_wqt::WqtAnswerItem fromRmAnswer(const dorv_rmf2v::RMAnswer &answer, dorv_wqt::WqtRequestKind kind);

// The WQT error number of a routing failure of the hub.
uint32_t wqtErrorOfHubCode(ErrorCode code);

}  // namespace dorv_hub
