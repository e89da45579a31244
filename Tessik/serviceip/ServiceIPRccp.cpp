/*
 * Controls the service IP class on a node: it checks the values of a define or change, creates the
 * resource objects and keeps their states in line with the node's interfaces. While at least one
 * watch is counted, a scheduled check reads the interface list, compares it with the last one
 * applied and hands a changed list to the local resources, then schedules the next check. The
 * watch count, the pending check and the last list are shared between the scheduler's thread and
 * callers, and are used under the class lock. Removing an alias also restores neighbours that
 * vanished with it.
 */
#include "Tessik/serviceip/ServiceIPRccp.h"

#include <algorithm>

#include "Tessik/appl/ClassCommon.h"
#include "Tessik/appl/TessikErrorLog.h"
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/serviceip/IpAlias.h"
#include "Tessik/serviceip/NetAddress.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"
#include "Tessik/serviceip/ServiceIPRcp.h"
#include "agent/AgentResource.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"
#include "platform/rmf/RMRmcpGbl.h"
#include "platform/rmf/RMValues.h"

namespace vek_tessik {
namespace {

// Seconds between two checks of the interfaces.
constexpr uint32_t NETIF_CHECK_PERIOD = 5;
// The undefine option that removes resources whatever their state.
constexpr uint32_t UNDEFINE_FORCE = 1;

// It does not return, so the checks that call it go on as if the rule held, without an else
// branch.
[[noreturn]] void ruleBroken(const char *function, int32_t message, const char *insert = nullptr) {
  vek_agent::PXHException(kTessikCatalogue, function, __LINE__, __FILE__, ERR_ATTRIBUTE_RULE, message, insert);
}

// A null text is read as empty, since a std::string must not be built from a null pointer.
std::string textOf(const rm_attribute_value_t &value) { return value.value.text ? value.value.text : ""; }

void traceError(const char *function, const std::exception &e) {
  if (dorv_base::CTraceComponent *trace = tessikTrace())
    trace->recordf(TRACE_ERRORS, 1, 0, "%s: %s", function, e.what());
}

ServiceIPRcp *serviceIp(dorv_rmf2v::RMRcp *rcp) { return static_cast<ServiceIPRcp *>(rcp); }

}  // namespace

void ServiceIPRccp::checkAddressRules(const rm_attribute_value_t *values, uint32_t count, bool define,
                                      const char *function) {
  const dorv_rmf2v::RMAttrList given(values, count);
  const rm_attribute_value_t *address = given.find(SA_IP_ADDRESS);
  if (address || define) {
    const std::string text = address ? textOf(*address) : "";
    if (text.empty() || !isNetAddrOk(text) || !isHostAddress(text))
      ruleBroken(function, MSG_BAD_IP_ADDRESS, text.c_str());
  }
  if (const rm_attribute_value_t *mask = given.find(SA_NET_MASK)) {
    const std::string text = textOf(*mask);
    if (!text.empty() && (!isNetAddrOk(text) || !isContiguousNetmask(text)))
      ruleBroken(function, MSG_BAD_NETMASK, text.c_str());
  }
  const rm_attribute_value_t *mode = given.find(SA_PROTECTION_MODE);
  if (mode && mode->value.u32 > 1) ruleBroken(function, MSG_PROTECTION_MODE);
  if (address || given.find(SA_NET_MASK) || define) checkRoot(function);
}

ServiceIPRccp::ServiceIPRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
                             RMACSessionV1 *session)
    : RMAgRccp(classDef, rmcp, flags), session_(session) {
  createRCPs();
}

// The pending check and the count are cleared under the lock, so a check that gets the lock later
// finds nothing to do. The lock must be released before the wait, because netIfCheckDue takes it
// too and the two would otherwise wait for each other.
ServiceIPRccp::~ServiceIPRccp() {
  dorv_rmf2v::RMScheduler::OperationId pending;
  {
    auto lock = lockRccp();
    pending = std::exchange(pendingCheck_, 0);
    watched_ = 0;
  }
  // A check that runs sees no pending check and ends; it is waited for without the lock.
  dorv_rmf2v::RMScheduler &scheduler = getRmcpGbl()->getScheduler();
  if (pending != 0 && !scheduler.removeOperation(pending)) scheduler.waitOperation(pending);
  enumerateRcps(
      [](dorv_rmf2v::RMRcp *rcp, void *) {
        serviceIp(rcp)->forgetWatch();
        return 1;
      },
      nullptr);
}

