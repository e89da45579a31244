/*
 * Serves the application class as a whole: builds the applications' control points from stored
 * rows, decides whether a define or undefine may go ahead, and fills resource handles into start
 * commands. A define is checked for attribute rules and admission, and on the application's node
 * for the user and the commands; a broken rule leaves as an exception. Control points come back
 * here for row values they do not cache and hand over start and stop commands that have ended.
 * Those wait in a list under retiredMutex_ until a scheduler operation destroys them.
 */
#include "Tessik/appl/ApplicationRccp.h"

#include <cstring>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/appl/ApplicationRcp.h"
#include "Tessik/appl/ClassCommon.h"
#include "Tessik/appl/LclCommand.h"
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/appl/UserCheck.h"
#include "agent/AgentResource.h"
#include "agent/AggregateWatch.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/RMValues.h"

namespace vek_tessik {
namespace {

// Class control points of applications own resource control points of their own.
constexpr uint32_t APPLICATION_RCCP_FLAGS = 8;
// The undefine option that removes resources whatever their state.
constexpr uint32_t UNDEFINE_FORCE = 1;
// Delay of the deletion of a finished start or stop command.
constexpr uint32_t DELETE_DELAY_MS = 10;

// An unknown state is not among these, so an application whose monitor command timed out counts as
// not offline and needs a forced undefine.
bool offlineState(uint32_t state) {
  return state == WQT_OPSTATE_OFFLINE || state == WQT_OPSTATE_FAILED_OFFLINE || state == WQT_OPSTATE_INELIGIBLE;
}

std::string textOf(const rm_attribute_value_t &value) { return value.value.text ? value.value.text : ""; }

// The switch in validateDefineParms relies on this not returning. __LINE__ is taken here, so the
// function argument is what tells the callers apart in the error.
[[noreturn]] void ruleBroken(const char *function, int32_t message, const char *insert = nullptr) {
  vek_agent::PXHException(kTessikCatalogue, function, __LINE__, __FILE__, ERR_ATTRIBUTE_RULE, message, insert);
}

}  // namespace

ApplicationRccp::ApplicationRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
                                 RMACSessionV1 *session)
    : RMAgRccp(classDef, rmcp, flags | APPLICATION_RCCP_FLAGS), session_(session) {
  // Called in this constructor because the virtual createRCP does not reach this class while the
  // base is being built. session_ must be set by now, since ApplicationRcp reads it on creation.
  createRCPs();
}

// The applications' commands and timed operations end before the class goes.
ApplicationRccp::~ApplicationRccp() {
  dorv_rmf2v::RMScheduler::OperationId id;
  {
    // The id is taken under the lock but removed after it, because a running deleteCommandsDue
    // needs the same mutex and waiting for it here would deadlock. ending_ keeps commands retired
    // from now on from scheduling another operation.
    std::lock_guard<std::mutex> lock(retiredMutex_);
    ending_ = true;
    id = deleteOp_;
    deleteOp_ = 0;
  }
  if (id != 0 && !getScheduler().removeOperation(id)) getScheduler().waitOperation(id);
  // The completions awaited here still add to retired_, so the list is emptied only after this
  // loop.
  enumerateRcps(
      [](dorv_rmf2v::RMRcp *rcp, void *) {
        static_cast<ApplicationRcp *>(rcp)->endCommands();
        return 1;
      },
      nullptr);
  deleteRetired();
}

dorv_rmf2v::RMScheduler &ApplicationRccp::getScheduler() { return getRmcpGbl()->getScheduler(); }

std::optional<std::string> ApplicationRccp::rowText(const zv_resource_handle_t *handle, int32_t id) {
  return rowTextOf(*this, handle, id);
}

// A value that is not ZV_UINT32 counts as absent, and runCommand then applies its default.
std::optional<uint32_t> ApplicationRccp::rowNumber(const zv_resource_handle_t *handle, int32_t id) {
  rm_attribute_value_t value{};
  if (!getAttributeValue(handle, id, value)) return std::nullopt;
  std::optional<uint32_t> number;
  if (value.data_type == ZV_UINT32) number = value.value.u32;
  cu_free_attribute_values_1(&value, 1);
  return number;
}

