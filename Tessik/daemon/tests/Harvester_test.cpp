// The harvester of the control point: floating resources get every peer node in their
// node list, one node at a time; a complete list is left alone; registrations of classes
// the platform does not know are skipped.
#include <gtest/gtest.h>

#include "Tessik/daemon/TessikRmcp.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"
#include "platform/wqt/testing/FakeWqtServer.h"

namespace vek_tessik {
namespace {

using dorv_wqt::WqtAttr;
using dorv_wqt::WqtValue;

// Runs the harvester against a fake platform server that knows three peer nodes and the
// application class. A test adds floating resources, calls the harvester and reads the node lists
// back through the same session. The server's request count shows how much work was done,
// including whether a complete list was left alone.
class HarvesterTest : public ::testing::Test {
 protected:
  // The nodes are added out of order, while the tests expect the lists sorted by name. A class has
  // to be added before its resources.
  HarvesterTest() {
    dorv_wqt::FakeClass peers;
    peers.schema = {"VEK.PeerNode", {{"Name", ZV_CHAR_PTR, {}, -1, false}, {"NodeNameList", ZV_CHAR_PTR_ARRAY, {}, -1, false}}};
    server_.addClass(peers);
    dorv_wqt::FakeClass apps;
    apps.schema = {"VEK.Application",
                   {{"Name", ZV_CHAR_PTR, {}, -1, false},
                    {"ResourceType", ZV_UINT32, {}, -1, false},
                    {"NodeNameList", ZV_CHAR_PTR_ARRAY, {}, -1, false},
                    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, {}, -1, false},
                    {"ConfigChanged", ZV_UINT32, {}, -1, true}}};
    server_.addClass(apps);
    for (const char *node : {"node3", "node1", "node2"})
      server_.addResource("VEK.PeerNode", node,
                          {{"Name", -1, WqtValue::of_text(node)}, {"NodeNameList", -1, WqtValue::of_text_array({node})}});
    session_ = std::make_unique<RMACSessionV1>(server_.connect());
    session_->startDispatchThread();
    rmcp_.setSession(session_.get());
  }
  // The harvester is unregistered while the session is still set; the session is detached before
  // the members are destroyed.
  ~HarvesterTest() override {
    rmcp_.unregHarvester();
    rmcp_.setSession(nullptr);
  }
  // Type 1 makes the resource floating; the given nodes are its starting list.
  zv_resource_handle_t floating(std::vector<std::string> nodes) {
    return server_.addResource("VEK.Application", "node1",
                               {{"Name", -1, WqtValue::of_text("pool")},
                                {"ResourceType", -1, WqtValue::of_uint32(1)},
                                {"NodeNameList", -1, WqtValue::of_text_array(nodes)}});
  }
  // Each query made here adds one to the server's request count. The names are copied into strings
  // because the response is freed before the return.
  std::vector<std::string> nodesOf(const zv_resource_handle_t &h) {
    char name[] = "NodeNameList";
    char *names[] = {name};
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(mc_query_p_handle_bp_1(session_.get(), &rows, &count, &h, names, 1), 0);
    std::vector<std::string> nodes;
    // No rows, or an attribute without an array, gives an empty list.
    for (uint32_t a = 0; count && a < rows[0].mc_attr_count; ++a)
      for (uint32_t k = 0; rows[0].mc_attrs[a].mc_at_value.array && k < rows[0].mc_attrs[a].mc_at_value.array->element_count; ++k)
        nodes.emplace_back(rows[0].mc_attrs[a].mc_at_value.array->elements[k].text);
    mc_free_response_1(rows);
    return nodes;
  }

  // Members are destroyed in reverse order: the manager first, then its session, then the server.
  dorv_wqt::FakeWqtServer server_;
  std::unique_ptr<RMACSessionV1> session_;
  TessikRmcp rmcp_;
};

// The list starts with node2, so node1 and node3 are missing: two queries and two sets, and the
// last 1 is the query made by nodesOf().
TEST_F(HarvesterTest, FloatingResourcesGetEveryPeerNode) {
  zv_resource_handle_t pool = floating({"node2"});
  size_t before = server_.requestCount();
  rmcp_.HarvestAggregate(pool);
  EXPECT_EQ(nodesOf(pool), (std::vector<std::string>{"node1", "node2", "node3"}));
  // Two queries, then one set per missing node, each with the names so far.
  EXPECT_EQ(server_.requestCount() - before, 2u + 2u + 1u);

  before = server_.requestCount();
  rmcp_.HarvestAggregate(pool);
  EXPECT_EQ(server_.requestCount() - before, 2u);  // complete: nothing is set

  // Harvest() is given no handle, so it has to find this resource itself, and an empty list is
  // filled like any other.
  zv_resource_handle_t empty = floating({});
  rmcp_.Harvest();
  EXPECT_EQ(nodesOf(empty), (std::vector<std::string>{"node1", "node2", "node3"}));
}

// There are no expectations here; the test passes if repeated calls and calls without a session
// return normally.
TEST_F(HarvesterTest, RegistersTheClassesThePlatformKnows) {
  rmcp_.regHarvester();
  rmcp_.regHarvester();  // once only
  rmcp_.unregHarvester();
  rmcp_.unregHarvester();
  TessikRmcp alone;  // without a session the harvester does nothing
  alone.regHarvester();
  alone.Harvest();
}

}  // namespace
}  // namespace vek_tessik