dorv_rmf2v::RMRcp *ServiceIPRccp::createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                            uint32_t count) {
  vek_agent::AgentRowBasics basics;
  std::string address, netmask;
  uint32_t protectionMode = DEFAULT_SERVICE_IP_PROTECTION_MODE;
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    if (basics.take(v)) continue;
    switch (v.attribute_id) {
      case SA_IP_ADDRESS: address = textOf(v); break;
      case SA_NET_MASK: netmask = textOf(v); break;
      case SA_PROTECTION_MODE: protectionMode = v.value.u32; break;
      default: break;
    }
  }
  const uint64_t node = basics.nodeIdOf(handle);
  // Only the service IP's own node holds its address.
  const bool local = node != 0 && node == getRmcpGbl()->getNodeId();
  return new ServiceIPRcp(handle, this, node, basics.aggregateOf(), basics.type, basics.variety,
                          local ? canonicalAddress(address) : "",
                          local && !netmask.empty() ? canonicalAddress(netmask) : "", protectionMode);
}

void ServiceIPRccp::validateDefineParms(const rm_attribute_value_t *values, uint32_t count) {
  checkAddressRules(values, count, true, "ServiceIPRccp::validateDefineParms");
}

void ServiceIPRccp::checkRoot(const char *function) {
  if (dorv_rmf2v::RMRequestContext::clientIsRoot()) return;
  dorv_rmf2v::RMErrorPtr error = dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_PERMISSION);
  vek_agent::PXHException(kTessikCatalogue, function, __LINE__, __FILE__, error.release());
}

// The comparison is by text, so the address must already be in canonical form. Aliases are passed
// over: only an address that an interface carries under its base name is refused.
void ServiceIPRccp::checkNotBaseAddress(const NetIfList &list, const std::string &address, const char *function) {
  const bool base =
      std::any_of(list.begin(), list.end(), [&](const NetIfEntry &e) { return !e.alias && e.address == address; });
  if (base) ruleBroken(function, MSG_BASE_ADDRESS);
}

void ServiceIPRccp::validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count) {
  const dorv_rmf2v::RMAttrList given(values, count);
  const rm_attribute_value_t *address = given.find(SA_IP_ADDRESS);
  if (!address) return;
  checkNotBaseAddress(getNetIfList(), canonicalAddress(textOf(*address)), "ServiceIPRccp::validateDefineOnNode");
}

void ServiceIPRccp::validateUndefineOnNode(dorv_rmf2v::RMAgRcp &resource, uint32_t options) {
  auto &rcp = static_cast<ServiceIPRcp &>(resource);
  // A resource of another node has no address here to look for, and the force option skips the
  // check altogether.
  if (!rcp.isLocal() || (options & UNDEFINE_FORCE)) return;
  const std::string address = rcp.getAddress();
  const NetIfList list = getNetIfList();
  // Being online is judged by a fresh interface list and not by the stored state, which can be as
  // old as the last check.
  const bool online =
      std::any_of(list.begin(), list.end(), [&](const NetIfEntry &e) { return e.alias && e.address == address; });
  if (!online) return;
  const std::string name = rowTextOf(*this, rcp.getResourceHandle(), SA_NAME).value_or("");
  ruleBroken("ServiceIPRccp::validateUndefineOnNode", MSG_DELETE_ONLINE, name.c_str());
}

void ServiceIPRccp::delResourceApplied(const zv_resource_handle_t *handle) { reportCriticalRemoval(*this, handle); }

// The check is forced because the interfaces need not have changed when a resource is added; an
// unforced one would find equal lists and leave the new resource without a state from the list.
// Without a watch nothing is done.
void ServiceIPRccp::newResourceCommitted(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) {
  refreshMonitoring(true);
}

void ServiceIPRccp::refreshConfig(dorv_rmf2v::RMSimpleResponse *response) {
  refreshMonitoring(false);
  response->simpleResponse(nullptr);
  response->responseComplete();
}

void ServiceIPRccp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                             dorv_rmf2v::RMAttributeValueResponse *response) {
  reportClassEvents(*this, ids, count, response);
}

void ServiceIPRccp::invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                      const zv_structured_data_t *input) {
  invokeCoordinationClassAction(*this, response, actionId, input);
}

void ServiceIPRccp::invokeCoordinationAction(dorv_rmf2v::RMActionResponse *response, int32_t,
                                             const zv_structured_data_t *input) {
  answerCoordinationAll(
      *this, response, input,
      [this] {
        // Without a watch no check runs by itself, so the states may be out of date and the list
        // is read once here. It must be forced, as doNetIfCheck returns at once when it is
        // unforced and nothing is watched.
        if (watchedCount() == 0) doNetIfCheck(true);
      },
      [](dorv_rmf2v::RMAgRcp &rcp) {
        const uint32_t state = rcp.getOpState();
        return state == WQT_OPSTATE_OFFLINE || state == WQT_OPSTATE_FAILED_OFFLINE;
      });
}

// ---- The interface watch ---------------------------------------------------------------

int32_t ServiceIPRccp::watchedCount() {
  auto lock = lockRccp();
  return watched_;
}

// Only the step from 0 to 1 schedules a check; further watchers share it. The first check is due
// after 5 seconds and applies its list if none is remembered yet.
void ServiceIPRccp::startMonitoringNetIf() {
  auto lock = lockRccp();
  if (++watched_ == 1) scheduleCheck();
}

