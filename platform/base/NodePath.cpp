/*
 * Maps absolute system paths to the node root named in the environment, which is read again on
 * each call, and decides from environment variables whether network changes are allowed.
 */
#include "platform/base/NodePath.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace dorv_base {

std::string node_root() {
  const char *root = std::getenv(NODE_ROOT_ENV);
  std::string r = root ? root : "";
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

namespace {
// True where the components of an absolute path, read in order, never go above "/".
bool stays_inside(std::string_view path) {
  // Depth below "/": "/a/../b" passes, while "/../a" drops to -1 and is refused, even though its
  // next part would climb back.
  int depth = 0;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j;
  }
  return true;
}
}  // namespace

std::string node_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  if (!stays_inside(path)) return {};
  return node_root() + std::string(path);
}

bool may_change_network_interfaces() {
  // When the network variable is set it decides alone, and the node root is not consulted.
  if (const char *network = std::getenv(NODE_NETWORK_ENV)) return std::strcmp(network, NODE_NETWORK_OWN) == 0;
  const char *root = std::getenv(NODE_ROOT_ENV);
  return !root || !*root;
}

}  // namespace dorv_base