dorv_rmf2v::RMRcp *ApplicationRccp::createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                              uint32_t count) {
  // Attributes missing from the row leave their member as ApplicationSettings starts it. Start and
  // stop commands, their time-outs and AA_RUN_COMMANDS_SYNC are not copied, because runCommand
  // reads them from the row at each use.
  ApplicationSettings settings;
  vek_agent::AgentRowBasics basics;
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    if (basics.take(v)) continue;
    switch (v.attribute_id) {
      case AA_MONITOR_COMMAND: settings.monitorCommand = textOf(v); break;
      case AA_MONITOR_COMMAND_PERIOD: settings.monitorPeriod = v.value.u32; break;
      case AA_MONITOR_COMMAND_TIMEOUT: settings.monitorTimeout = v.value.u32; break;
      case AA_USER_NAME: settings.userName = textOf(v); break;
      case AA_PROTECTION_MODE: settings.protectionMode = v.value.u32; break;
      case AA_HEALTH_COMMAND: settings.healthCommand = textOf(v); break;
      case AA_HEALTH_COMMAND_PERIOD: settings.healthPeriod = v.value.u32; break;
      case AA_HEALTH_COMMAND_TIMEOUT: settings.healthTimeout = v.value.u32; break;
      case AA_INSTANCE_NAME: settings.instanceName = textOf(v); break;
      case AA_INSTANCE_LOCATION: settings.instanceLocation = textOf(v); break;
      default: break;
    }
  }
  return new ApplicationRcp(handle, this, basics.nodeIdOf(handle), basics.aggregateOf(), basics.type, basics.variety,
                            settings);
}

void ApplicationRccp::validateDefineParms(const rm_attribute_value_t *values, uint32_t count) {
  const char *function = "ApplicationRccp::validateDefineParms";
  const dorv_rmf2v::RMAttrList given(values, count);
  // Finds the other half of a period and time-out pair in the same define, or takes its default. A
  // time-out of 10 given alone meets the default period of 5 and is refused; together with a
  // period of 10 it passes.
  auto number = [&](int32_t id, uint32_t fallback) {
    const rm_attribute_value_t *v = given.find(id);
    return v ? v->value.u32 : fallback;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = values[i].value.u32;
    switch (values[i].attribute_id) {
      case AA_VARIETY: ruleBroken(function, MSG_INVALID_AT_DEFINE, "Variety");
      case AA_RESOURCE_TYPE:
        if (value > 1) ruleBroken(function, MSG_RESOURCE_TYPE);
        break;
      case AA_MONITOR_COMMAND_PERIOD:
        if (value == 0) ruleBroken(function, MSG_PERIOD_ZERO);
        if (value < number(AA_MONITOR_COMMAND_TIMEOUT, DEFAULT_MONITOR_TIMEOUT))
          ruleBroken(function, MSG_PERIOD_BELOW_TIMEOUT);
        break;
      case AA_MONITOR_COMMAND_TIMEOUT:
        if (number(AA_MONITOR_COMMAND_PERIOD, DEFAULT_MONITOR_PERIOD) < value)
          ruleBroken(function, MSG_PERIOD_BELOW_TIMEOUT);
        break;
      case AA_RUN_COMMANDS_SYNC:
        if (value > 1) ruleBroken(function, MSG_RUN_COMMANDS_SYNC);
        break;
      case AA_PROTECTION_MODE:
        if (value > 1) ruleBroken(function, MSG_PROTECTION_MODE);
        break;
      default: break;
    }
  }
  const rm_attribute_value_t *user = given.find(AA_USER_NAME);
  checkAdmission(user ? user->value.text : nullptr);
}