void ServiceIPRccp::stopMonitoringNetIf() {
  auto lock = lockRccp();
  // The count stops at 0, so a surplus stop cannot make a later start miss the step to 1.
  watched_ = std::max(0, watched_ - 1);
  if (watched_ > 0) return;
  // A check that runs already finds no pending check and ends.
  if (pendingCheck_ != 0) getRmcpGbl()->getScheduler().removeOperation(pendingCheck_);
  pendingCheck_ = 0;
  // With no list remembered, the first check of a later watch applies what it reads even if the
  // interfaces are the same as before.
  lastList_.reset();
}

// Keeps at most one check pending by removing the earlier one, so a forced check restarts the
// period. The callers hold the lock, which guards pendingCheck_.
void ServiceIPRccp::scheduleCheck() {
  dorv_rmf2v::RMScheduler &scheduler = getRmcpGbl()->getScheduler();
  if (pendingCheck_ != 0) scheduler.removeOperation(pendingCheck_);
  pendingCheck_ = scheduler.addOperation("NetIfCheck", &ServiceIPRccp::netIfCheckDue, this,
                                         dorv_rmf2v::RMGetFutureTime(NETIF_CHECK_PERIOD, 0));
}

void ServiceIPRccp::netIfCheckDue(void *self) {
  auto *rccp = static_cast<ServiceIPRccp *>(self);
  auto lock = rccp->lockRccp();
  // A check refreshed, stopped or replaced meanwhile leaves this run nothing to do.
  if (rccp->pendingCheck_ == 0 || rccp->getRmcpGbl()->getScheduler().isPending(rccp->pendingCheck_)) return;
  // Cleared first, so that scheduleCheck does not try to remove the operation that is running now.
  rccp->pendingCheck_ = 0;
  rccp->doNetIfCheck(false);
}

void ServiceIPRccp::doNetIfCheck(bool forced) {
  // netIfCheckDue and refreshMonitoring already hold this lock when they call, so it has to be one
  // that the same thread can take again.
  auto lock = lockRccp();
  if (!forced && watched_ == 0) return;
  try {
    NetIfList list = getNetIfList();
    if (forced || !lastList_ || cmpNetIfList(list, *lastList_) != 0) {
      applyList(list);
      // The list is remembered only after it was applied to the resources. If applying throws, the
      // old list stays, and the next check compares against that one again.
      lastList_ = std::move(list);
    }
  } catch (const std::exception &e) {
    // An exception must not leave the scheduler's thread: the next check is due as always.
    traceError("ServiceIPRccp::doNetIfCheck", e);
  }
  if (watched_ > 0) scheduleCheck();
}

void ServiceIPRccp::refreshMonitoring(bool forced) {
  auto lock = lockRccp();
  if (watched_ > 0) doNetIfCheck(forced);
}

// The enumeration takes a plain function and an untyped argument, so the list travels as a pointer
// whose const is cast away and put back in the callback; it is only read. Resources of other nodes
// are skipped, as createRCP gives them no address to look for.
void ServiceIPRccp::applyList(const NetIfList &list) {
  enumerateRcps(
      [](dorv_rmf2v::RMRcp *rcp, void *argument) {
        ServiceIPRcp *resource = serviceIp(rcp);
        if (resource->isLocal()) resource->setStateFrom(*static_cast<const NetIfList *>(argument));
        return 1;
      },
      const_cast<NetIfList *>(&list));
}

void ServiceIPRccp::removeAlias(const NetIfEntry &alias, const NetIfList &before) {
  ha_ip_alias::del4(alias.name, alias.address);
  const NetIfList after = getNetIfList();
  for (const NetIfEntry &other : before) {
    // Base entries are never set here, and aliases of other interfaces are not affected; the
    // removed alias itself must stay away.
    if (!other.alias || other.baseName() != alias.baseName() || other.name == alias.name) continue;
    const bool kept = std::any_of(after.begin(), after.end(), [&](const NetIfEntry &e) {
      return e.name == other.name && e.address == other.address;
    });
    if (kept) continue;
    try {
      ha_ip_alias::add4(other.name, other.address, other.netmask, other.broadcast);
      if (dorv_base::CTraceComponent *trace = tessikTrace())
        trace->recordf(TRACE_INFO, 1, 0, "alias %s %s set again: it went with %s", other.name.c_str(),
                       other.address.c_str(), alias.name.c_str());
    } catch (const std::exception &e) {
      // A neighbour that cannot be restored is traced and logged, and the loop goes on so that the
      // remaining ones still get their turn.
      traceError("ServiceIPRccp::removeAlias", e);
      logServiceIpEvent(LOG_IP_ONLINE_FAIL, __FILE__, __LINE__, other.address);
    }
  }
}

}  // namespace vek_tessik
