// Replacing the whole configuration on a three-node cluster of VEK.Ombreld, driven with
// dorvctl from a node that is not the master: the begin puts every node in the mode, the
// definitions of the new configuration are answered at once (another node refuses them) and
// the end commits them in one update; the master's daemon then
// ends, dorvd starts it again, and every node holds exactly the new configuration. An abort,
// a refused definition and a replacement left without definitions beyond its time leave the
// old configuration as it was. A master that is set to keep running reads the new
// configuration into its model instead of ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};
// A replacement without a definition for this long ends without change.
constexpr int REPLACE_SECONDS = 30;

class OmbreldReplaceConfig : public ::testing::Test {
 protected:
  // `settings`: further variables of the daemons' environment.
  explicit OmbreldReplaceConfig(const std::string &settings = "")
      : cluster_(3, "* VEK.Ombreld /usr/bin/env VEK_OMBREL_TEST_REPLACE_SECONDS=" + std::to_string(REPLACE_SECONDS) +
                        " " + settings + ombreldProgram() + "\n") {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.ResourceGroup"}); }))
        << readFile(cluster_.home() + "/dorvd.log");
    client_ = group_.masterNode == "node3" ? "node2" : "node3";
    for (const std::string &node : kAll)
      if (node != client_ && node != group_.masterNode) bystander_ = node;
  }

  CommandResult on(const std::string &node, std::vector<std::string> args) {
    args.insert(args.end(), {"--node", node});
    return cluster_.ctl(std::move(args));
  }
  CommandResult replace(const std::string &node, int action) {
    return on(node, {"action", "VEK.TOLVAControl", "QelReplaceConfig", "UserName=admin",
                     "Action=" + std::to_string(action)});
  }
  CommandResult define(const std::string &node, const std::string &name) {
    return on(node, {"define", "VEK.ResourceGroup", "Name=" + name});
  }
  // The names of the groups a node lists, one a line.
  std::string groups(const std::string &node) {
    const std::string listing = on(node, {"resources", "VEK.ResourceGroup", "--attrs", "Name"}).out;
    std::string names;
    for (size_t at = listing.find("Name = "); at != std::string::npos; at = listing.find("Name = ", at + 1))
      names += listing.substr(at + 7, listing.find('\n', at) - at - 7) + "\n";
    return names;
  }
  // True when every node lists exactly these groups (in the listing's order).
  bool everyNodeLists(const std::string &names) {
    for (const std::string &node : kAll)
      if (groups(node) != names) return false;
    return true;
  }
  bool everyNodeInMode(bool on) {
    const std::string expected = std::string("Replace Config State : ") + (on ? "TRUE" : "FALSE");
    for (const std::string &node : kAll)
      if (status(cluster_, node).find(expected) == std::string::npos) return false;
    return true;
  }
  std::string listings() {
    std::string text;
    for (const std::string &node : kAll) text += node + ":\n" + groups(node);
    return text;
  }

  TestCluster cluster_;
  Agreement group_;
  std::string client_, bystander_;
};

TEST_F(OmbreldReplaceConfig, TheEndMakesTheNewConfigurationThatOfEveryNode) {
  ASSERT_EQ(define(client_, "old1").status, 0);
  ASSERT_EQ(define(client_, "old2").status, 0);
  ASSERT_TRUE(eventually([&] { return everyNodeLists("old1\nold2\n"); }, std::chrono::seconds(20))) << listings();
  ASSERT_EQ(on(client_, {"change-class", "VEK.TOLVAControl", "TimeOut=90"}).status, 0);
  const int32_t masterPid = cluster_.daemon(group_.masterNode, "VEK.Ombreld").pid;

  const CommandResult begun = replace(client_, 1);
  ASSERT_EQ(begun.status, 0) << begun.err;
  EXPECT_NE(begun.out.find("done [0]"), std::string::npos) << begun.out;
  EXPECT_TRUE(eventually([&] { return everyNodeInMode(true); }, std::chrono::seconds(20))) << statusOfAll(cluster_, kAll);
  for (const char *name : {"new1", "new2"}) {
    const CommandResult defined = define(client_, name);
    EXPECT_EQ(defined.status, 0) << name << defined.err;
  }
  const CommandResult refused = define(bystander_, "new3");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("3174-313"), std::string::npos) << refused.err;
  EXPECT_EQ(groups(bystander_), "old1\nold2\n") << "the old configuration stays until the end";

  const CommandResult ended = replace(client_, 2);
  ASSERT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.out.find("done [0]"), std::string::npos) << ended.out;
  // The master's daemon ends and is started again; the group forms again without the mode.
  EXPECT_TRUE(eventually([&] {
    const DaemonRow row = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
    return row.pid != 0 && row.pid != masterPid;
  })) << readFile(cluster_.home() + "/dorvd.log");
  Agreement after;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, after); })) << statusOfAll(cluster_, kAll);
  EXPECT_NE(after.cvn, group_.cvn);
  EXPECT_TRUE(everyNodeInMode(false)) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return everyNodeLists("new1\nnew2\n"); }, std::chrono::seconds(30))) << listings();
  const CommandResult later = define(client_, "new3");
  EXPECT_EQ(later.status, 0) << "the new configuration takes definitions: " << later.err;
  // No setting was changed in the mode: the settings are the defaults again.
  for (const std::string &node : kAll)
    EXPECT_NE(on(node, {"class", "VEK.TOLVAControl"}).out.find("  TimeOut = 60\n"), std::string::npos) << node;
}

