/*
 * Starts a three-node cluster with the test resource manager on each node and lets a test send
 * framework requests to a node it names. The constructor waits for each manager's "serves" line in
 * dorvd's log, so requests sent afterwards find the class served. Requests go over the cluster's
 * own hub connection, while nodeIdOf asks through a session the caller opens on socketPath(). The
 * ids it returns are what addNodeIds puts into a definition.
 */
#pragma once
// A three-node cluster with VEK.Ninveld on every node, the framework's requests of its
// class VEK.Test through dorvd, and the node ids the platform's node class lists.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Ninvel/TestClassDef.h"
#include "Ninvel/testing/TestRequests.h"
#include "platform/rmf/RMHubRequester.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "tests/cluster/TestCluster.h"

namespace ninvel_test {

using dorv_rmf2v::RMAnswer;
using dorv_rmf2v::RMHubRequester;
using dorv_rmf2v::RMRequest;
using dorv_rmf2v::RMRequestKind;
using vek_ninvel::TEST_CLASS_NAME;

class NinvelCluster {
 public:
  NinvelCluster() : cluster_(3, std::string("* ninvel ") + NINVELD_PROGRAM + "\n"), requester_(cluster_.hub()) {
    for (int n = 1; n <= 3; ++n) {
      std::string line = "resource manager node" + std::to_string(n) + "/ninvel serves VEK.Test\n";
      EXPECT_TRUE(cluster_.waitUntil([&] { return logged(line) >= 1; })) << n;
    }
  }
  size_t logged(const std::string &text) {
    std::ifstream in(cluster_.home() + "/dorvd.log");
    std::stringstream all;
    all << in.rdbuf();
    std::string log = all.str();
    size_t count = 0;
    // The search resumes behind each match, so matches do not overlap.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }
  std::vector<RMAnswer> send(const std::string &node, const RMRequest &request) {
    return requester_.send(node, request);
  }
  const std::string &socketPath() const { return socket_; }
  // For requests with exactly one answer. Another count fails the test without stopping it, and an
  // empty result gives a default RMAnswer, so callers can still read from it.
  RMAnswer only(const std::string &node, const RMRequest &request) {
    std::vector<RMAnswer> answers = send(node, request);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer() : std::move(answers.front());
  }

 private:
  // Must stay the first member: requester_ and socket_ are initialised from it, and it is
  // destroyed after them.
  cluster_test::TestCluster cluster_;
  RMHubRequester requester_;
  std::string socket_ = cluster_.socketPath();
};

inline void addNodeIds(RMRequest &r, const std::vector<uint64_t> &nodes) {
  r.values.addU64Array(vek_ninvel::TA_NODE_IDS, nodes);
}

// The node id of a node, as the platform's node class lists it (0 when not found).
inline uint64_t nodeIdOf(RMACSessionV1 &session, const std::string &node) {
  mc_query_rsp_t *queried = nullptr;
  uint32_t count = 0;
  char *nodeIds = const_cast<char *>("NodeIDs");
  const std::string select = "Name == \"" + node + "\"";
  uint64_t id = 0;
  // The id is read only from a single row with a single attribute; otherwise it stays 0.
  if (mc_query_p_select_bp_1(&session, &queried, &count, "VEK.PeerNode", select.c_str(), &nodeIds, 1) == 0 &&
      count == 1 && queried[0].mc_attr_count == 1)
    id = queried[0].mc_attrs[0].mc_at_value.array->elements[0].u64;
  mc_free_response_1(queried);
  return id;
}

}  // namespace ninvel_test
