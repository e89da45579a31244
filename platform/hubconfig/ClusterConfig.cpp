/*
 * Reads a cluster's text settings into a ClusterConfig, writes them back in the same form, and
 * makes new configurations with random node ids. The parser checks each node against the networks
 * read before it and each network against the nodes read before it, so a listed pair is checked
 * whichever comes first. The network and node checks return a reason instead of throwing, which
 * lets the parser report it through the line and other callers throw ConfigError.
 */
#include "platform/hubconfig/ClusterConfig.h"

#include <cinttypes>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <random>
#include <set>
#include <sstream>

#include "platform/hubconfig/internal/ConfigLines.h"

namespace dorv_hub {

// The result points into this config's own nodes, so it must not outlive them; null when no node
// has the name.
const NodeConfig *ClusterConfig::findNode(const std::string &name) const {
  for (const NodeConfig &n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}

// Allows 1 to 64 ASCII letters, digits, dots, underscores and hyphens. With no blanks or slashes,
// a name stays one field of a config line and one component of a path; "." and ".." are refused
// because they mean directories.
bool isSafeName(const std::string &name) {
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {

bool isVersion(const std::string &v) {
  unsigned a, b, c, d;
  char end;
  return std::sscanf(v.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 4 && a < 256 &&
         b < 256 && c < 256 && d < 256;
}

}  // namespace

// Returns why the block cannot join the networks already accepted, or nothing if it can. A
// network's position in `before` is its number in the message, so the first one is net0.
std::optional<std::string> networkConflict(const dorv_net::Ipv4Block &block,
                                           const std::vector<dorv_net::Ipv4Block> &before) {
  if (before.size() >= MAX_NETWORKS) return "more than " + std::to_string(MAX_NETWORKS) + " networks";
  static const dorv_net::Ipv4Block loopback = dorv_net::parseIpv4Block("127.0.0.0/8");
  if (block.overlaps(loopback)) return block.text() + " overlaps the loopback block " + loopback.text();
  for (size_t k = 0; k < before.size(); ++k)
    if (block.overlaps(before[k]))
      return block.text() + " overlaps net" + std::to_string(k) + " " + before[k].text();
  return std::nullopt;
}

// Returns the reason when the node's number yields no host address in the block, and nothing when
// it fits.
std::optional<std::string> nodeMisfit(const NodeConfig &node, const dorv_net::Ipv4Block &block) {
  if (block.host(node.number)) return std::nullopt;
  return "node " + node.name + " (number " + std::to_string(node.number) + ") has no address in " + block.text() +
         " (the address would be outside the block or its broadcast address)";
}

// Items are added in list order, each checked against those before it, so an overlap is reported
// at the later one. An empty list gives no items and is refused at the end.
std::vector<dorv_net::Ipv4Block> parseNetworkList(const std::string &list) {
  std::vector<dorv_net::Ipv4Block> networks;
  std::stringstream items(list);
  for (std::string item; std::getline(items, item, ',');) {
    dorv_net::Ipv4Block block;
    try {
      block = dorv_net::parseIpv4Block(item);
    } catch (const std::invalid_argument &e) {
      // Rethrown so that a bad address reaches the caller as the same type as the other errors
      // here.
      throw ConfigError(e.what());
    }
    if (auto conflict = networkConflict(block, networks)) throw ConfigError(*conflict);
    networks.push_back(block);
  }
  if (networks.empty()) throw ConfigError("no network in '" + list + "'");
  return networks;
}

// For nodes and networks brought together outside the parser; makeClusterConfig, for one, does not
// check addresses. Throws at the first node that does not fit.
void checkNodeAddresses(const ClusterConfig &config) {
  for (const dorv_net::Ipv4Block &block : config.networks)
    for (const NodeConfig &n : config.nodes)
      if (auto misfit = nodeMisfit(n, block)) throw ConfigError(*misfit);
}

// Settings may come in any order. A repeated single setting overwrites the earlier one, while node
// and network lines add up and must not conflict.
ClusterConfig parseClusterConfig(std::istream &in) {
  ClusterConfig config;
  std::set<uint16_t> numbers;
  std::set<uint64_t> ids;
  // Each line needs at least one field, as f[0] is read without a check. The steps after a failed
  // check count on line.fail not returning.
  forEachConfigLine(in, [&](const ConfigLine &line) {
    const std::vector<std::string> &f = line.fields;
    // The count includes the keyword: expect(5) for a node means four values, and the message says
    // 4.
    auto expect = [&](size_t n) {
      if (f.size() != n) line.fail("'" + f[0] + "' takes " + std::to_string(n - 1) + " value(s)");
    };
    if (f[0] == "cluster") {
      expect(2);
      if (!isSafeName(f[1])) line.fail("bad cluster name '" + f[1] + "'");
      config.clusterName = f[1];
    } else if (f[0] == "platform_version") {
      expect(2);
      if (!isVersion(f[1])) line.fail("bad version '" + f[1] + "'");
      config.platformVersion = f[1];
    } else if (f[0] == "restart_backoff_ms") {
      expect(2);
      config.restartBackoffMs = line.number(f[1], 1, 3600000);
    } else if (f[0] == "restart_backoff_max_ms") {
      expect(2);
      config.restartBackoffMaxMs = line.number(f[1], 1, 3600000);
    } else if (f[0] == "restart_cap_per_minute") {
      // Unlike the delays, which start at 1, this setting accepts 0.
      expect(2);
      config.restartCapPerMinute = line.number(f[1], 0, 1000000);
    } else if (f[0] == "stop_grace_ms") {
      expect(2);
      config.stopGraceMs = line.number(f[1], 1, 3600000);
    } else if (f[0] == "wqt_timeout_ms") {
      expect(2);
      config.wqtTimeoutMs = line.number(f[1], 1, 3600000);
    } else if (f[0] == "hello_timeout_ms") {
      expect(2);
      config.helloTimeoutMs = line.number(f[1], 1, 3600000);
    } else if (f[0] == "node") {
      expect(5);
      NodeConfig node;
      if (!isSafeName(f[1])) line.fail("bad node name '" + f[1] + "'");
      if (config.findNode(f[1])) line.fail("node '" + f[1] + "' defined twice");
      node.name = f[1];
      // The range keeps the cast to 16 bits lossless and excludes number 0.
      node.number = static_cast<uint16_t>(line.number(f[2], 1, 65535));
      if (!numbers.insert(node.number).second) line.fail("node number " + f[2] + " used twice");
      // Exactly 16 hex digits fill 64 bits, so the conversion below can neither overflow nor meet
      // a foreign character.
      if (f[3].size() != 16 || f[3].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        line.fail("node id must be 16 hex digits");
      node.id = std::stoull(f[3], nullptr, 16);
      // Compared as a number, so two ids that differ only in letter case count as the same.
      if (!ids.insert(node.id).second) line.fail("node id " + f[3] + " used twice");
      if (f[4] != "domain" && f[4] != "outside") line.fail("node placement must be domain or outside");
      node.inDomain = f[4] == "domain";
      // Covers only the networks listed above this node; later ones check it when their own line
      // is read.
      for (const dorv_net::Ipv4Block &block : config.networks)
        if (auto misfit = nodeMisfit(node, block)) line.fail(*misfit);
      config.nodes.push_back(node);
    } else if (f[0] == "node_networks") {
      expect(2);
      if (f[1] != "on" && f[1] != "off") line.fail("node_networks must be on or off");
      config.nodeNetworks = f[1] == "on";
    } else if (f[0] == "network") {
      expect(2);
      dorv_net::Ipv4Block block;
      try {
        block = dorv_net::parseIpv4Block(f[1]);
      } catch (const std::invalid_argument &e) {
        line.fail(e.what());
      }
      if (auto conflict = networkConflict(block, config.networks)) line.fail(*conflict);
      // The other half of the check: nodes listed above this network must fit it too.
      for (const NodeConfig &n : config.nodes)
        if (auto misfit = nodeMisfit(n, block)) line.fail(*misfit);
      config.networks.push_back(block);
    } else {
      line.fail("unknown setting '" + f[0] + "'");
    }
  });
  // Waits until all lines are read, because the two settings may come in either order. A first
  // delay of 5000 with a maximum of 1000 raises the maximum to 5000.
  if (config.restartBackoffMaxMs < config.restartBackoffMs)
    config.restartBackoffMaxMs = config.restartBackoffMs;
  // Also decided last, since a network line may follow node_networks; the default is used only
  // when none was listed.
  if (config.nodeNetworks && config.networks.empty()) config.networks.push_back(dorv_net::parseIpv4Block(DEFAULT_NETWORK));
  return config;
}

// Uses the keywords and field order that parseClusterConfig expects, so a change to either
// function must be matched in the other.
void writeClusterConfig(std::ostream &out, const ClusterConfig &config) {
  out << "# Simulated cluster served by dorvd.\n"
      << "cluster " << config.clusterName << "\n"
      << "platform_version " << config.platformVersion << "\n"
      << "restart_backoff_ms " << config.restartBackoffMs << "\n"
      << "restart_backoff_max_ms " << config.restartBackoffMaxMs << "\n"
      << "restart_cap_per_minute " << config.restartCapPerMinute << "\n"
      << "stop_grace_ms " << config.stopGraceMs << "\n"
      << "wqt_timeout_ms " << config.wqtTimeoutMs << "\n"
      << "hello_timeout_ms " << config.helloTimeoutMs << "\n"
      << "node_networks " << (config.nodeNetworks ? "on" : "off") << "\n";
  // Written in stored order, which keeps each network's number when the text is read again.
  for (const dorv_net::Ipv4Block &block : config.networks) out << "network " << block.text() << "\n";
  for (const NodeConfig &n : config.nodes) {
    char id[17];
    // Padded with zeros because the parser insists on 16 digits: 0xab becomes 00000000000000ab.
    // The buffer has one more byte for the closing zero.
    std::snprintf(id, sizeof id, "%016" PRIx64, n.id);
    out << "node " << n.name << " " << n.number << " " << id << " "
        << (n.inDomain ? "domain" : "outside") << "\n";
  }
}

// Names the domain nodes node1, node2 and so on, then adds the outside node unless its name is
// empty. With 3 domain nodes, the outside node gets number 4.
ClusterConfig makeClusterConfig(const std::string &clusterName, unsigned domainNodes,
                                const std::string &outsideNode) {
  ClusterConfig config;
  config.clusterName = clusterName;
  std::random_device seed;
  // Two draws are joined, one shifted into the upper half, to fill the 64-bit seed.
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  std::set<uint64_t> ids;
  auto add = [&](const std::string &name, bool inDomain) {
    NodeConfig node;
    node.name = name;
    // Taken before the node is added, so numbering starts at 1.
    node.number = static_cast<uint16_t>(config.nodes.size() + 1);
    // Draws again on zero or on an id already given out, which keeps ids nonzero and unique within
    // the cluster.
    do node.id = random(); while (node.id == 0 || !ids.insert(node.id).second);
    node.inDomain = inDomain;
    config.nodes.push_back(node);
  };
  for (unsigned i = 1; i <= domainNodes; ++i) add("node" + std::to_string(i), true);
  if (!outsideNode.empty()) add(outsideNode, false);
  return config;
}

}  // namespace dorv_hub
