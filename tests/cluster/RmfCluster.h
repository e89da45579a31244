#pragma once
// Fixture of the resource-manager scenarios: a cluster whose every node runs the test
// resource manager "rm" (defines redirected to node1), framework requests sent through
// dorvd, and waits on what dorvd logs.
#include <string>
#include <vector>

#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/testing/SampleClass.h"
#include "tests/cluster/RmfTestActions.h"
#include "tests/cluster/TestCluster.h"

namespace rmf_cluster_test {

using namespace dorv_rmf2v;

class RmfCluster {
 public:
  // `createOptions` are options of dorvctl create.
  explicit RmfCluster(unsigned nodes = 3, std::vector<std::string> createOptions = {});

  cluster_test::TestCluster &cluster() { return cluster_; }
  std::vector<RMAnswer> send(const std::string &node, const RMRequest &request) {
    return requester_.send(node, request);
  }
  // Times the text appears in dorvd's log.
  size_t logged(const std::string &text);
  // Waits until the manager of the node announced its class `times` times since dorvd started.
  bool waitServed(const std::string &node, size_t times = 1);
  // Kills the node's manager with SIGKILL.
  void killManager(const std::string &node);

  // Requests and their single answers.
  zv_resource_handle_t define(const std::string &node, const char *name, int32_t size = -1);
  std::vector<zv_resource_handle_t> enumerate(const std::string &node, const std::string &select = "");
  RMAnswer classAction(const std::string &node, int32_t action, zv_structured_data_t *input = nullptr);

 private:
  cluster_test::TestCluster cluster_;
  RMHubRequester requester_;
};

// The only answer of a request (fails the test when there are more or none).
RMAnswer only(std::vector<RMAnswer> answers);

}  // namespace rmf_cluster_test
