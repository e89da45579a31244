#pragma once
// A cluster home for the benchmarks through dorvd: three nodes that run the test resource
// manager of the cluster scenarios (class "Rmf.Sample", defines going to node1), in a
// temporary directory removed at the end.
#include <memory>
#include <string>

#include "platform/hub/client/HubClient.h"

namespace rmfhub_bench {

class ManagedCluster {
 public:
  ManagedCluster();
  ~ManagedCluster();
  ManagedCluster(const ManagedCluster &) = delete;
  ManagedCluster &operator=(const ManagedCluster &) = delete;

  // A client connection of `node` for `program`.
  std::unique_ptr<dorv_hub::HubClient> connect(const std::string &program, const std::string &node = "node1");
  std::string socketPath() const { return dir_ + "/home/dorvd.sock"; }

 private:
  size_t served();
  std::string dir_;
  std::unique_ptr<dorv_hub::HubClient> control_;
};

}  // namespace rmfhub_bench
