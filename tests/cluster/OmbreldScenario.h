#pragma once
// What the daemon's scenarios share: the VEK.Ombreld of the build tree, its subsystem
// controller requests through dorvd, the fields of its status text, the node's system log,
// and bounded waits on its progress (which is no event of dorvd's log, so it is asked again).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/wqt/WqtHubChannel.h"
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

// The node's system log (the platform's error log under the node root).
inline std::string systemLog(TestCluster &c, const std::string &node) {
  std::ifstream in(c.home() + "/nodes/" + node + "/var/zv/log/errlog");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The node's VEK.Ombreld trace, its earlier file first: a full trace file moves to trace.1
// and a new one begins.
inline std::string ombreldTrace(TestCluster &c, const std::string &node) {
  const std::string path = c.home() + "/nodes/" + node + "/var/zv/log/mc/VEK.Ombrel/trace";
  return readFile(path + ".1") + readFile(path);
}

inline size_t occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// What the daemons of some nodes agree on.
struct Agreement {
  std::string master;      // "node2 (node number = 2)"
  std::string masterNode;  // "node2"
  std::string cvn;         // the configuration version as the status shows it in hex, "0x1"
};

// True when every node's daemon is in the configuration with `members` joined members and
// all name one master (a real node) and one configuration version, which go to `seen`.
// When the nodes are all the members, the master is one of them: just after a master dies
// the others can count the members without it while still naming it.
inline bool agreeInConfig(TestCluster &c, const std::vector<std::string> &nodes, int members, Agreement &seen) {
  Agreement first;
  for (const std::string &node : nodes) {
    const std::string text = status(c, node);
    if (field(text, "In Config State      : ") != "TRUE") return false;
    if (field(text, "Joined Member Count  : ") != std::to_string(members)) return false;
    Agreement here;
    here.master = field(text, "Master Node Name     : ");
    here.masterNode = here.master.substr(0, here.master.find(" ("));
    const std::string version = field(text, "Our CVN              : ");
    const size_t open = version.find("(");
    here.cvn = open == std::string::npos ? "" : version.substr(open + 1, version.size() - open - 2);
    if (here.master.empty() || here.master.find("(node number = 0)") != std::string::npos || here.cvn.empty())
      return false;
    if (first.master.empty()) first = here;
    if (here.master != first.master || here.cvn != first.cvn) return false;
  }
  if (static_cast<int>(nodes.size()) == members &&
      std::find(nodes.begin(), nodes.end(), first.masterNode) == nodes.end())
    return false;
  seen = first;
  return true;
}

// A new cluster has settled once all its nodes agree and the master's first update, which
// writes the active version into the registry, has raised their version.
inline bool newClusterSettled(TestCluster &c, const std::vector<std::string> &nodes, Agreement &seen) {
  return agreeInConfig(c, nodes, static_cast<int>(nodes.size()), seen) && seen.cvn != "0x0";
}

// dorvd's test hook on the WQT requests of a class (never answered, answered `value` ms late
// or with error number `value`), set through a client connection of node1.
class WqtHooks {
 public:
  explicit WqtHooks(TestCluster &c) : client_(dorv_hub::HubClient::connectAsClient(c.socketPath(), "node1", "wqt-hooks")) {}
  void set(const std::string &className, dorv_wqt::WqtHookMode mode, uint32_t value = 0) {
    dorv_hub::WireWriter w;
    w.str(className).u8(mode).u32(value);
    client_->notify(dorv_hub::CHANNEL_WQT, dorv_wqt::WQT_HOOK, w.take());
  }

 private:
  std::unique_ptr<dorv_hub::HubClient> client_;
};

inline std::string statusOfAll(TestCluster &c, const std::vector<std::string> &nodes) {
  std::string all;
  for (const std::string &node : nodes) all += node + ":" + status(c, node);
  return all;
}

// The text's bytes as hexadecimal digits, as dorvctl shows a binary value.
inline std::string hexOf(const std::string &text) {
  std::string digits;
  char pair[3];
  for (unsigned char ch : text) {
    std::snprintf(pair, sizeof pair, "%02x", ch);
    digits += pair;
  }
  return digits;
}

// True when dorvd's log says, for every node, that its resource manager `manager` serves
// each of `classes`; dorvd names all the classes of an announcement on one line:
// "resource manager node1/VEK.Ombreld serves VEK.Equivalency VEK.ResourceGroup".
inline bool allServe(TestCluster &c, const std::vector<std::string> &nodes, const std::string &manager,
                     const std::vector<std::string> &classes) {
  const std::string log = readFile(c.home() + "/dorvd.log");
  for (const std::string &node : nodes) {
    const std::string prefix = "resource manager " + node + "/" + manager + " serves";
    bool found = false;
    for (size_t at = log.find(prefix); at != std::string::npos && !found; at = log.find(prefix, at + 1)) {
      const size_t from = at + prefix.size();
      const std::string served = log.substr(from, log.find('\n', from) - from) + " ";
      found = true;
      for (const std::string &name : classes) found = found && served.find(" " + name + " ") != std::string::npos;
    }
    if (!found) return false;
  }
  return true;
}

// True when every node's listing is the same and holds `expected`.
inline bool listedAlike(const std::vector<std::string> &nodes, const std::function<std::string(const std::string &)> &listing,
                        const std::string &expected) {
  const std::string first = listing(nodes.front());
  if (first.find(expected) == std::string::npos) return false;
  for (const std::string &node : nodes)
    if (listing(node) != first) return false;
  return true;
}

// dorvctl through the session of one node.
inline CommandResult ctlOn(TestCluster &c, const std::string &node, std::vector<std::string> args) {
  args.insert(args.end(), {"--node", node});
  return c.ctl(std::move(args));
}

inline std::vector<std::string> allBut(const std::vector<std::string> &nodes, const std::string &left) {
  std::vector<std::string> rest;
  for (const std::string &node : nodes)
    if (node != left) rest.push_back(node);
  return rest;
}

}  // namespace cluster_test
