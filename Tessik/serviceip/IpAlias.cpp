/*
 * Sets and removes IPv4 aliases of an interface, such as "a0:2", through ioctl requests on a
 * short-lived socket. Both entry points check the alias name and whether the node may change
 * interfaces before they open the socket, so a refusal leaves the interfaces as they were. Adding
 * sets the address, the broadcast and the netmask, reads address and netmask back and then
 * announces the alias by ARP. If a step after the address fails, the alias is taken down again and
 * the first error is passed on.
 */
#include "Tessik/serviceip/IpAlias.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tessik/serviceip/NetIfList.h"
#include "Tessik/serviceip/UnArp.h"
#include "platform/base/CErrorException.h"
#include "platform/base/NodePath.h"
#include "platform/rmf/RMErrors.h"

namespace vek_tessik {
namespace {

// The source file every error of aliases names.
constexpr const char *SOURCE = "ha_ip_alias";
// Gratuitous ARP requests sent for a new alias.
constexpr int ANNOUNCEMENTS = 2;

// Owns the datagram socket that the requests go through; no data is sent on it. It cannot be
// copied, since two owners would close the descriptor twice. The function name is kept as a bare
// pointer, so it must outlive the object, as the literals passed here do.
class AliasSocket {
 public:
  explicit AliasSocket(const char *function)
      : function_(function), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw dorv_rmf2v::RMOperError(function_, __LINE__, SOURCE, "socket", errno);
  }
  ~AliasSocket() { ::close(fd_); }
  AliasSocket(const AliasSocket &) = delete;
  AliasSocket &operator=(const AliasSocket &) = delete;

  // One request on the alias; a failure throws "ioctl" with the system error.
  void request(unsigned long what, ifreq &ifr) const {
    if (::ioctl(fd_, what, &ifr) != 0) throw dorv_rmf2v::RMOperError(function_, __LINE__, SOURCE, "ioctl", errno);
  }
  // Sets an IPv4 address of the alias (SIOCSIFADDR, SIOCSIFBRDADDR, SIOCSIFNETMASK).
  void setAddress(unsigned long what, const std::string &alias, in_addr address) const {
    ifreq ifr = named(alias);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr = address;
    std::memcpy(&ifr.ifr_addr, &in, sizeof in);
    request(what, ifr);
  }
  // An IPv4 address of the alias (SIOCGIFADDR, SIOCGIFNETMASK).
  in_addr address(unsigned long what, const std::string &alias) const {
    ifreq ifr = named(alias);
    request(what, ifr);
    return reinterpret_cast<const sockaddr_in &>(ifr.ifr_addr).sin_addr;
  }
  void takeDown(const std::string &alias) const {
    ifreq ifr = named(alias);
    request(SIOCGIFFLAGS, ifr);
    // The flags are read first so that the others go back unchanged. For a name with a colon,
    // clearing IFF_UP removes that alias and leaves the base interface up.
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    request(SIOCSIFFLAGS, ifr);
  }

  static ifreq named(const std::string &alias) {
    ifreq ifr{};
    // Copies without a bound of its own: the callers check the length first. The zeroed structure
    // supplies the terminating null.
    std::memcpy(ifr.ifr_name, alias.data(), alias.size());
    return ifr;
  }

 private:
  const char *function_;
  int fd_;
};

// An alias name the system holds whole, with its colon.
void checkAliasName(const char *function, const std::string &alias) {
  // The colon is required because the same requests on a bare "a0" would replace the base address
  // or set the whole interface down.
  if (alias.find(':') == std::string::npos || alias.size() > INTERFACE_NAME_MAX)
    throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "alias name", EINVAL);
}

// inet_aton also takes short forms: "10.77" becomes 10.0.0.77. Text it cannot read is reported as
// EINVAL.
in_addr parsed(const char *function, const std::string &text) {
  in_addr address{};
  if (inet_aton(text.c_str(), &address) == 0)
    throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "ioctl", EINVAL);
  return address;
}

}  // namespace

void checkInterfacesMayChange(const char *function) {
  if (dorv_base::may_change_network_interfaces()) return;
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, dorv_rmf2v::RM_ERR_NOT_SUPPORTED, nullptr, "dorv.rm.cat", 1, 0, "%1$s\n",
                 "The node shares the machine's network, whose interfaces no program of the node may change.");
  throw dorv_base::CErrorException(function, error, __LINE__, SOURCE, nullptr);
}

void ha_ip_alias::add4(const std::string &alias, const std::string &address, const std::string &netmask,
                       const std::string &broadcast) {
  const char *function = "ha_ip_alias::add4";
  checkAliasName(function, alias);
  // Parsed before the first request, so bad text changes nothing. The broadcast is parsed later,
  // inside the try block, where a failure takes the alias down.
  const in_addr wantedAddress = parsed(function, address), wantedMask = parsed(function, netmask);
  checkInterfacesMayChange(function);
  AliasSocket socket(function);
  socket.setAddress(SIOCSIFADDR, alias, wantedAddress);
  try {
    if (!broadcast.empty()) socket.setAddress(SIOCSIFBRDADDR, alias, parsed(function, broadcast));
    socket.setAddress(SIOCSIFNETMASK, alias, wantedMask);
    // The system may drop the new alias or keep another one in its place without an error.
    const bool kept = [&] {
      try {
        return socket.address(SIOCGIFADDR, alias).s_addr == wantedAddress.s_addr &&
               socket.address(SIOCGIFNETMASK, alias).s_addr == wantedMask.s_addr;
      } catch (const dorv_rmf2v::RMOperError &) {
        // An alias that can no longer be read counts as not kept, and the caller gets EEXIST as
        // for a replaced one.
        return false;
      }
    }();
    if (!kept) throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "ioctl", EEXIST);
    UnArp(alias, UNARP_REQUEST).send(ANNOUNCEMENTS);
  } catch (...) {
    // A failure to take the alias down is swallowed here, so that the rethrow below passes on the
    // error that began it.
    try {
      socket.takeDown(alias);
    } catch (const dorv_rmf2v::RMOperError &) {
      // Nothing of the alias is left.
    }
    throw;
  }
}

// The second argument is ignored: the alias name alone decides what is removed.
void ha_ip_alias::del4(const std::string &alias, const std::string &) {
  const char *function = "ha_ip_alias::del4";
  checkAliasName(function, alias);
  checkInterfacesMayChange(function);
  AliasSocket(function).takeDown(alias);
}

}  // namespace vek_tessik
