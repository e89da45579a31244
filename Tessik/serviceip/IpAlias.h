#pragma once
// IPv4 aliases of network interfaces, set and removed through the interface requests of the
// system. An alias is named after its interface, a colon and a number ("eth0:3"); a name
// without a colon is a base interface, which is never set or taken down here. Nothing changes
// where the program may not change interfaces: on a simulated node that shares the machine's
// network every set, removal and ARP send is refused.
//
// Every failure throws the framework's operation error (RMOperError) naming the request
// ("socket", "ioctl", ...), the function and the system error.
#include <string>

namespace vek_tessik {

class ha_ip_alias {
 public:
  // Sets the alias with its address, broadcast address (none when empty) and netmask, all
  // dotted IPv4 texts, and announces it with two gratuitous ARP requests (UnArp). The system's
  // answer is read back: an alias it dropped or changed (EEXIST), like one whose later request
  // failed, is removed again before the error is thrown, so nothing is left half set.
  static void add4(const std::string &alias, const std::string &address, const std::string &netmask,
                   const std::string &broadcast);
  // Takes the alias down, which removes its address; `address` is not used. An alias that does
  // not exist fails with "ioctl".
  static void del4(const std::string &alias, const std::string &address);
};

// Throws the framework error that says the node shares the machine's network, unless this
// program may change network interfaces.
void checkInterfacesMayChange(const char *function);

}  // namespace vek_tessik
