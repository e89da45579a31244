/*
 * Carries out what is asked of one service IP: monitoring, changes, online, offline and reset,
 * working from a fresh interface list rather than a remembered one. Online finds an interface,
 * lets placeAlias pick the alias number and netmask, and then refreshes the class's watch; offline
 * and a committed change look up the address's aliases in the same kind of list. Address, netmask
 * and the watch flag are guarded by the resource lock, which is held only briefly. Where both
 * locks are needed, the class lock is taken first, so code holding the resource lock must release
 * it before calling anything that takes the class lock.
 */
#include "Tessik/serviceip/ServiceIPRcp.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Tessik/appl/TessikErrorLog.h"
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/serviceip/IpAlias.h"
#include "Tessik/serviceip/NetAddress.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"
#include "Tessik/serviceip/ServiceIPRccp.h"
#include "agent/AgentResource.h"
#include "platform/base/NodePath.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"
#include "platform/wqt/WqtBlockingCalls.h"

namespace vek_tessik {
namespace {

// Alias numbers an interface may have.
constexpr uint32_t ALIAS_NUMBERS = 256;

// A null text is read as empty, so callers need to test only for the empty string.
std::string textOf(const rm_attribute_value_t &value) { return value.value.text ? value.value.text : ""; }

[[noreturn]] void noInterface(const char *function) {
  vek_agent::PXHException(kTessikCatalogue, function, __LINE__, __FILE__, ERR_START, MSG_BAD_INTERFACE);
}

void traceInfoLine(const char *format, const std::string &a, const std::string &b = "", const std::string &c = "",
                   const std::string &d = "") {
  if (dorv_base::CTraceComponent *trace = tessikTrace())
    trace->recordf(TRACE_INFO, 1, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
}

void traceError(const char *function, const std::exception &e) {
  if (dorv_base::CTraceComponent *trace = tessikTrace())
    trace->recordf(TRACE_ERRORS, 1, 0, "%s: %s", function, e.what());
}

// The alias number of an entry of `interface` ("eth0:3" gives 3), or none.
std::optional<uint32_t> aliasNumberOf(const NetIfEntry &entry, const std::string &interface) {
  // The base name equals `interface`, so the suffix starts one past its length, after the colon.
  if (!entry.alias || entry.baseName() != interface) return std::nullopt;
  const std::string suffix = entry.name.substr(interface.size() + 1);
  // At most three digits are let through, which keeps stoul from throwing. A number such as 999
  // still passes, so the caller must check it against ALIAS_NUMBERS before using it as an index.
  if (suffix.empty() || suffix.size() > 3 || suffix.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(suffix));
}

// Lets a unique_ptr free a query response on every way out, including the throws. The pointer does
// not call it for null.
struct ResponseRelease {
  void operator()(void *response) const { mc_free_response_1(response); }
};

}  // namespace

ServiceIPRcp::ServiceIPRcp(const zv_resource_handle_t *handle, ServiceIPRccp *rccp, uint64_t nodeId,
                           const zv_resource_handle_t *aggregate, uint32_t type, uint32_t variety, std::string address,
                           std::string netmask, uint32_t protectionMode)
    : RMAgRcp(handle, rccp, nodeId, aggregate, type, 0, variety),
      address_(std::move(address)),
      netmask_(std::move(netmask)) {
  setProtectionMode(protectionMode);
}

// The flag is cleared under the resource lock, but the class is told only after that lock is
// released, which keeps the order of class lock before resource lock. A resource that was never
// counted, or was already uncounted, leaves the class's count alone.
ServiceIPRcp::~ServiceIPRcp() {
  bool watching;
  {
    auto lock = lockRcp();
    watching = std::exchange(watching_, false);
  }
  if (watching) getRccp()->stopMonitoringNetIf();
}

// The cast holds because the constructor accepts only a ServiceIPRccp as the class control point.
ServiceIPRccp *ServiceIPRcp::getRccp() const { return static_cast<ServiceIPRccp *>(RMAgRcp::getRccp()); }

std::string ServiceIPRcp::getAddress() {
  auto lock = lockRcp();
  return address_;
}

std::string ServiceIPRcp::getNetMask() {
  auto lock = lockRcp();
  return netmask_;
}

// Once the flag is false, neither stopMonitoring nor the destructor calls back into the class.
void ServiceIPRcp::forgetWatch() {
  auto lock = lockRcp();
  watching_ = false;
}

// ---- State -----------------------------------------------------------------------------

void ServiceIPRcp::setStateFrom(const NetIfList &list) {
  const std::string address = getAddress();
  // Without an address there is nothing to look for, and OpState stays as it was.
  if (address.empty()) return;
  bool up = false;
  // The loop does not stop at the first match, since several entries may carry the address. With
  // eth0:1 down and eth1:0 up, eth0:1 is removed and the state still becomes online.
  for (const NetIfEntry &entry : list) {
    if (entry.address != address) continue;
    if (entry.up()) {
      up = true;
    } else if (entry.alias) {
      // A failed removal is traced and logged but not passed on, so the remaining entries are
      // still looked at and OpState is still set.
      try {
        ha_ip_alias::del4(entry.name, entry.address);
        logServiceIpEvent(LOG_IP_OFFLINE, __FILE__, __LINE__, address);
      } catch (const std::exception &e) {
        traceError("ServiceIPRcp::setStateFrom", e);
        logServiceIpEvent(LOG_IP_OFFLINE_FAIL, __FILE__, __LINE__, address);
      }
    }
  }
  setOpState(up ? WQT_OPSTATE_ONLINE : WQT_OPSTATE_OFFLINE);
}

void ServiceIPRcp::startMonitoring(int32_t id) {
  // Only OpState needs the interfaces; monitoring of other attributes completes at once.
  if (id != SD_OPSTATE) return startMonitoringComplete(id);
  if (!isLocal()) {
    setOpState(WQT_OPSTATE_FAILED_OFFLINE);
    return startMonitoringComplete(id);
  }
  dorv_rmf2v::RMErrorPtr error;
  {
    // The class lock is held from reading the list until the resource is counted, so no other
    // holder of it can change the aliases or the watch in between.
    auto classLock = getRccp()->lockRccp();
    try {
      setStateFrom(getNetIfList());
    } catch (...) {
      // A failed read does not end the start: the resource is still counted in the watch, and the
      // error goes out with the completion.
      error = dorv_rmf2v::RMMapExceptionToError(std::current_exception());
    }
    bool counted;
    {
      auto lock = lockRcp();
      // The exchange returns the earlier value, so a repeated start does not count the same
      // resource twice.
      counted = std::exchange(watching_, true);
    }
    if (!counted) getRccp()->startMonitoringNetIf();
  }
  startMonitoringComplete(id, error.get());
}

void ServiceIPRcp::stopMonitoring(int32_t id) {
  if (id == SD_OPSTATE) {
    bool counted;
    {
      auto lock = lockRcp();
      // Only a resource that was counted is taken off, so a stop without a start, or a second
      // stop, does not lower the class's count.
      counted = std::exchange(watching_, false);
    }
    if (counted) getRccp()->stopMonitoringNetIf();
  }
  stopMonitoringComplete(id);
}

void ServiceIPRcp::reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                            dorv_rmf2v::RMAttributeValueResponse *response) {
  dorv_rmf2v::RMAttrList values;
  bool seen[SD_CHANGED_ATTRIBUTES + 1] = {};
  {
    auto lock = lockRcp();
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t id = ids[i];
      // The range is tested before `seen` is indexed. Duplicates and attributes that are not
      // monitored are dropped, so each value is reported at most once.
      if (id < 0 || id > SD_CHANGED_ATTRIBUTES || seen[id] || !testMonitoringFlag(id)) continue;
      seen[id] = true;
      vek_agent::addCommonDynamic(values, id, *this, configChanged_);
    }
  }
  // Reported from the collected list after the resource lock is released.
  vek_agent::reportValues(*this, values, response);
}

