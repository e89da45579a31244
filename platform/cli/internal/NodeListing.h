#pragma once
// The nodes as dorvd lists them (CONTROL_LIST_NODES), and the node dorvctl acts as a client of
// when no --node is given.
#include <cstdint>
#include <string>
#include <vector>

namespace dorv_cli {

struct ListedNode {
  std::string name;
  uint16_t number = 0;
  uint64_t id = 0;
  bool up = false, inDomain = false;
  uint16_t side = 0;
  uint8_t quorum = 0;
  uint32_t delayMs = 0;
  bool drop = false;
};

// Decodes the body of dorvd's node listing.
std::vector<ListedNode> decodeNodeListing(const std::string &body);

// The default node: the first node of the domain that is up (its requests are served), else the
// first node of the domain, else the first node; empty when there is none.
std::string defaultNodeOf(const std::vector<ListedNode> &nodes);

}  // namespace dorv_cli
