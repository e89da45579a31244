#pragma once
// Environment that dorvd gives every process it starts on a node. The node root travels in
// dorv_base::NODE_ROOT_ENV (platform/base/NodePath.h).
namespace dorv_hub {

inline constexpr const char *HUB_SOCKET_ENV = "DORV_HUB_SOCKET";
inline constexpr const char *NODE_NAME_ENV = "DORV_NODE_NAME";
inline constexpr const char *NODE_NUMBER_ENV = "DORV_NODE_NUMBER";
inline constexpr const char *NODE_ID_ENV = "DORV_NODE_ID";        // 16 hex digits
inline constexpr const char *CLUSTER_NAME_ENV = "DORV_CLUSTER_NAME";
// The ids of the peer domain's nodes, 16 hex digits each, separated by commas (only on a
// node of the domain).
inline constexpr const char *DOMAIN_NODES_ENV = "DORV_DOMAIN_NODES";
inline constexpr const char *PROGRAM_ENV = "DORV_PROGRAM";         // the daemon's name
inline constexpr const char *HUB_TOKEN_ENV = "DORV_HUB_TOKEN";     // per process, secret
inline constexpr const char *HOME_ENV = "DORV_HOME";               // cluster home (dorvctl)
// A pipe to which dorvd writes "ready\n" once it serves its socket (set by its starter).
inline constexpr const char *READY_FD_ENV = "DORV_READY_FD";

// File names inside a cluster home.
inline constexpr const char *SOCKET_FILE = "dorvd.sock";
inline constexpr const char *CLUSTER_FILE = "cluster.conf";
inline constexpr const char *DAEMONS_FILE = "daemons.conf";
inline constexpr const char *LOG_FILE = "dorvd.log";
inline constexpr const char *HOSTS_FILE = "hosts";  // node names and addresses (ClusterHosts.h)
inline constexpr const char *NODES_DIR = "nodes";

}  // namespace dorv_hub