// ---- Changes ---------------------------------------------------------------------------

void ServiceIPRcp::validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) {
  ServiceIPRccp::checkAddressRules(values, count, false, "ServiceIPRcp::validateSetResourceParms");
}

void ServiceIPRcp::validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count) {
  const char *function = "ServiceIPRcp::validateSetResourceParmsOnNode";
  const dorv_rmf2v::RMAttrList changed(values, count);
  const rm_attribute_value_t *address = changed.find(SA_IP_ADDRESS);
  // Other changes do not touch the alias, so the interface list is not read for them.
  if (!address && !changed.find(SA_NET_MASK)) return;
  const NetIfList list = getNetIfList();
  if (address) ServiceIPRccp::checkNotBaseAddress(list, canonicalAddress(textOf(*address)), function);
  // The base address check above runs on each node that gets here; what follows concerns only the
  // node that holds the alias.
  if (!isLocal() || dorv_base::may_change_network_interfaces()) return;
  const std::string current = getAddress();
  const bool online =
      std::any_of(list.begin(), list.end(), [&](const NetIfEntry &e) { return e.alias && e.address == current; });
  // Checked only while an alias carries the current address. An offline service IP has no alias to
  // move, so its change passes even where interfaces may not be changed.
  if (online) checkInterfacesMayChange(function);
}

