/*
 * Gives the resource classes shared class-level steps that keep no state of their own and work
 * through the class control point passed in. A class action enters at
 * invokeCoordinationClassAction, which hands action 0 to the class's own invokeCoordinationAction
 * and then completes the response. answerCoordinationAll puts one error or one result into the
 * response and leaves completing it to its caller. The other helpers read a row's text, report the
 * removal of a critical resource and report class events.
 */
#include "Tessik/appl/ClassCommon.h"

#include "Tessik/appl/TessikMessages.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/RMValues.h"

namespace vek_tessik {
namespace {

// The class events: ResourceDefined, ResourceUndefined, ConfigChanged.
constexpr int32_t LAST_CLASS_EVENT = 2;
// The coordination operation that concerns one node, named by its id.
constexpr uint32_t COORDINATION_ONE_NODE = 1;

}  // namespace

// The text is copied into a std::string before the row's value is freed; a value of another type
// or a null text is freed the same way and gives nothing.
std::optional<std::string> rowTextOf(dorv_rmf2v::RMRccp &rccp, const zv_resource_handle_t *handle, int32_t id) {
  rm_attribute_value_t value{};
  if (!rccp.getAttributeValue(handle, id, value)) return std::nullopt;
  std::optional<std::string> text;
  if (value.data_type == ZV_CHAR_PTR && value.value.text) text = value.value.text;
  cu_free_attribute_values_1(&value, 1);
  return text;
}

void reportCriticalRemoval(dorv_rmf2v::RMAgRccp &rccp, const zv_resource_handle_t *handle) {
  auto *rcp = static_cast<dorv_rmf2v::RMAgRcp *>(rccp.findAndReserveRcp(handle));
  if (!rcp) return;
  dorv_rmf2v::RMRcpReservation reservation(rcp);
  if (rcp->isLocal() && rcp->isCritical()) rccp.critRsrcChangedState(rcp, rcp->getOpState(), WQT_OPSTATE_OFFLINE);
}

void reportClassEvents(dorv_rmf2v::RMRccp &rccp, const int32_t *ids, uint32_t count,
                       dorv_rmf2v::RMAttributeValueResponse *response) {
  dorv_rmf2v::RMAttrList values;
  bool seen[LAST_CLASS_EVENT + 1] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = ids[i];
    // The range test comes first because id indexes seen. With 2 monitored, the ids 2, 7, 2 give
    // one value: 7 is out of range and the second 2 is already seen.
    if (id < 0 || id > LAST_CLASS_EVENT || seen[id] || !rccp.testMonitoringFlag(id)) continue;
    seen[id] = true;
    values.add(id, ZV_NONE, zv_value_t{});
  }
  if (values.empty()) return;
  if (response) {
    response->attributeValueResponse(values.data(), values.count());
  } else {
    rccp.notifyDynamicClassAttrsModified(values.data(), values.count());
  }
}

void invokeCoordinationClassAction(dorv_rmf2v::RMAgRccp &rccp, dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                   const zv_structured_data_t *input) {
  if (actionId == 0) {
    rccp.invokeCoordinationAction(response, 0, input);
  } else {
    response->actionErrorResponse(dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_ACTION).get());
  }
  response->responseComplete();
}

void answerCoordinationAll(dorv_rmf2v::RMAgRccp &rccp, dorv_rmf2v::RMActionResponse *response,
                           const zv_structured_data_t *input, const std::function<void()> &prepare,
                           const std::function<bool(dorv_rmf2v::RMAgRcp &)> &passes) {
  const char *function = "invokeCoordinationAction";
  // Tests the count before the element, so a null or short input fails instead of being read past
  // its end.
  auto field = [&](uint32_t i, zv_data_type_t type) {
    return input && input->element_count > i && input->elements[i].data_type == type;
  };
  bool valid = field(0, ZV_UINT32) && input->elements[0].value.u32 <= 2 && field(1, ZV_CHAR_PTR);
  const uint32_t operation = valid ? input->elements[0].value.u32 : 0;
  if (valid && operation == COORDINATION_ONE_NODE)
    valid = field(2, ZV_CHAR_PTR) && field(3, ZV_UINT64) && input->elements[3].value.u64 != 0;
  if (!valid) {
    dorv_rmf2v::RMErrorPtr error(vek_agent::pkg_error(kTessikCatalogue, ERR_CHECK, MSG_COORDINATION_INPUT, function,
                                                      nullptr, rccp.getClassName()));
    response->actionErrorResponse(error.get());
    return;
  }
  // elements[3] is read only for operation 1, whose check above proved it present; operations 0
  // and 2 go on to test this node's resources.
  const bool otherNode =
      operation == COORDINATION_ONE_NODE && input->elements[3].value.u64 != rccp.getRmcpGbl()->getNodeId();
  if (!otherNode) {
    // Runs before the resources are tested, so passes sees what it changed.
    if (prepare) prepare();
    struct Visit {
      const std::function<bool(dorv_rmf2v::RMAgRcp &)> &passes;
      bool online = false;
    } visit{passes};
    rccp.enumerateRcps(
        [](dorv_rmf2v::RMRcp *rcp, void *argument) {
          auto &v = *static_cast<Visit *>(argument);
          auto *resource = static_cast<dorv_rmf2v::RMAgRcp *>(rcp);
          // Returning 1 goes on to the next resource; 0 ends the visit, since the first local
          // resource that fails already decides the error.
          if (!resource->isLocal() || v.passes(*resource)) return 1;
          v.online = true;
          return 0;
        },
        &visit);
    if (visit.online) {
      dorv_rmf2v::RMErrorPtr error(vek_agent::pkg_error(kTessikCatalogue, ERR_CLASS_ONLINE, MSG_CLASS_ONLINE, function,
                                                        nullptr, rccp.getClassName()));
      response->actionErrorResponse(error.get());
      return;
    }
  }
  zv_value_t status{};
  status.u32 = 1;
  dorv_rmf2v::RMSdPtr output(dorv_rmf2v::RMMakeSdImm(1, {{ZV_UINT32, status}}));
  response->actionResponse(output.get());
}

}  // namespace vek_tessik
