#pragma once
// For test programs: a network namespace of the test's own, so that what a test does to
// links and addresses never reaches the machine's. As root the process enters a new network
// namespace; otherwise a new user namespace that maps the caller to root inside, with a new
// network namespace. Enter it before any thread starts (a user namespace needs a process of
// one thread): `const auto kNetwork = dorv_net_test::enterPrivateNetwork();` at file scope,
// then `if (!kNetwork.entered) GTEST_SKIP() << kNetwork.why;` in each test. A test never runs
// in the machine's namespace instead.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/hubnet/ClusterNetworks.h"
#include "platform/hubnet/NetNamespace.h"

namespace dorv_net_test {

struct PrivateNetwork {
  bool entered = false;
  std::string why;  // when not entered
};

inline PrivateNetwork enterPrivateNetwork() {
  const uint64_t before = dorv_net::currentNetNamespaceInode();
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return {false, std::string("unshare: ") + std::strerror(errno)};
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return {false, std::string("unshare of a user and a network namespace: ") + std::strerror(errno)};
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  const uint64_t after = dorv_net::currentNetNamespaceInode();
  if (after == 0 || after == before) return {false, "the process is still in the machine's network namespace"};
  return {true, ""};
}

// Why node networks cannot be made here (a namespace with a bridge and one node on it), or
// none when they can. Needs no private namespace: it acts only in namespaces it makes.
inline std::optional<std::string> nodeNetworksUnavailable() {
  try {
    dorv_net::ClusterNetworks networks({dorv_net::parseIpv4Block("198.18.0.0/15")});
    networks.startNode(1);
    return std::nullopt;
  } catch (const std::exception &e) {
    return std::string("node networks cannot be made here: ") + e.what();
  }
}

}  // namespace dorv_net_test
