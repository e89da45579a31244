#pragma once
// Every absolute path of the system is resolved under the node's root directory, so that
// one machine can host the file systems of many simulated nodes. On a real installation
// the root is "/" and paths are used as they are.
#include <string>
#include <string_view>

namespace dorv_base {

// Name of the environment variable that carries the node's root directory.
inline constexpr const char *NODE_ROOT_ENV = "DORV_NODE_ROOT";

// Name of the environment variable that tells a program of a simulated node whose network it
// runs in: NODE_NETWORK_OWN (a network namespace of the node's own) or NODE_NETWORK_SHARED
// (the machine's, which no program of the node may change).
inline constexpr const char *NODE_NETWORK_ENV = "DORV_NODE_NETWORK";
inline constexpr const char *NODE_NETWORK_OWN = "own";
inline constexpr const char *NODE_NETWORK_SHARED = "shared";

// The node's root directory from the environment, without a trailing '/'; "" for "/".
std::string node_root();

// Resolves an absolute system path under the node's root. A relative path is returned
// unchanged. Paths that climb out of the root with ".." components are refused with an
// empty result, so outside text can never name a file beyond the node.
std::string node_path(std::string_view path);

// Whether the program may change network interfaces (set or remove addresses and links): on
// a real installation (no node root set) and on a simulated node with a network of its own;
// never on a simulated node that shares the machine's network.
bool may_change_network_interfaces();

}  // namespace dorv_base