void ApplicationRccp::validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count) {
  // Only the first node id decides. Without a list, or with another node in front, nothing is
  // checked here, since the user and the commands matter on the node that runs them.
  const dorv_rmf2v::RMAttrList given(values, count);
  const rm_attribute_value_t *nodes = given.find(AA_NODE_IDS);
  if (nodes && nodes->value.array && nodes->value.array->element_count > 0 &&
      nodes->value.array->elements[0].u64 == getRmcpGbl()->getNodeId())
    checkApplicationCommands(given);
}

void ApplicationRccp::checkAdmission(const char *userName) {
  dorv_rmf2v::RMClientIdentity client;
  // Outside a request the resource manager itself asks.
  if (dorv_rmf2v::RMRequestContext::clientIsRoot() || !dorv_rmf2v::RMRequestContext::client(client)) return;
  // The uid is compared and not the name, so two names of one account are treated alike. A name
  // that yields no user is refused.
  std::optional<UserInfo> user = lookUpUser(userName);
  if (user && user->uid == client.uid) return;
  dorv_rmf2v::RMErrorPtr error = dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_PERMISSION);
  vek_agent::PXHException(kTessikCatalogue, "ApplicationRccp::checkAdmission", __LINE__, __FILE__, error.release());
}

void checkApplicationCommands(const std::string &user,
                              const std::vector<std::pair<const char *, std::string>> &commands) {
  // The user is looked up even when the list is empty, so a change that touches no command still
  // depends on a valid user.
  UserInfo info;
  getUserInfo(user.c_str(), info);
  for (const auto &[attribute, command] : commands) checkCommand(command.c_str(), user.c_str(), info, attribute, false);
}

void checkApplicationCommands(const dorv_rmf2v::RMAttrList &given) {
  auto text = [&](int32_t id) {
    const rm_attribute_value_t *v = given.find(id);
    return v ? textOf(*v) : std::string();
  };
  std::vector<std::pair<const char *, std::string>> commands = {{"MonitorCommand", text(AA_MONITOR_COMMAND)},
                                                                {"StartCommand", text(AA_START_COMMAND)},
                                                                {"StopCommand", text(AA_STOP_COMMAND)}};
  // The health command is optional and joins only when it has text; the other three go to
  // checkCommand even when they are empty.
  if (!text(AA_HEALTH_COMMAND).empty()) commands.emplace_back("HealthCommand", text(AA_HEALTH_COMMAND));
  checkApplicationCommands(text(AA_USER_NAME), commands);
}

// The resource's node reports a protected application that goes while online (forced).
void ApplicationRccp::delResourceApplied(const zv_resource_handle_t *handle) { reportCriticalRemoval(*this, handle); }

void ApplicationRccp::validateUndefineOnNode(dorv_rmf2v::RMAgRcp &resource, uint32_t options) {
  auto &rcp = static_cast<ApplicationRcp &>(resource);
  // The order of these tests matters: currentOpState may run the monitor command and block until
  // it ends, so the remote and forced cases are settled first.
  if (!rcp.isLocal() || (options & UNDEFINE_FORCE) || offlineState(rcp.currentOpState())) return;
  const std::string name = rowText(rcp.getResourceHandle(), AA_NAME).value_or("");
  ruleBroken("ApplicationRccp::validateUndefineOnNode", MSG_DELETE_ONLINE, name.c_str());
}

void ApplicationRccp::refreshConfig(dorv_rmf2v::RMSimpleResponse *response) {
  response->simpleResponse(nullptr);
  response->responseComplete();
}

void ApplicationRccp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                               dorv_rmf2v::RMAttributeValueResponse *response) {
  reportClassEvents(*this, ids, count, response);
}

void ApplicationRccp::invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                        const zv_structured_data_t *input) {
  invokeCoordinationClassAction(*this, response, actionId, input);
}