// Address and netmask are stored only on the service IP's own node; elsewhere just the protection
// mode is taken. Values are compared in canonical form, so setting the same address again moves
// nothing. The old address is saved before the loop because moveAlias needs it to find the alias.
void ServiceIPRcp::chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) {
  std::string oldAddress;
  bool moved = false;
  {
    auto lock = lockRcp();
    oldAddress = address_;
    for (uint32_t i = 0; i < count; ++i) {
      const rm_attribute_value_t &v = values[i];
      switch (v.attribute_id) {
        case SA_PROTECTION_MODE: setProtectionMode(v.value.u32); break;
        case SA_IP_ADDRESS:
          if (isLocal()) {
            const std::string address = canonicalAddress(textOf(v));
            moved = moved || address != address_;
            address_ = address;
          }
          break;
        case SA_NET_MASK:
          if (isLocal()) {
            // An empty netmask is kept empty, not converted: it means that the netmask of the
            // interface is used.
            const std::string netmask = textOf(v).empty() ? "" : canonicalAddress(textOf(v));
            moved = moved || netmask != netmask_;
            netmask_ = netmask;
          }
          break;
        default: break;
      }
    }
  }
  // Called after the resource lock is released, because moveAlias takes the class lock and reads
  // the new values through the locking getters.
  if (moved) moveAlias(oldAddress);
}

// A committed change cannot be refused any more: a move that fails is traced and logged, and
// the watch shows the state that results.
void ServiceIPRcp::moveAlias(const std::string &oldAddress) {
  const std::string address = getAddress(), netmask = getNetMask();
  auto classLock = getRccp()->lockRccp();
  // Holds the event to log if the next step throws: first the removal of the old address, then,
  // once that is done, the setting of the new one.
  unsigned failed = LOG_IP_OFFLINE_FAIL;
  try {
    const NetIfList list = getNetIfList();
    auto entry =
        std::find_if(list.begin(), list.end(), [&](const NetIfEntry &e) { return e.alias && e.address == oldAddress; });
    // No alias carries the old address, so the service IP is offline and the new values simply
    // wait for the next online.
    if (entry == list.end()) return;
    if (address != oldAddress) {
      ServiceIPRccp::removeAlias(*entry, list);
      logServiceIpEvent(LOG_IP_OFFLINE, __FILE__, __LINE__, oldAddress);
    }
    failed = LOG_IP_ONLINE_FAIL;
    ha_ip_alias::add4(entry->name, address, netmask.empty() ? entry->netmask : netmask, entry->broadcast);
    logServiceIpEvent(LOG_IP_ONLINE, __FILE__, __LINE__, address + " " + entry->name);
  } catch (const std::exception &e) {
    traceError("ServiceIPRcp::chgResourceCommitted", e);
    logServiceIpEvent(failed, __FILE__, __LINE__, failed == LOG_IP_ONLINE_FAIL ? address : oldAddress);
  }
  getRccp()->refreshMonitoring(false);
}

// ---- Online, offline and reset ------------------------------------------------------------

