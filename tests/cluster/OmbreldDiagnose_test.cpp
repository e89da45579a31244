// dorvctl diagnose on a three-node cluster of VEK.Ombreld, asked through a node that is not
// the master: until the master's engine has started, the one-line refusal; then the engine's
// view of the cluster with its nodes, as text and as JSON, with every section; a group
// without members, which is no valid tree, is not loaded into the engine; a new master's
// engine gives the same view once the master's daemon is killed. A name too long is refused
// before any request.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};
const std::string kGroup = "rg1/ResGroup/VEK.ResourceGroup";

class OmbreldDiagnose : public ::testing::Test {
 protected:
  OmbreldDiagnose() : cluster_(3, "* VEK.Ombreld " + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
  }

  CommandResult diagnose(std::vector<std::string> words) {
    words.insert(words.begin(), "diagnose");
    words.insert(words.end(), {"--node", group_.masterNode == "node3" ? "node2" : "node3"});
    return cluster_.ctl(std::move(words));
  }
  // Asks again until the report holds `part`; the last answer is kept.
  bool reportHolds(const std::string &name, const std::string &part) {
    return eventually([&] {
      last_ = diagnose({name});
      return last_.status == 0 && last_.out.find(part) != std::string::npos;
    });
  }

  TestCluster cluster_;
  Agreement group_;
  CommandResult last_;
};

TEST_F(OmbreldDiagnose, TheEnginesViewThroughAnyNodeOutlivesTheMaster) {
  const CommandResult early = diagnose({"Cluster"});
  if (early.status != 0) {
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.err.find("3174-303"), std::string::npos) << early.err;
    EXPECT_EQ(early.err.find('\n'), early.err.size() - 1) << "one line: " << early.err;
  }
  for (const std::string &node : kAll)
    EXPECT_TRUE(reportHolds("Cluster", "---- " + node + "/Node/VEK.PeerNode\n")) << last_.out << last_.err;
  EXPECT_EQ(last_.out.rfind("Resource: Cluster\n    type: Cluster\n\nCLuster is:\n  In quorum\n  In session with WQT\n",
                            0),
            0u)
      << last_.out;

  const CommandResult json = diagnose({"Cluster/all", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind(R"({"name":"Cluster/all","report":"Resource: Cluster\n    type: Cluster\n)", 0), 0u)
      << json.out;
  EXPECT_TRUE(json.out.ends_with(R"(\nEnd of Cluster History.\n"})"
                                 "\n"))
      << json.out;

  // A group without members is no valid tree: the engine does not know it.
  const CommandResult defined = cluster_.ctl({"define", "VEK.ResourceGroup", "Name=rg1"});
  ASSERT_EQ(defined.status, 0) << defined.err;
  const CommandResult group = diagnose({kGroup + "/all"});
  EXPECT_EQ(group.status, 0) << group.err;
  EXPECT_EQ(group.out, "Resource: " + kGroup + "\n\n  Not loaded into the KARVE.\n");
  const CommandResult all = diagnose({"Cluster/all"});
  EXPECT_EQ(all.status, 0) << all.err;
  const size_t requests = all.out.find("\nRequests:\n\n"), votes = all.out.find("\nVotes:\n\n"),
               variables = all.out.find("\nVariables:\n\n"), history = all.out.find("\nHistory:\n\n");
  EXPECT_TRUE(requests != std::string::npos && requests < votes && votes < variables && variables < history)
      << all.out;
  EXPECT_EQ(all.out.find(kGroup), std::string::npos) << all.out;
  const std::string before = diagnose({"Cluster"}).out;
  for (const std::string &node : kAll)
    EXPECT_NE(before.find("---- " + node + "/Node/VEK.PeerNode\n"), std::string::npos) << before;

  // The new master's engine gives the same view.
  ASSERT_EQ(::kill(cluster_.daemon(group_.masterNode, "VEK.Ombreld").pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] {
    last_ = diagnose({"Cluster"});
    return last_.out == before;
  })) << last_.out << last_.err << "\nbefore:\n" << before;

  const CommandResult tooLong = diagnose({std::string(256, 'n')});
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_NE(tooLong.err.find("longer than 255 characters"), std::string::npos) << tooLong.err;
}

}  // namespace
}  // namespace cluster_test
