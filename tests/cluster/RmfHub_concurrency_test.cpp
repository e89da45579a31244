// Concurrent requests through dorvd to the test resource managers of three nodes: clients
// on one shared connection and on connections of their own define at once (defines on
// node2 and node3 are redirected to node1) and read while others define; every define
// gets its own handle and every row is on the master.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/cluster/RmfCluster.h"

namespace rmf_cluster_test {
namespace {

TEST(RmfHubConcurrency, ConcurrentDefinesAndReadsOnThreeNodes) {
  RmfCluster c;
  constexpr int kThreads = 8;
  constexpr int kDefines = 20;
  std::vector<std::vector<zv_resource_handle_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<dorv_hub::HubClient> own;
      if (t % 2) own = dorv_hub::HubClient::connectAsClient(c.cluster().socketPath(), "node2", "client" + std::to_string(t));
      RMHubRequester requester(own ? *own : c.cluster().hub());
      std::string node = "node" + std::to_string(t % 3 + 1);
      for (int i = 0; i < kDefines; ++i) {
        std::string name = "r" + std::to_string(t) + "_" + std::to_string(i);
        std::vector<RMAnswer> defined = requester.send(node, rmf_test::defineRequest(name.c_str()));
        ASSERT_EQ(defined.size(), 1u);
        ASSERT_EQ(defined[0].errorId(), 0) << cu_get_errmsg_1(defined[0].error.get());
        handles[t].push_back(defined[0].handle);
        RMRequest get = rmf_test::resourceRequest(RMRequestKind::GetAttributeValues, defined[0].handle);
        get.ids = {rmf_test::kName};
        std::vector<RMAnswer> read = requester.send("node1", get);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].values[0].value.text, name);
      }
    });
  }
  for (std::thread &t : threads) t.join();

  std::set<std::vector<uint32_t>> distinct;
  for (const auto &list : handles)
    for (const zv_resource_handle_t &h : list) distinct.insert({h.id[0], h.id[1], h.id[2], h.id[3]});
  EXPECT_EQ(distinct.size(), size_t{kThreads * kDefines});
  EXPECT_EQ(c.enumerate("node1").size(), size_t{kThreads * kDefines});
}

}  // namespace
}  // namespace rmf_cluster_test