TEST_F(OmbreldReplaceConfig, AnAbortARefusedDefinitionAndATimeOutLeaveTheOldConfiguration) {
  ASSERT_EQ(define(client_, "old1").status, 0);
  ASSERT_TRUE(eventually([&] { return everyNodeLists("old1\n"); }, std::chrono::seconds(20))) << listings();
  const Agreement &before = group_;
  Agreement now;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, now); })) << statusOfAll(cluster_, kAll);
  const std::string version = now.cvn;

  // Without a begin an end is refused and an abort has nothing to do.
  const CommandResult endOutside = replace(client_, 2);
  EXPECT_EQ(endOutside.status, 1);
  EXPECT_NE(endOutside.err.find("3174-304"), std::string::npos) << endOutside.err;
  EXPECT_EQ(replace(client_, 3).status, 0);

  const struct {
    const char *what;
    std::vector<std::string> steps;  // "define <name>", "abort" or "wait" (for the time-out)
    std::string refusal;             // the message of the last definition, if refused
  } kCases[] = {
      {"an abort", {"define new1", "abort"}, ""},
      {"a second group of the same name", {"define new1", "define new1"}, "3174-050"},
      {"no definition for longer than the replacement may wait", {"define new1", "wait"}, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    const CommandResult begun = replace(client_, 1);
    ASSERT_EQ(begun.status, 0) << begun.err;
    ASSERT_TRUE(eventually([&] { return everyNodeInMode(true); }, std::chrono::seconds(20)))
        << statusOfAll(cluster_, kAll);
    for (const std::string &step : c.steps) {
      if (step == "abort") {
        const CommandResult aborted = replace(client_, 3);
        EXPECT_EQ(aborted.status, 0) << aborted.err;
      } else if (step == "wait") {
        EXPECT_TRUE(eventually([&] { return everyNodeInMode(false); }, std::chrono::seconds(3 * REPLACE_SECONDS)))
            << statusOfAll(cluster_, kAll);
      } else {
        const CommandResult defined = define(client_, step.substr(7));
        if (&step == &c.steps.back() && !c.refusal.empty()) {
          EXPECT_EQ(defined.status, 1);
          EXPECT_NE(defined.err.find(c.refusal), std::string::npos) << defined.err;
        } else {
          EXPECT_EQ(defined.status, 0) << defined.err;
        }
      }
    }
    EXPECT_TRUE(eventually([&] { return everyNodeInMode(false); }, std::chrono::seconds(20)))
        << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return everyNodeLists("old1\n"); }, std::chrono::seconds(20))) << listings();
    ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, now); })) << statusOfAll(cluster_, kAll);
    EXPECT_EQ(now.cvn, version) << "the configuration did not change";
    EXPECT_EQ(now.masterNode, before.masterNode) << "the master's daemon stays";
  }
}

// Daemons that keep running after a replacement.
class OmbreldReplaceConfigKeptAlive : public OmbreldReplaceConfig {
 protected:
  OmbreldReplaceConfigKeptAlive() : OmbreldReplaceConfig("VEK_OMBREL_KEEP_DAEMON_ALIVE=1 ") {}
};

TEST_F(OmbreldReplaceConfigKeptAlive, TheMasterStaysAndReadsTheNewConfigurationIntoItsModel) {
  ASSERT_EQ(define(client_, "old1").status, 0);
  ASSERT_TRUE(eventually([&] { return everyNodeLists("old1\n"); }, std::chrono::seconds(20))) << listings();
  const int32_t masterPid = cluster_.daemon(group_.masterNode, "VEK.Ombreld").pid;
  ASSERT_EQ(replace(client_, 1).status, 0);
  ASSERT_TRUE(eventually([&] { return everyNodeInMode(true); }, std::chrono::seconds(20))) << statusOfAll(cluster_, kAll);
  ASSERT_EQ(define(client_, "new1").status, 0);
  const CommandResult ended = replace(client_, 2);
  ASSERT_EQ(ended.status, 0) << ended.err;
  EXPECT_TRUE(eventually([&] { return everyNodeLists("new1\n"); }, std::chrono::seconds(30))) << listings();
  // Definitions wait for the new model (3174-031 meanwhile), then the new configuration takes
  // them and its groups change.
  const CommandResult waiting = define(client_, "new2");
  if (waiting.status != 0) {
    EXPECT_NE(waiting.err.find("3174-031"), std::string::npos) << waiting.err;
  }
  EXPECT_TRUE(eventually([&] { return waiting.status == 0 || define(client_, "new2").status == 0; },
                         std::chrono::seconds(30)));
  EXPECT_EQ(on(client_, {"change", "VEK.ResourceGroup", "new1", "Priority=7"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    return on(client_, {"resources", "VEK.ResourceGroup", "--attrs", "Name,Priority"}).out.find("Name = new1\n  Priority = 7") !=
           std::string::npos;
  }, std::chrono::seconds(20))) << on(client_, {"resources", "VEK.ResourceGroup", "--attrs", "Name,Priority"}).out;
  EXPECT_TRUE(eventually([&] { return everyNodeLists("new1\nnew2\n"); }, std::chrono::seconds(20))) << listings();
  EXPECT_EQ(cluster_.daemon(group_.masterNode, "VEK.Ombreld").pid, masterPid) << "the master's daemon stayed";
}

}  // namespace
}  // namespace cluster_test