void ApplicationRccp::invokeCoordinationAction(dorv_rmf2v::RMActionResponse *response, int32_t,
                                               const zv_structured_data_t *input) {
  answerCoordinationAll(*this, response, input, {}, [](dorv_rmf2v::RMAgRcp &rcp) {
    return offlineState(static_cast<ApplicationRcp &>(rcp).currentOpState());
  });
}

std::vector<std::string> ApplicationRccp::getClassNames(const zv_resource_handle_t *handles, uint32_t count) {
  // Keeps one entry per handle in the same order, because expandCmd uses one index for both names
  // and handles.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t classId = cu_get_resource_class_id_1(&handles[i]);
    std::string name;
    if (dorv_rmf2v::RMRccp *rccp = getRmcp()->findRccpById(classId)) {
      name = rccp->getClassName();
    } else if (classNameLookup_) {
      name = classNameLookup_(classId);
    }
    names.push_back(name);
  }
  return names;
}

std::string ApplicationRccp::expandCmd(const std::string &command, const zv_resource_handle_t *handles,
                                       uint32_t count) {
  // A token matches a class name by prefix, and each handle serves once. With two handles of
  // VEK.Application, "%VEK.App% %VEK.App%" becomes the first handle, a space and the second; a
  // third such token would stay as written.
  std::vector<std::string> names = getClassNames(handles, count);
  std::vector<bool> used(names.size(), false);
  std::string out;
  out.reserve(command.size());
  size_t at = 0;
  while (at < command.size()) {
    if (command[at] == '%') {
      // A space ends the search, so the sign in "50% of" opens no token and is copied like any
      // character.
      size_t end = at + 1;
      while (end < command.size() && command[end] != '%' && command[end] != ' ') ++end;
      // Two adjacent signs are no token, because an empty text is a prefix of every name and would
      // use up a handle. The first sign is copied and the second may open a token, as in "%%X%".
      if (end < command.size() && command[end] == '%' && end > at + 1) {
        const std::string inner = command.substr(at + 1, end - at - 1);
        size_t match = names.size();
        for (size_t i = 0; i < names.size() && match == names.size(); ++i)
          if (!used[i] && names[i].compare(0, inner.size(), inner) == 0) match = i;
        if (match != names.size()) {
          used[match] = true;
          out += vek_agent::quotedHandle(handles[match]);
          at = end + 1;
          continue;
        }
        out.append(command, at, end + 1 - at);
        at = end + 1;
        continue;
      }
    }
    out += command[at++];
  }
  return out;
}

void ApplicationRccp::retireCommand(LclCommand *command) {
  std::lock_guard<std::mutex> lock(retiredMutex_);
  // The class owns the command from here. It is not destroyed at once because commandComplete
  // hands it over while the command is still ending, and destruction waits for that end.
  retired_.emplace_back(command);
  // One pending operation serves the commands retired before it runs. Its id is stored under the
  // lock, so deleteCommandsDue cannot clear it before it is set.
  if (deleteOp_ != 0 || ending_) return;
  deleteOp_ = getScheduler().addOperation("DeleteCCommand", &ApplicationRccp::deleteCommandsDue, this,
                                          dorv_rmf2v::RMGetFutureTime(0, DELETE_DELAY_MS));
}

void ApplicationRccp::deleteCommandsDue(void *self) {
  auto *rccp = static_cast<ApplicationRccp *>(self);
  {
    // The id is cleared before the list is emptied, so a command retired in between schedules a
    // new operation, which at worst finds nothing to delete.
    std::lock_guard<std::mutex> lock(rccp->retiredMutex_);
    rccp->deleteOp_ = 0;
  }
  rccp->deleteRetired();
}

void ApplicationRccp::deleteRetired() {
  // The list is moved out so that the waiting destructors run without the mutex, which a
  // completion calling retireCommand needs.
  std::vector<std::unique_ptr<LclCommand>> done;
  {
    std::lock_guard<std::mutex> lock(retiredMutex_);
    done.swap(retired_);
  }
  done.clear();  // each waits for its command's end
}

}  // namespace vek_tessik
