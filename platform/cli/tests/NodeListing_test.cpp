// The node dorvctl goes through when no --node is given, and the listing it is chosen from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cli/internal/NodeListing.h"
#include "platform/hubclient/Wire.h"

namespace {

using dorv_cli::ListedNode;

ListedNode node(const std::string &name, bool up, bool inDomain = true) {
  ListedNode n;
  n.name = name;
  n.up = up;
  n.inDomain = inDomain;
  return n;
}

TEST(NodeListing, TheDefaultNodeIsTheFirstOfTheDomainThatIsUp) {
  struct Row {
    const char *what;
    std::vector<ListedNode> nodes;
    std::string chosen;
  };
  const std::vector<Row> rows = {
      {"all up", {node("node1", true), node("node2", true)}, "node1"},
      {"the first down", {node("node1", false), node("node2", false), node("node3", true)}, "node3"},
      {"an outside node up first", {node("lone", true, false), node("node1", false), node("node2", true)}, "node2"},
      {"none up", {node("lone", true, false), node("node1", false), node("node2", false)}, "node1"},
      {"no domain", {node("lone", false, false), node("solo", true, false)}, "lone"},
      {"no nodes", {}, ""},
  };
  for (const Row &row : rows) EXPECT_EQ(dorv_cli::defaultNodeOf(row.nodes), row.chosen) << row.what;
}

TEST(NodeListing, DecodesEveryFieldOfTheListing) {
  dorv_hub::WireWriter w;
  w.u32(2);
  w.str("node1").u16(1).u64(0x1234).u8(0).u8(1).u16(0).u8(2).u32(0).u8(0);
  w.str("lone").u16(9).u64(0x99).u8(1).u8(0).u16(2).u8(0).u32(250).u8(1);
  const std::vector<ListedNode> nodes = dorv_cli::decodeNodeListing(w.take());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "node1");
  EXPECT_EQ(nodes[0].id, 0x1234u);
  EXPECT_FALSE(nodes[0].up);
  EXPECT_TRUE(nodes[0].inDomain);
  EXPECT_EQ(nodes[0].quorum, 2u);
  EXPECT_EQ(nodes[1].number, 9u);
  EXPECT_TRUE(nodes[1].up);
  EXPECT_EQ(nodes[1].side, 2u);
  EXPECT_EQ(nodes[1].delayMs, 250u);
  EXPECT_TRUE(nodes[1].drop);
  EXPECT_EQ(dorv_cli::defaultNodeOf(nodes), "node1");
}

}  // namespace
