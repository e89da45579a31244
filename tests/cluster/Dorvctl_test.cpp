// dorvctl's contract: help on every verb, one-line reasons with a non-zero exit on
// failure, listings in text and JSON, and the fault verbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// Runs the program directly, without a TestCluster, so a caller that means a certain cluster
// passes --home itself. The arguments are taken by value because the program's path is put in
// front of them.
CommandResult dorvctl(std::vector<std::string> args) {
  args.insert(args.begin(), DORVCTL_PROGRAM);
  return runProgram(args);
}

// True for exactly one newline in a text that is not empty: "a\n" passes, "a" and "a\nb\n" do not.
bool oneLine(const std::string &s) { return !s.empty() && std::count(s.begin(), s.end(), '\n') == 1; }

TEST(Dorvctl, EveryVerbHasHelp) {
  CommandResult all = dorvctl({"--help"});
  ASSERT_EQ(all.status, 0);
  for (const char *verb : {"create", "start", "stop", "info", "nodes", "daemons", "stop-node", "kill-node",
                           "start-node", "partition", "heal", "traffic", "request", "watch", "networks", "link",
                           "exec", "watch-arp", "diagnose"}) {
    // The blanks on both sides keep verbs apart that begin alike: the entry of stop-node cannot
    // stand in for stop, nor start-node for start.
    EXPECT_NE(all.out.find(std::string("  ") + verb + " "), std::string::npos) << verb;
    CommandResult r = dorvctl({verb, "--help"});
    EXPECT_EQ(r.status, 0) << verb;
    // Searching backwards from position 0 can match only at the very start, so the help has to
    // begin with this usage text.
    EXPECT_EQ(r.out.rfind(std::string("usage: dorvctl ") + verb, 0), 0u) << r.out;
  }
}

TEST(Dorvctl, FailuresExitNonZeroWithOneLineReason) {
  TestCluster c(2, "");
  // The entries run in order against one cluster. "heal" expects an undivided domain, so it relies
  // on the one-sided partition before it having been refused.
  const std::vector<std::vector<std::string>> failing = {
      {"frobnicate"},
      {"nodes", "--colour"},
      {"create", "--nodes", "0"},
      {"create", "--nodes", "2"},  // the home already holds a cluster
      {"kill-node", "node7"},
      {"stop-node"},
      {"partition", "node1,node2"},  // one side only
      {"heal"},                      // not partitioned
      {"request", "node1", "nosuch", "status"},
      {"request", "node1", "nosuch", "dance"},
      {"traffic", "node1", "--delay-ms", "soon"},
      {"diagnose", "Cluster"},  // no automation daemon, so no master
  };
  for (const auto &args : failing) {
    CommandResult r = c.ctl(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(oneLine(r.err)) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.rfind("dorvctl: ", 0), 0u) << r.err;
  }
  // The loop checks only the form of a reason; this one is asked again for its wording.
  const CommandResult noMaster = c.ctl({"diagnose", "Cluster"});
  EXPECT_NE(noMaster.err.find("no master automation daemon serves VEK.TOLVAControl"), std::string::npos)
      << noMaster.err;
  CommandResult r = dorvctl({"nodes", "--home", c.home() + "/nowhere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(oneLine(r.err)) << r.err;
}

// Node network options that cannot be: one line naming the value, and no home made.
TEST(Dorvctl, CreateRefusesNetworksThatCannotBeNamingTheValue) {
  // mkdtemp writes the chosen name into the array, so it cannot be a constant. The home below it
  // is never made by the test, and its absence therefore shows that create made nothing.
  char dir[] = "/tmp/dorvctl-networks-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string home = std::string(dir) + "/home";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--networks", "198.18.0.0/15"}, "--networks needs --node-networks"},
      {{"--node-networks", "--networks", "10.0.0.0/33"}, "bad --networks: the prefix of 10.0.0.0/33 is outside 8..30"},
      {{"--node-networks", "--networks", "fe80::/64"}, "bad --networks: 'fe80::/64' is not an IPv4 block"},
      {{"--node-networks", "--networks", "127.0.0.0/8"}, "overlaps the loopback block 127.0.0.0/8"},
      {{"--node-networks", "--networks", "10.0.0.0/8,10.9.0.0/16"}, "10.9.0.0/16 overlaps net0 10.0.0.0/8"},
      {{"--node-networks", "--networks", "192.0.2.0/30"}, "node node3 (number 3) has no address in 192.0.2.0/30"},
  };
  for (const auto &[options, error] : cases) {
    // Three nodes are needed for the last case, whose reason names node3.
    std::vector<std::string> args = {"create", "--home", home, "--nodes", "3"};
    args.insert(args.end(), options.begin(), options.end());
    CommandResult r = dorvctl(args);
    EXPECT_EQ(r.status, 1) << error;
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(home)) << error;
  }
  std::filesystem::remove_all(dir);
}

