#pragma once
// The class control point of "VEK.ServiceIP": creates the service IPs' control points,
// checks defines, changes and deletes (the address rules and that only root places
// addresses, on the leader; that the address is no base address of any member node, and
// whether it is online on its own node, before the change replicates), answers
// configCoordinationAll and owns the watch of the node's interfaces.
//
// The watch: while OpState of any fixed service IP of this node is monitored, the interface
// list is read every 5 seconds ("NetIfCheck" on the framework's scheduler); a list that
// differs from the last one sets the state of every fixed service IP of this node (online
// when an interface that is up carries its address, offline otherwise) and removes its
// aliases on interfaces that are down. Online, offline and changes refresh it at once.
//
// The class lock guards the watch and every change of this node's aliases, so that two
// service IPs never take the same alias number and a removal never meets a set.
#include <cstdint>
#include <optional>

#include "Tessik/serviceip/NetIfList.h"
#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMScheduler.h"

class RMACSessionV1;

namespace vek_tessik {

class ServiceIPRcp;

class ServiceIPRccp : public dorv_rmf2v::RMAgRccp {
 public:
  // `session`: the platform session on which the interfaces named with an online are read;
  // null leaves them unknown (an online that names one fails).
  ServiceIPRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
                RMACSessionV1 *session);
  ~ServiceIPRccp() override;

  dorv_rmf2v::RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                               uint32_t count) override;
  void validateDefineParms(const rm_attribute_value_t *values, uint32_t count) override;
  void refreshConfig(dorv_rmf2v::RMSimpleResponse *response) override;
  void validateSetClassParms(const rm_attribute_value_t *, uint32_t) override {}
  void invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                         const zv_structured_data_t *input) override;
  void invokeCoordinationAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                const zv_structured_data_t *input) override;
  void startMonitoring(int32_t) override {}
  void stopMonitoring(int32_t) override {}
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  void newResourceCommitted(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) override;
  void delResourceApplied(const zv_resource_handle_t *handle) override;
  void delResourceCommitted(const zv_resource_handle_t *) override {}
  // On every member node, before a define replicates: the address is none of this node's
  // base addresses.
  void validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count) override;
  // On the service IP's node, before the undefine replicates: unless forced (options bit 1),
  // an address on an alias of this node stays.
  void validateUndefineOnNode(dorv_rmf2v::RMAgRcp &rcp, uint32_t options) override;
  bool checksOnEveryMember() const override { return true; }

  RMACSessionV1 *getSession() const { return session_; }

  // The watch (each under the class lock): one more or one less watched OpState; the check
  // (unforced, it does nothing while nothing is watched and applies only a list that changed);
  // and a check now in place of the pending one while anything is watched. A failed check is
  // traced; the last list stays and the next check is due as always.
  void startMonitoringNetIf();
  void stopMonitoringNetIf();
  void doNetIfCheck(bool forced);
  void refreshMonitoring(bool forced);
  int32_t watchedCount();

  // The rules of a define's or a change's values on the leader (each 65551): an address that
  // a host may carry (3186-013), a contiguous netmask when one is given (3186-012), a
  // ProtectionMode of 0 or 1 (3186-020), and only root places an address or a netmask.
  static void checkAddressRules(const rm_attribute_value_t *values, uint32_t count, bool define, const char *function);
  // Throws 3186-023 when a base interface of this node carries the address.
  static void checkNotBaseAddress(const NetIfList &list, const std::string &address, const char *function);
  // Throws the framework's permission error unless the request's client is root.
  static void checkRoot(const char *function);
  // Removes an alias (del4) and sets again, with their announcement, the aliases of its
  // interface that the system removed with it (the other addresses of its subnet when it
  // was the subnet's first). `before` is the list read before the removal.
  static void removeAlias(const NetIfEntry &alias, const NetIfList &before);

 private:
  static void netIfCheckDue(void *self);
  void scheduleCheck();
  void applyList(const NetIfList &list);

  RMACSessionV1 *session_;
  int32_t watched_ = 0;  // watched OpStates, never below 0
  dorv_rmf2v::RMScheduler::OperationId pendingCheck_ = 0;
  std::optional<NetIfList> lastList_;
};

}  // namespace vek_tessik
