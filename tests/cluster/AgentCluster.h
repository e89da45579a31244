#pragma once
// Fixture of the scenarios of the agent resource managers: a simulated cluster whose every
// node runs VEK.Ninveld (VEK.Test) and VEK.Tessikd (VEK.Application), driven with dorvctl.
#include <map>
#include <string>
#include <vector>

#include "tests/cluster/TestCluster.h"

namespace cluster_test {

// The flat objects of a JSON listing of dorvctl, every value as its text.
std::vector<std::map<std::string, std::string>> parseListing(const std::string &json);

class AgentCluster {
 public:
  static constexpr const char *TEST_CLASS = "VEK.Test";
  static constexpr const char *APPLICATION_CLASS = "VEK.Application";

  // Returns once both managers of every node serve their classes; `moreDaemons` are lines
  // of daemons.conf for further programs of every node.
  explicit AgentCluster(unsigned nodes, std::vector<std::string> createOptions = {},
                        const std::string &moreDaemons = "");

  TestCluster &cluster() { return cluster_; }
  CommandResult ctl(std::vector<std::string> args) const { return cluster_.ctl(std::move(args)); }
  const std::vector<std::string> &nodes() const { return nodes_; }
  // The node's id as NodeIDs takes it ("0x" and 16 hexadecimal digits).
  const std::string &nodeId(const std::string &node) const { return ids_.at(node); }
  // Waits, at most 30 s, until both managers of every node serve their classes.
  bool waitServed();
  // The resources of the class that `node` lists, by handle, with the attributes named
  // ("Name,OpState"); empty when the listing fails.
  std::map<std::string, std::map<std::string, std::string>> listed(const std::string &className,
                                                                   const std::string &node,
                                                                   const std::string &attrs = "Name,OpState") const;

 private:
  TestCluster cluster_;
  std::vector<std::string> nodes_;
  std::map<std::string, std::string> ids_;
};

}  // namespace cluster_test