TEST(Dorvctl, PartitionHealAndTrafficShowInTheNodeListing) {
  TestCluster c(3, "");
  ASSERT_EQ(c.ctl({"partition", "127.0.0.1"}).status, 0);  // node1 by its address
  CommandResult r = c.ctl({"nodes"});
  EXPECT_NE(r.out.find("node1  1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("NO_QUORUM"), std::string::npos) << r.out;
  r = c.ctl({"nodes", "--json"});
  EXPECT_NE(r.out.find("\"name\":\"node3\",\"number\":3"), std::string::npos);
  // The side named in the partition is side 1 and holds one node of three; the other two form side
  // 2 and keep the quorum.
  EXPECT_NE(r.out.find("\"side\":2,\"quorum\":\"HAS_QUORUM\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"side\":1,\"quorum\":\"NO_QUORUM\""), std::string::npos) << r.out;
  // A second partition is refused while the first is in force, so the heal has to come after this
  // check.
  r = c.ctl({"partition", "node2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dorvctl: the domain is already partitioned\n");

  r = c.ctl({"heal"});
  EXPECT_EQ(r.status, 0);
  // Only node1 is named, the node on the side that had lost the quorum.
  EXPECT_EQ(r.out, "healed; groups dissolved and daemons restart on node1\n");

  // The delay and the drop are set on different nodes, so one listing can show both.
  ASSERT_EQ(c.ctl({"traffic", "node2", "--delay-ms", "30"}).status, 0);
  ASSERT_EQ(c.ctl({"traffic", "127.0.0.3", "--drop"}).status, 0);
  r = c.ctl({"nodes"});
  EXPECT_NE(r.out.find("delay 30 ms"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dropped"), std::string::npos) << r.out;
  r = c.ctl({"info", "--json"});
  EXPECT_NE(r.out.find("\"platform_version\":\"2.4.1.4\""), std::string::npos) << r.out;
}

// A create that fails leaves no home behind: a daemons file that is no regular file is
// refused before anything is written, and a dorvd that does not start takes its home with it.
TEST(Dorvctl, AFailedCreateLeavesNothingBehind) {
  char dir[] = "/tmp/dorvctl-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string home = std::string(dir) + "/home";
  CommandResult r = dorvctl({"create", "--home", home, "--daemons", "/dev/zero"});
  EXPECT_EQ(r.status, 1);
  // /dev/zero never reaches an end, so it has to be refused for its type and not by reading it.
  EXPECT_NE(r.err.find("/dev/zero is not a regular file"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home));
  ::setenv("DORV_DORVD", "/bin/false", 1);
  // /bin/false ends at once, so this create fails only when its dorvd does not come up. The
  // variable is removed right after the call, because later tests in this process would otherwise
  // inherit it.
  r = dorvctl({"create", "--home", home});
  ::unsetenv("DORV_DORVD");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(oneLine(r.err)) << r.err;
  EXPECT_FALSE(std::filesystem::exists(home));
  std::filesystem::remove_all(dir);
}

TEST(Dorvctl, StopAndStartKeepTheClusterDefinition) {
  char dir[] = "/tmp/dorvctl-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string home = std::string(dir) + "/home";
  CommandResult r = dorvctl({"create", "--home", home, "--nodes", "2", "--name", "alpha"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "cluster alpha started in " + home + " with 2 node(s)\n");
  // Taken while the first dorvd serves, and compared as a whole with the listing after stop and
  // start.
  std::string before = dorvctl({"nodes", "--home", home, "--json"}).out;
  // The mark is appended, so the output already there stays. A refused start that had begun the
  // file afresh would have wiped it out.
  std::ofstream(home + "/dorvd.out", std::ios::app) << "kept\n";
  r = dorvctl({"start", "--home", home});  // already served: the running dorvd is left alone
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a dorvd serves the cluster in " + home + " already"), std::string::npos) << r.err;
  EXPECT_NE(readFile(home + "/dorvd.out").find("kept"), std::string::npos);
  ASSERT_EQ(dorvctl({"stop", "--home", home}).status, 0);
  r = dorvctl({"nodes", "--home", home});
  // The home still exists here, but nothing serves it, so the listing must fail with a hint
  // instead of showing old data.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is the cluster started?"), std::string::npos) << r.err;
  ASSERT_EQ(dorvctl({"start", "--home", home}).status, 0);
  EXPECT_EQ(dorvctl({"nodes", "--home", home, "--json"}).out, before);  // same numbers and ids
  // The cluster is stopped before its directory is removed, so that no dorvd is left running on a
  // deleted home.
  EXPECT_EQ(dorvctl({"stop", "--home", home}).status, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cluster_test
