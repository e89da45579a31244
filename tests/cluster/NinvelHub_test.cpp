// The test resource manager through dorvd: VEK.Ninveld on every node of a three-node
// cluster serves VEK.Test; fixed and floating resources are defined, changed and
// undefined through any node, the attribute rules reach the client as the class's
// errors, and online, offline and reset of a fixed resource run on its node.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "platform/rmf/RMHubRequester.h"
#include "tests/cluster/TestCluster.h"

namespace {

using namespace dorv_rmf2v;
using namespace vek_ninvel;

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
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }
  std::vector<RMAnswer> send(const std::string &node, const RMRequest &request) {
    return requester_.send(node, request);
  }
  RMAnswer only(const std::string &node, const RMRequest &request) {
    std::vector<RMAnswer> answers = send(node, request);
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer() : std::move(answers.front());
  }

 private:
  cluster_test::TestCluster cluster_;
  RMHubRequester requester_;
};

RMRequest testRequest(RMRequestKind kind) {
  RMRequest r;
  r.kind = kind;
  r.className = TEST_CLASS_NAME;
  return r;
}
void addU32(RMRequest &r, int32_t id, uint32_t value) {
  zv_value_t v{};
  v.u32 = value;
  r.values.add(id, ZV_UINT32, v);
}
RMRequest defineTest(const char *name) {
  RMRequest r = testRequest(RMRequestKind::DefineResource);
  zv_value_t v{};
  v.text = const_cast<char *>(name);
  r.values.add(TA_NAME, ZV_CHAR_PTR, v);
  return r;
}
RMRequest onHandle(RMRequestKind kind, const zv_resource_handle_t &h) {
  RMRequest r = testRequest(kind);
  r.handles = {h};
  return r;
}

TEST(NinvelHub, ServesTestResourcesOnEveryNode) {
  NinvelCluster c;
  RMAnswer floating = c.only("node2", [] {
    RMRequest r = defineTest("floating");
    addU32(r, TA_RESOURCE_TYPE, 1);
    return r;
  }());
  ASSERT_EQ(floating.errorId(), 0) << cu_get_errmsg_1(floating.error.get());

  RMAnswer concurrent = c.only("node3", [] {
    RMRequest r = defineTest("concurrent");
    addU32(r, TA_RESOURCE_TYPE, 2);
    return r;
  }());
  EXPECT_EQ(concurrent.errorId(), ERR_ATTRIBUTE_RULE);
  EXPECT_EQ(std::string(cu_get_errmsg_1(concurrent.error.get())).substr(0, 8), "3187-007");

  RMRequest force = onHandle(RMRequestKind::SetAttributeValues, floating.handle);
  addU32(force, TA_FORCE_OPSTATE, 1);
  EXPECT_EQ(c.only("node3", force).errorId(), 0);
  RMRequest bad = onHandle(RMRequestKind::SetAttributeValues, floating.handle);
  addU32(bad, TA_TIME_TO_STOP, 601);
  EXPECT_EQ(c.only("node1", bad).errorId(), ERR_ATTRIBUTE_RULE);

  RMRequest quorum = onHandle(RMRequestKind::InvokeAction, floating.handle);
  quorum.actionId = TACT_SET_OP_QUORUM_STATE;
  EXPECT_EQ(c.only("node3", quorum).errorId(), ERR_ACTION_INPUT);

  // Online, offline and reset of a resource whose times are 0 answer at once.
  for (RMRequestKind kind : {RMRequestKind::Online, RMRequestKind::Offline, RMRequestKind::Reset})
    EXPECT_EQ(c.only("node1", onHandle(kind, floating.handle)).errorId(), 0);

  EXPECT_EQ(c.send("node2", testRequest(RMRequestKind::EnumerateResources)).size(), 1u);
  EXPECT_EQ(c.only("node1", onHandle(RMRequestKind::UndefineResources, floating.handle)).errorId(), 0);
  for (const RMAnswer &a : c.send("node2", testRequest(RMRequestKind::EnumerateResources)))
    EXPECT_NE(a.errorId(), 0) << "a resource is left";
}

}  // namespace
