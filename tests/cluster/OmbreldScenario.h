#pragma once
// What the daemon's scenarios share: the VEK.Ombreld of the build tree, its subsystem
// controller requests through dorvd, the fields of its status text, and bounded waits on
// its progress (which is no event of dorvd's log, so it is asked again).
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/hub/client/HubProtocol.h"
#include "platform/hub/client/Wire.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {

// The daemon program sits in the build tree beside the platform's programs.
inline std::string ombreldProgram() {
  std::string ctl = DORVCTL_PROGRAM;
  return ctl.substr(0, ctl.rfind("/platform/cli/")) + "/daemon/VEK.Ombreld";
}

inline std::string joined(const dorv_hub::Reply &r) {
  std::string s;
  for (const std::string &p : r.pieces) s += p;
  return s;
}

inline dorv_hub::Reply request(TestCluster &c, const std::string &node, uint8_t kind, uint16_t code = 0,
                               const std::string &text = "") {
  return c.hub().request(dorv_hub::CHANNEL_CONTROL, dorv_hub::CONTROL_DAEMON_REQUEST,
                         dorv_hub::WireWriter().str(node).str("VEK.Ombreld").u8(kind).u16(code).u16(0).u16(0).str(text).take());
}

// The status text of a node's daemon ("" when it cannot answer now).
inline std::string status(TestCluster &c, const std::string &node) {
  try {
    return joined(request(c, node, dorv_hub::REQUEST_STATUS));
  } catch (const std::exception &) {
    return "";
  }
}

// The value after a status line's label, up to its line end.
inline std::string field(const std::string &text, const std::string &label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  return text.substr(at, text.find('\n', at) - at);
}

// Asks again until `holds`, at most `bound`.
inline bool eventually(const std::function<bool()> &holds, std::chrono::seconds bound = std::chrono::seconds(90)) {
  for (auto end = std::chrono::steady_clock::now() + bound; !holds();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace cluster_test
