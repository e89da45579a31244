/*
 * Decodes a node listing, field by field in wire order, and picks a default node from the result.
 */
#include "platform/cli/internal/NodeListing.h"

#include "platform/hubclient/Wire.h"

namespace dorv_cli {

std::vector<ListedNode> decodeNodeListing(const std::string &body) {
  dorv_hub::WireReader r(body);
  std::vector<ListedNode> nodes;
  for (uint32_t count = r.u32(); nodes.size() < count;) {
    ListedNode &n = nodes.emplace_back();
    n.name = r.str();
    n.number = r.u16();
    n.id = r.u64();
    n.up = r.u8() != 0;
    n.inDomain = r.u8() != 0;
    n.side = r.u16();
    n.quorum = r.u8();
    n.delayMs = r.u32();
    n.drop = r.u8() != 0;
  }
  return nodes;
}

std::string defaultNodeOf(const std::vector<ListedNode> &nodes) {
  const ListedNode *chosen = nullptr;
  for (const ListedNode &n : nodes) {
    if (n.inDomain && n.up) return n.name;
    // Fallback while no node is both up and in the domain: the first one in the domain, else the
    // first one listed.
    if (!chosen || (n.inDomain && !chosen->inDomain)) chosen = &n;
  }
  return chosen ? chosen->name : "";
}

}  // namespace dorv_cli
