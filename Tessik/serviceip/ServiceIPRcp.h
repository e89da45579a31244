#pragma once
// The resource control point of a service IP. On the node of a fixed service IP, online
// places its address as a new alias of the interface named with the request or of the
// interface of its subnet, announced by two gratuitous ARP requests; offline removes its
// aliases; OpState follows the interfaces (the class's watch). A floating service IP holds no
// address: its constituents, one fixed service IP on each of its nodes, come online and
// offline instead, and its own OpState is failed offline.
#include <cstdint>
#include <optional>
#include <string>

#include "Tessik/serviceip/NetIfList.h"
#include "platform/rmf/RMAgRcp.h"

namespace vek_tessik {

class ServiceIPRccp;

class ServiceIPRcp : public dorv_rmf2v::RMAgRcp {
 public:
  // `address` and `netmask` in canonical form, empty but on the resource's node.
  ServiceIPRcp(const zv_resource_handle_t *handle, ServiceIPRccp *rccp, uint64_t nodeId,
               const zv_resource_handle_t *aggregate, uint32_t type, uint32_t variety, std::string address,
               std::string netmask, uint32_t protectionMode);
  ~ServiceIPRcp() override;

  void validateSetResourceParms(const rm_attribute_value_t *values, uint32_t count) override;
  // On every member node, before the change replicates: a new address is none of this node's
  // base addresses, and on the service IP's node an alias may move only where this program
  // may change interfaces.
  void validateSetResourceParmsOnNode(const rm_attribute_value_t *values, uint32_t count) override;
  void startMonitoring(int32_t id) override;
  void stopMonitoring(int32_t id) override;
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  void chgResourceCommitted(const rm_attribute_value_t *values, uint32_t count) override;
  void doOnline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doOffline(const zv_resource_handle_t *handles, uint32_t count) override;
  void doReset(const zv_resource_handle_t *handles, uint32_t count) override;

  ServiceIPRccp *getRccp() const;
  std::string getAddress();
  std::string getNetMask();
  // OpState from the list, on the service IP's node (under the class lock): online when an
  // interface that is up carries the address, else offline; an alias carrying it on an
  // interface that is down is removed.
  void setStateFrom(const NetIfList &list);
  // The class goes: its watch is no longer told.
  void forgetWatch();

 private:
  // The interface named by the first supporting handle of "VEK.NetworkInterface", read through
  // the platform session; none without such a handle.
  std::optional<std::string> supportingInterface(const zv_resource_handle_t *handles, uint32_t count);
  // Sets the alias of the address on the chosen interface (the lowest free alias number and
  // the netmask rule); the alias's name.
  std::string placeAlias(const NetIfList &list, const NetIfEntry &chosen, const std::string &address);
  // Moves the alias of the old address to the current address and netmask (a committed change).
  void moveAlias(const std::string &oldAddress);

  std::string address_;
  std::string netmask_;
  uint8_t configChanged_ = 0;
  bool watching_ = false;  // counted in the class's watch
};

}  // namespace vek_tessik
