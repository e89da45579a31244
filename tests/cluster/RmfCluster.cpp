/*
 * Starts a cluster with the test resource manager on its nodes, then turns framework calls into
 * requests sent through dorvd and checks their answers with gtest expectations. Progress is judged
 * by counting lines in dorvd's log, which is read anew on each look.
 */
#include "tests/cluster/RmfCluster.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

namespace rmf_cluster_test {

RmfCluster::RmfCluster(unsigned nodes, std::vector<std::string> createOptions)
    : cluster_(nodes, std::string("* rm ") + RMF_TEST_MANAGER_PROGRAM + " --master node1\n", std::move(createOptions)),
      requester_(cluster_.hub()) {
  for (unsigned n = 1; n <= nodes; ++n) EXPECT_TRUE(waitServed("node" + std::to_string(n))) << n;
}

size_t RmfCluster::logged(const std::string &text) {
  std::ifstream in(cluster_.home() + "/dorvd.log");
  std::stringstream all;
  all << in.rdbuf();
  std::string log = all.str();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

// The count is cumulative, so after one kill a caller waits for 2: the first announcement still
// counts. The newline in the text keeps a longer class list from matching.
bool RmfCluster::waitServed(const std::string &node, size_t times) {
  std::string line = "resource manager " + node + "/rm serves Rmf.Sample\n";
  return cluster_.waitUntil([&] { return logged(line) >= times; });
}

void RmfCluster::killManager(const std::string &node) {
  int32_t pid = cluster_.daemon(node, "rm").pid;
  // A pid of 0 would make kill signal the test's own process group, and -1 nearly every process it
  // may signal.
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
}

RMAnswer only(std::vector<RMAnswer> answers) {
  EXPECT_EQ(answers.size(), 1u);
  if (answers.empty()) return RMAnswer();
  return std::move(answers.front());
}

zv_resource_handle_t RmfCluster::define(const std::string &node, const char *name, int32_t size) {
  RMAnswer a = only(send(node, rmf_test::defineRequest(name, size)));
  EXPECT_EQ(a.errorId(), 0) << cu_get_errmsg_1(a.error.get());
  return a.handle;
}

std::vector<zv_resource_handle_t> RmfCluster::enumerate(const std::string &node, const std::string &select) {
  RMRequest r = rmf_test::request(RMRequestKind::EnumerateResources);
  r.select = select;
  // An empty select goes out as no select at all, which lists every row.
  r.hasSelect = !select.empty();
  std::vector<zv_resource_handle_t> handles;
  for (const RMAnswer &a : send(node, r)) {
    EXPECT_EQ(a.errorId(), 0) << cu_get_errmsg_1(a.error.get());
    handles.push_back(a.handle);
  }
  return handles;
}

RMAnswer RmfCluster::classAction(const std::string &node, int32_t action, zv_structured_data_t *input) {
  RMRequest r = rmf_test::request(RMRequestKind::InvokeClassAction);
  r.actionId = action;
  // The request takes ownership of the input, so callers pass a released pointer and must not free
  // it.
  r.input.reset(input);
  return only(send(node, r));
}

}  // namespace rmf_cluster_test
