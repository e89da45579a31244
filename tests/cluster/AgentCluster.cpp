/*
 * Brings up a simulated cluster with two resource managers on every node and turns dorvctl's JSON
 * listings into maps. The constructor passes the daemon lines to the cluster, learns the node
 * names and ids from a listing, and then blocks until every manager answers for its class,
 * throwing if that takes too long. The node list must be filled before that wait, which goes
 * through it.
 */
#include "tests/cluster/AgentCluster.h"

#include <chrono>

#include "platform/rmf/RMHubRequester.h"

namespace cluster_test {

// Scans for quotes and braces instead of parsing fully, so objects must be flat and a value must
// follow its colon directly. {"id":"0a","n":3} gives id=0a and n=3.
std::vector<std::map<std::string, std::string>> parseListing(const std::string &json) {
  std::vector<std::map<std::string, std::string>> objects;
  size_t at = 0;
  auto text = [&]() {  // at the opening quote
    std::string out;
    for (++at; at < json.size() && json[at] != '"'; ++at) {
      // The backslash is dropped and the next character kept as it is, so an escaped quote does
      // not end the text.
      if (json[at] == '\\' && at + 1 < json.size()) ++at;
      out += json[at];
    }
    ++at;
    return out;
  };
  while (at < json.size()) {
    if (json[at] == '{') objects.emplace_back();
    // Text before the first brace belongs to no object and is skipped.
    if (json[at] != '"' || objects.empty()) {
      ++at;
      continue;
    }
    const std::string key = text();
    at = json.find(':', at) + 1;
    if (json[at] == '"') {
      objects.back()[key] = text();
    } else {
      const size_t end = json.find_first_of(",}", at);
      objects.back()[key] = json.substr(at, end - at);
      // Stays on the delimiter, which the main loop steps over; without one, npos ends the loop.
      at = end;
    }
  }
  return objects;
}

namespace {
std::string daemons() {
  return std::string("* VEK.Ninveld ") + NINVELD_PROGRAM + "\n* VEK.Tessikd " + TESSIKD_PROGRAM + "\n";
}
}  // namespace

AgentCluster::AgentCluster(unsigned nodes, std::vector<std::string> createOptions, const std::string &moreDaemons)
    : cluster_(nodes, daemons() + moreDaemons, std::move(createOptions)) {
  for (const auto &node : parseListing(cluster_.ctl({"nodes", "--json"}).out)) {
    nodes_.push_back(node.at("name"));
    ids_[node.at("name")] = "0x" + node.at("id");
  }
  if (!waitServed()) throw std::runtime_error("the resource managers did not serve their classes");
}

bool AgentCluster::waitServed() {
  dorv_rmf2v::RMHubRequester requester(cluster_.hub(), std::chrono::seconds(10));
  auto serves = [&](const std::string &node, const char *className) {
    dorv_rmf2v::RMRequest refresh;
    refresh.kind = dorv_rmf2v::RMRequestKind::RefreshConfig;
    refresh.className = className;
    const std::vector<dorv_rmf2v::RMAnswer> answers = requester.send(node, refresh);
    // No answer counts as not serving, just like an error.
    return !answers.empty() && answers.front().errorId() == 0;
  };
  return cluster_.waitUntil(
      [&] {
        for (const std::string &node : nodes_)
          for (const char *className : {TEST_CLASS, APPLICATION_CLASS})
            if (!serves(node, className)) return false;
        return true;
      },
      std::chrono::seconds(30));
}

std::map<std::string, std::map<std::string, std::string>> AgentCluster::listed(const std::string &className,
                                                                                const std::string &node,
                                                                                const std::string &attrs) const {
  std::map<std::string, std::map<std::string, std::string>> byHandle;
  const CommandResult r = cluster_.ctl({"resources", className, "--json", "--attrs", attrs, "--node", node});
  if (r.status != 0) return byHandle;
  for (auto &object : parseListing(r.out)) byHandle[object["handle"]] = object;
  return byHandle;
}

}  // namespace cluster_test
