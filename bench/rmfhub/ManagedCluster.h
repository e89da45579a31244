#pragma once
// A cluster home for the benchmarks through dorvd: three nodes that run the test resource
// manager of the cluster scenarios (class "Rmf.Sample", defines going to node1), in a
// temporary directory removed at the end.
#include <memory>
#include <string>

#include "bench/common/BenchHome.h"
#include "platform/hubclient/HubClient.h"

namespace rmfhub_bench {

class ManagedCluster {
 public:
  // Returns once every node's manager serves the class.
  ManagedCluster();

  // A client connection of `node` for `program`.
  std::unique_ptr<dorv_hub::HubClient> connect(const std::string &program, const std::string &node = "node1") {
    return home_.connect(program, node);
  }

 private:
  size_t served();
  bench_common::BenchHome home_;
};

}  // namespace rmfhub_bench
