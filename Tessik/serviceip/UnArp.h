#pragma once
// A gratuitous ARP frame of an interface (or alias), which makes the other hosts of the
// segment update their caches at once: 42 bytes, the Ethernet header to every host and the
// ARP packet whose sender and target protocol addresses are both the interface's IPv4
// address, from its hardware address.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vek_tessik {

inline constexpr size_t UNARP_FRAME_SIZE = 42;
enum UnArpKind : int { UNARP_REQUEST = 1, UNARP_REPLY = 2 };

class UnArp {
 public:
  // Builds the frame from the interface's hardware and IPv4 addresses: a reply for kind 2,
  // a request for any other. Throws the operation error ("socket", "ioctl").
  UnArp(const std::string &interface, int kind);

  // Sends the frame `count` times in a row on the interface (an alias name gives its
  // interface), through the program's packet socket, which stays open once made. Without the
  // right to open one nothing is sent and nothing is raised (it is traced); a failed send
  // throws the operation error "sendto".
  void send(int count) const;

  const std::array<uint8_t, UNARP_FRAME_SIZE> &frame() const { return frame_; }

 private:
  std::array<uint8_t, UNARP_FRAME_SIZE> frame_{};
  size_t length_ = UNARP_FRAME_SIZE;
  std::string interface_;
};

}  // namespace vek_tessik