std::optional<std::string> ServiceIPRcp::supportingInterface(const zv_resource_handle_t *handles, uint32_t count) {
  const char *function = "ServiceIPRcp::doOnline";
  const uint16_t interfaceClass = dorv_rmf2v::RMRccp::classIdOf(NETWORK_INTERFACE_CLASS_NAME);
  std::optional<std::string> chosen;
  for (uint32_t i = 0; i < count; ++i) {
    if (cu_get_resource_class_id_1(&handles[i]) != interfaceClass) continue;
    if (chosen) {
      traceInfoLine("another interface named with the online is not used; %s is", *chosen);
      continue;
    }
    RMACSessionV1 *session = getRccp()->getSession();
    // Raised only when an interface was named; an online without such a handle never needs the
    // session.
    if (!session) throw dorv_rmf2v::RMOperError(function, __LINE__, __FILE__, "mc_quer_p_handle_bp", ENOTCONN);
    char name[] = "Name";
    char *names[] = {name};
    mc_query_rsp_t *rows = nullptr;
    uint32_t answers = 0;
    const int rc = mc_query_p_handle_bp_1(session, &rows, &answers, &handles[i], names, 1);
    // Takes ownership before the checks below, so the response is freed when they throw.
    std::unique_ptr<void, ResponseRelease> keep(rows);
    // The count is tested before the first row is read. The error carries the call's own code,
    // ENOENT for no answer, or else the error of the row.
    if (rc != 0 || answers == 0 || rows[0].mc_error.mc_errnum != 0)
      throw dorv_rmf2v::RMOperError(function, __LINE__, __FILE__, "mc_quer_p_handle_bp",
                                    rc != 0        ? rc
                                    : answers == 0 ? ENOENT
                                                   : static_cast<int>(rows[0].mc_error.mc_errnum));
    const mc_query_rsp_t &row = rows[0];
    // Anything but a single row with one non-null text attribute "Name" gives an empty text, which
    // is refused below.
    const bool one = answers == 1 && row.mc_attr_count == 1 && row.mc_attrs[0].mc_at_name &&
                     std::string(row.mc_attrs[0].mc_at_name) == "Name" && row.mc_attrs[0].mc_at_dtype == ZV_CHAR_PTR &&
                     row.mc_attrs[0].mc_at_value.text;
    const std::string text = one ? row.mc_attrs[0].mc_at_value.text : "";
    // A name with a colon is itself an alias, and an alias number cannot be added to it.
    if (text.empty() || text.find(':') != std::string::npos || text.size() > INTERFACE_NAME_MAX) noInterface(function);
    chosen = text;
  }
  return chosen;
}

void ServiceIPRcp::doOnline(const zv_resource_handle_t *handles, uint32_t count) {
  const char *function = "ServiceIPRcp::doOnline";
  const std::optional<std::string> named = supportingInterface(handles, count);
  const std::string address = getAddress(), netmask = getNetMask();
  // A floating service IP holds no address: its constituents come online instead.
  if (address.empty()) noInterface(function);
  auto classLock = getRccp()->lockRccp();
  const NetIfList list = getNetIfList();
  // Both pointers refer into `list`, which must stay unchanged until they are last used.
  const NetIfEntry *chosen = nullptr;
  const NetIfEntry *online = nullptr;
  bool onBase = false, onInterface = false;
  for (const NetIfEntry &entry : list) {
    if (named && entry.name == *named && entry.up()) chosen = &entry;
    if (entry.address != address) continue;
    onInterface = true;
    if (!entry.alias) {
      onBase = true;
    } else if (entry.up() && !online) {
      online = &entry;
    }
  }
  // The address sits on a base interface and on no alias that is up, so this call raises the error
  // for a base address.
  if (onBase && !online) ServiceIPRccp::checkNotBaseAddress(list, address, function);
  // Already online counts as success and changes no interface. It comes before the permission
  // check, so it also succeeds where interfaces may not be changed.
  if (online) {
    logServiceIpEvent(LOG_IP_ONLINE, __FILE__, __LINE__, address + " " + online->name);
    getRccp()->refreshMonitoring(false);
    opComplete(nullptr);
    return;
  }
  // Nothing below is chosen where this program may not change the interfaces.
  checkInterfacesMayChange(function);
  // An address still on an alias that is down, with no interface named, skips this search and ends
  // in the error below.
  if (!named && !onInterface) {
    // The interface of the address's subnet: under NetMask, or under each entry's own netmask.
    std::string interface;
    for (const NetIfEntry &entry : list) {
      const std::string &mask = netmask.empty() ? entry.netmask : netmask;
      const std::string subnet = computeSubnetId(address, mask);
      if (!subnet.empty() && subnet == computeSubnetId(entry.address, entry.netmask)) {
        interface = entry.baseName();
        break;
      }
    }
    // The alias needs the base entry itself, and it must be up. If it is down, no other matching
    // interface is tried.
    for (const NetIfEntry &entry : list)
      if (!interface.empty() && !entry.alias && entry.name == interface && entry.up()) chosen = &entry;
  }
  if (!chosen) noInterface(function);
  std::string alias;
  try {
    alias = placeAlias(list, *chosen, address);
  } catch (...) {
    // The failure is logged here and thrown on, so neither the refresh nor the completion below
    // runs.
    logServiceIpEvent(LOG_IP_ONLINE_FAIL, __FILE__, __LINE__, address);
    throw;
  }
  getRccp()->refreshMonitoring(false);
  logServiceIpEvent(LOG_IP_ONLINE, __FILE__, __LINE__, address + " " + alias);
  opComplete(nullptr);
}

