#include "Tessik/serviceip/UnArp.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Tessik/appl/TessikMessages.h"
#include "Tessik/serviceip/IpAlias.h"
#include "platform/rmf/RMErrors.h"

namespace vek_tessik {
namespace {

constexpr const char *SOURCE = "ha_ip_alias";
constexpr size_t MAC_SIZE = 6;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The program's packet socket for frames it sends, opened at the first send and kept:
// closing a packet socket waits for the kernel's grace period (tens of milliseconds), which
// each announcement would otherwise pay. Of protocol 0 it takes in no frames. A child
// process opens its own, under its own rights. -1 while none can be opened.
int packetSocket() {
  static std::mutex mutex;
  static int fd = -1;
  static pid_t owner = 0;
  std::lock_guard<std::mutex> lock(mutex);
  if (fd >= 0 && owner == ::getpid()) return fd;
  if (fd >= 0) ::close(fd);
  fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  owner = ::getpid();
  return fd;
}

void put16(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

}  // namespace

UnArp::UnArp(const std::string &interface, int kind) : interface_(interface) {
  const char *function = "UnArp::UnArp";
  Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "socket", errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, interface.c_str(), IFNAMSIZ - 1);
  if (::ioctl(socket.get(), SIOCGIFHWADDR, &ifr) != 0)
    throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "ioctl", errno);
  uint8_t mac[MAC_SIZE];
  std::memcpy(mac, ifr.ifr_hwaddr.sa_data, MAC_SIZE);
  if (::ioctl(socket.get(), SIOCGIFADDR, &ifr) != 0)
    throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "ioctl", errno);
  const in_addr ip = reinterpret_cast<const sockaddr_in &>(ifr.ifr_addr).sin_addr;
  const bool reply = kind == UNARP_REPLY;

  uint8_t *f = frame_.data();
  std::memset(f, 0xff, MAC_SIZE);     // to every host
  std::memcpy(f + 6, mac, MAC_SIZE);  // from the interface
  put16(f + 12, ETHERTYPE_ARP);
  put16(f + 14, ARPHRD_ETHER);
  put16(f + 16, ETHERTYPE_IP);
  f[18] = MAC_SIZE;
  f[19] = sizeof ip;
  put16(f + 20, reply ? UNARP_REPLY : UNARP_REQUEST);
  std::memcpy(f + 22, mac, MAC_SIZE);  // sender
  std::memcpy(f + 28, &ip, sizeof ip);
  if (reply) std::memcpy(f + 32, mac, MAC_SIZE);  // target: zero in a request
  std::memcpy(f + 38, &ip, sizeof ip);
}

void UnArp::send(int count) const {
  const char *function = "UnArp::send";
  checkInterfacesMayChange(function);
  const int socket = packetSocket();
  if (socket < 0) {
    if (dorv_base::CTraceComponent *trace = tessikTrace())
      trace->recordf(TRACE_INFO, 1, 0, "UnArp::send no packet socket for %s (errno %d): nothing sent",
                     interface_.c_str(), errno);
    return;
  }
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_ARP);
  link.sll_ifindex = static_cast<int>(::if_nametoindex(interface_.substr(0, interface_.find(':')).c_str()));
  if (link.sll_ifindex == 0) throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "if_nametoindex", errno);
  link.sll_halen = MAC_SIZE;
  std::memset(link.sll_addr, 0xff, MAC_SIZE);
  for (int i = 0; i < count; ++i) {
    if (::sendto(socket, frame_.data(), length_, 0, reinterpret_cast<const sockaddr *>(&link), sizeof link) < 0)
      throw dorv_rmf2v::RMOperError(function, __LINE__, SOURCE, "sendto", errno);
  }
}

}  // namespace vek_tessik
