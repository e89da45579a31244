#pragma once
// The daemons the subsystem controller runs, kept in "daemons.conf" in the cluster home.
// One daemon per line, '#' starts a comment, fields are separated by blanks (no quoting):
//
//   <node|*> <daemon name> <program> [argument ...]
//
// "*" puts the daemon on every node, in the domain or outside it. The program is a path on
// this machine; a relative path is taken from the cluster home. Every daemon is started in
// its node's root directory with the node's identity in its environment (HubEnv.h). A
// daemon name appears at most once per node.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/hubconfig/ClusterConfig.h"

namespace dorv_hub {

struct DaemonConfig {
  std::string node;  // a node name or "*"
  std::string name;
  std::vector<std::string> argv;  // program and arguments

  bool runsOn(const std::string &nodeName) const { return node == "*" || node == nodeName; }
};

// Throws ConfigError naming the line on a bad name, an unknown node or a duplicate.
std::vector<DaemonConfig> parseDaemonConfig(std::istream &in, const ClusterConfig &cluster);

}  // namespace dorv_hub