std::string ServiceIPRcp::placeAlias(const NetIfList &list, const NetIfEntry &chosen, const std::string &address) {
  const char *function = "ServiceIPRcp::doOnline";
  const std::string &interface = chosen.name;
  // Numbers from 256 up are ignored when marking, as they lie outside the range handed out.
  std::vector<bool> used(ALIAS_NUMBERS, false);
  for (const NetIfEntry &entry : list)
    if (std::optional<uint32_t> number = aliasNumberOf(entry, interface); number && *number < ALIAS_NUMBERS)
      used[*number] = true;
  std::string alias;
  // Takes the lowest free number whose full name fits: with eth0:0 and eth0:2 present, the result
  // is eth0:1. If no number qualifies, the name stays empty and the error below is thrown.
  for (uint32_t number = 0; number < ALIAS_NUMBERS && alias.empty(); ++number) {
    const std::string name = interface + ":" + std::to_string(number);
    if (!used[number] && name.size() <= INTERFACE_NAME_MAX) alias = name;
  }
  if (alias.empty())
    vek_agent::PXHException(kTessikCatalogue, function, __LINE__, __FILE__, ERR_START, MSG_ALIASES_FULL,
                            interface.c_str());

  const std::string serviceMask = getNetMask();
  std::string netmask = serviceMask.empty() ? chosen.netmask : serviceMask;
  if (!serviceMask.empty() && serviceMask != chosen.netmask &&
      (computeSubnetId(chosen.address, chosen.netmask) == computeSubnetId(address, chosen.netmask) ||
       computeSubnetId(chosen.address, serviceMask) == computeSubnetId(address, serviceMask))) {
    traceInfoLine("no unique subnet! ip: %s netmask: %s alias: %s aliasnetmask: %s use parent netmask for alias",
                  address, chosen.netmask, alias, serviceMask);
    netmask = chosen.netmask;
  }
  ha_ip_alias::add4(alias, address, netmask, chosen.broadcast);
  return alias;
}

void ServiceIPRcp::doOffline(const zv_resource_handle_t *, uint32_t) {
  const char *function = "ServiceIPRcp::doOffline";
  const std::string address = getAddress();
  // Without an address there is no alias to remove, and offline completes at once.
  if (!address.empty()) {
    auto classLock = getRccp()->lockRccp();
    const NetIfList list = getNetIfList();
    std::vector<NetIfEntry> aliases;
    bool onBase = false;
    for (const NetIfEntry &entry : list) {
      if (entry.address != address) continue;
      if (entry.alias) {
        aliases.push_back(entry);
      } else {
        onBase = true;
      }
    }
    // An address found only on a base interface is refused, not removed. If it is found nowhere,
    // offline succeeds.
    if (aliases.empty() && onBase) ServiceIPRccp::checkNotBaseAddress(list, address, function);
    NetIfList current = list;
    for (const NetIfEntry &alias : aliases) {
      try {
        ServiceIPRccp::removeAlias(alias, current);
      } catch (...) {
        logServiceIpEvent(LOG_IP_OFFLINE_FAIL, __FILE__, __LINE__, address);
        throw;
      }
      logServiceIpEvent(LOG_IP_OFFLINE, __FILE__, __LINE__, address);
      // The list is read again after each removal because removeAlias restores lost aliases from
      // the list it is given; an old list would still name the alias just removed.
      current = getNetIfList();
    }
    getRccp()->refreshMonitoring(false);
  }
  opComplete(nullptr);
}

void ServiceIPRcp::doReset(const zv_resource_handle_t *, uint32_t) {
  // Completed before the refresh, so the outcome of the interface check has no part in the result
  // of the reset.
  opComplete(nullptr);
  getRccp()->refreshMonitoring(false);
}

}  // namespace vek_tessik
