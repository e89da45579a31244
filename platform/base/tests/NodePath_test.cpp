/*
 * Checks how system paths are mapped under a node root and when a program may change network
 * interfaces. Both answers depend on environment variables, so each table row sets or clears them
 * before the call, and each test clears them at its end.
 */
#include "platform/base/NodePath.h"

#include <gtest/gtest.h>
#include <cstdlib>

using dorv_base::node_path;

TEST(NodePath, ResolvesAbsolutePathsUnderTheNodeRoot) {
  struct Case { const char *root; const char *path; const char *want; };
  // A trailing slash on the root is not doubled, and a relative path stays as it is. Dots are kept
  // in the result but may not climb above the root: "/var/../etc/x" gets back to it and passes,
  // while "/var/../../etc/passwd" goes one step higher and gives an empty path.
  const Case cases[] = {
      {nullptr, "/var/zv/log", "/var/zv/log"},
      {"/", "/etc/Ostrel/mok/adapter.conf", "/etc/Ostrel/mok/adapter.conf"},
      {"/tmp/c1/nodes/n1/", "/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS",
       "/tmp/c1/nodes/n1/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS"},
      {"/tmp/c1/nodes/n1", "relative/file", "relative/file"},
      {"/tmp/c1/nodes/n1", "/var/../etc/x", "/tmp/c1/nodes/n1/var/../etc/x"},
      {"/tmp/c1/nodes/n1", "/var/../../etc/passwd", ""},
      {"/tmp/c1/nodes/n1", "/..", ""},
  };
  for (const Case &c : cases) {
    if (c.root) setenv(dorv_base::NODE_ROOT_ENV, c.root, 1);
    else unsetenv(dorv_base::NODE_ROOT_ENV);
    EXPECT_EQ(node_path(c.path), c.want) << "root " << (c.root ? c.root : "(unset)") << " path " << c.path;
  }
  unsetenv(dorv_base::NODE_ROOT_ENV);
}

// The network a program runs in tells whether it may change interfaces: a real installation
// and a node with a network of its own may, a node on the machine's shared network may not.
TEST(NodePath, InterfacesMayBeChangedOnlyOutsideTheMachinesSharedNetwork) {
  struct Case { const char *root; const char *network; bool may; };
  // An empty root counts as no node. Within a node only "own" permits changes; an unset or unknown
  // value is refused like "shared".
  const Case cases[] = {
      {nullptr, nullptr, true},
      {"", nullptr, true},
      {"/tmp/c1/nodes/n1", "own", true},
      {"/tmp/c1/nodes/n1", "shared", false},
      {"/tmp/c1/nodes/n1", nullptr, false},
      {"/tmp/c1/nodes/n1", "other", false},
  };
  for (const Case &c : cases) {
    if (c.root) setenv(dorv_base::NODE_ROOT_ENV, c.root, 1);
    else unsetenv(dorv_base::NODE_ROOT_ENV);
    if (c.network) setenv(dorv_base::NODE_NETWORK_ENV, c.network, 1);
    else unsetenv(dorv_base::NODE_NETWORK_ENV);
    EXPECT_EQ(dorv_base::may_change_network_interfaces(), c.may)
        << "root " << (c.root ? c.root : "(unset)") << " network " << (c.network ? c.network : "(unset)");
  }
  unsetenv(dorv_base::NODE_ROOT_ENV);
  unsetenv(dorv_base::NODE_NETWORK_ENV);
}
