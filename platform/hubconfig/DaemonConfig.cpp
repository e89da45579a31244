/*
 * Turns daemon lines into a list in file order, checking each against the cluster's nodes and the
 * daemons accepted before it; the first bad line ends the parse with a ConfigError.
 */
#include "platform/hubconfig/DaemonConfig.h"

#include "platform/hubconfig/internal/ConfigLines.h"

namespace dorv_hub {

std::vector<DaemonConfig> parseDaemonConfig(std::istream &in, const ClusterConfig &cluster) {
  std::vector<DaemonConfig> daemons;
  forEachConfigLine(in, [&](const ConfigLine &line) {
    const std::vector<std::string> &f = line.fields;
    if (f.size() < 3) line.fail("expected <node|*> <daemon name> <program> [argument ...]");
    if (f[0] != "*" && !cluster.findNode(f[0])) line.fail("unknown node '" + f[0] + "'");
    if (!isSafeName(f[1])) line.fail("bad daemon name '" + f[1] + "'");
    DaemonConfig d{f[0], f[1], std::vector<std::string>(f.begin() + 2, f.end())};
    for (const DaemonConfig &other : daemons) {
      // "*" shares a node with every entry, so "* td" then "node1 td" is refused, while "node1 td"
      // and "node2 td" may both stand.
      bool overlap = other.name == d.name &&
                     (other.node == "*" || d.node == "*" || other.node == d.node);
      if (overlap) line.fail("daemon '" + d.name + "' configured twice for a node");
    }
    daemons.push_back(std::move(d));
  });
  return daemons;
}

}  // namespace dorv_hub
