// Managed relationships on a three-node cluster of VEK.Ombreld beside VEK.Ninveld, driven with
// dorvctl: relationships of several kinds between the managed resources of a group, each
// refused definition answered with its message, changes (a rename checked against the other
// names, a change restating its own targets, the condition reset of a new kind), the
// relationship removed by an empty Target, and the relationships found unchanged on every
// node after the master's daemon is killed and after the cluster restarts; a relationship
// whose source cannot be checked at a start has no model object until the source loads.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};
constexpr auto BOUND = std::chrono::seconds(30);
const std::string kAttrs = "Name,Relationship,Conditional";

class OmbreldRelationship : public ::testing::Test {
 protected:
  explicit OmbreldRelationship(std::vector<std::string> createOptions = {})
      : agents_(3, std::move(createOptions), "* VEK.Ombreld " + ombreldProgram() + "\n"), cluster_(agents_.cluster()) {
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(); })) << readFile(cluster_.home() + "/dorvd.log");
    // Three managed resources of one group, each fixed on a node of its own.
    // Its members are not collocated: any kind may relate them.
    EXPECT_EQ(ctl({"define", "VEK.ResourceGroup", "Name=rg1", "MemberLocation=0"}).status, 0);
    for (size_t i = 0; i < kMembers.size(); ++i) {
      const CommandResult test =
          ctl({"define", "VEK.Test", "Name=" + kMembers[i], "NodeIDs=" + agents_.nodeId(kAll[i])});
      EXPECT_EQ(test.status, 0) << test.err;
      const CommandResult managed =
          ctl({"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:" + kMembers[i], "MemberOf=rg1"});
      EXPECT_EQ(managed.status, 0) << managed.err;
    }
  }

  bool allServe() {
    return cluster_test::allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.ManagedRelationship", "VEK.ManagedResource"});
  }
  CommandResult ctl(std::vector<std::string> args) { return cluster_.ctl(std::move(args)); }
  CommandResult on(const std::string &node, std::vector<std::string> args) {
    args.insert(args.end(), {"--node", node});
    return ctl(std::move(args));
  }
  std::string notMaster() const { return group_.masterNode == "node3" ? "node2" : "node3"; }
  // A relationship from `source` to `targets` (';' between them) of `kind`, and more.
  CommandResult relate(const std::string &source, const std::string &targets, int kind,
                       std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"define", "VEK.ManagedRelationship", "Source=VEK.Test:" + source,
                                     "Relationship=" + std::to_string(kind)};
    if (!targets.empty()) {
      std::string list;
      for (const std::string &target : splitTargets(targets)) list += (list.empty() ? "" : ";") + ("VEK.Test:" + target);
      args.push_back("Target=" + list);
    }
    args.insert(args.end(), more.begin(), more.end());
    return on(notMaster(), args);
  }
  static std::vector<std::string> splitTargets(const std::string &targets) {
    std::vector<std::string> names;
    for (size_t at = 0; at <= targets.size();) {
      const size_t end = std::min(targets.find(';', at), targets.size());
      names.push_back(targets.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
  std::string listed(const std::string &node) {
    return on(node, {"resources", "VEK.ManagedRelationship", "--attrs", kAttrs}).out;
  }
  bool listedAlike(const std::string &expected) {
    return cluster_test::listedAlike(kAll, [&](const std::string &node) { return listed(node); }, expected);
  }
  // A relationship as listed; without a condition the row holds none.
  static std::string entry(const std::string &name, int kind, int condition = -1) {
    const std::string rest = "Name = " + name + "\n  Relationship = " + std::to_string(kind) + "\n";
    return condition < 0 ? rest : "Conditional = " + std::to_string(condition) + "\n  " + rest;
  }

  const std::vector<std::string> kMembers = {"web", "app", "db"};
  AgentCluster agents_;
  TestCluster &cluster_;
  Agreement group_;
};

TEST_F(OmbreldRelationship, KindsRefusalsAndChangesThroughAnyNode) {
  const struct {
    const char *source, *targets;
    int kind;
    std::vector<std::string> more;
  } kDefined[] = {
      {"web", "app", 6, {"Name=startafter"}},
      {"app", "db", 7, {"Name=dependson", "Conditional=1"}},
      {"web", "db", 1, {"Name=collocated", "Conditional=1"}},
  };
  for (const auto &d : kDefined) {
    const CommandResult defined = relate(d.source, d.targets, d.kind, d.more);
    ASSERT_EQ(defined.status, 0) << d.more[0] << defined.err;
  }
  const std::string all = entry("collocated", 1, 1);
  ASSERT_TRUE(eventually([&] { return listedAlike(all); }, BOUND)) << listed("node1");

  const struct {
    const char *what, *source, *targets;
    int kind;
    std::vector<std::string> more;
    const char *message;
  } kRefused[] = {
      {"kind 0", "web", "db", 0, {}, "3174-154"},
      {"the source as target", "web", "web", 3, {}, "3174-155"},
      {"a target twice", "web", "db;db", 3, {}, "3174-153"},
      {"a second identical one", "web", "app", 6, {}, "3174-157"},
      {"anti-collocated where collocated", "web", "db", 2, {"Conditional=1"}, "3174-156"},
      {"a circle of start-after", "app", "web", 6, {}, "3174-160"},
      {"a duplicate name", "db", "web", 3, {"Name=startafter"}, "3174-152"},
  };
  for (const auto &r : kRefused) {
    const CommandResult refused = relate(r.source, r.targets, r.kind, r.more);
    EXPECT_EQ(refused.status, 1) << r.what << refused.out;
    EXPECT_NE(refused.err.find(r.message), std::string::npos) << r.what << ": " << refused.err;
  }
  const CommandResult noSource = ctl({"define", "VEK.ManagedRelationship", "Target=VEK.Test:db", "Relationship=1"});
  EXPECT_EQ(noSource.status, 1);
  EXPECT_NE(noSource.err.find("3174-005"), std::string::npos) << noSource.err;
  EXPECT_EQ(occurrences(listed("node2"), "Name = "), 3u) << listed("node2");

  const struct {
    std::vector<std::string> change;
    const char *message;  // "" for a change that goes through
  } kChanges[] = {
      {{"dependson", "Name=startafter"}, "3174-152"},
      {{"startafter", "Target=VEK.Test:app"}, ""},
      {{"collocated", "Relationship=7"}, ""},
      {{"dependson", "Relationship=1", "Conditional=1"}, ""},
      {{"dependson", "Relationship=7", "Conditional=1"}, ""},
  };
  for (const auto &c : kChanges) {
    std::vector<std::string> args = {"change", "VEK.ManagedRelationship"};
    args.insert(args.end(), c.change.begin(), c.change.end());
    const CommandResult changed = on(notMaster(), args);
    EXPECT_EQ(changed.status, *c.message == '\0' ? 0 : 1) << c.change[1] << changed.err;
    EXPECT_NE(changed.err.find(c.message), std::string::npos) << c.change[1] << changed.err;
  }
  // A collocation with a condition made a dependency without one has none; with one given
  // in the same request it keeps it.
  EXPECT_TRUE(eventually([&] {
    return listedAlike(entry("collocated", 7, 0)) && listed("node1").find(entry("dependson", 7, 1)) != std::string::npos;
  }, BOUND)) << listed("node1");

  const CommandResult emptied = on(notMaster(), {"change", "VEK.ManagedRelationship", "collocated", "Target="});
  EXPECT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_TRUE(eventually([&] {
    const std::string list = listed("node1");
    return list.find("Name = collocated") == std::string::npos && listedAlike(entry("startafter", 6));
  }, BOUND)) << listed("node1");
}

TEST_F(OmbreldRelationship, RelationshipsStayWhenTheMastersDaemonIsKilledAndWhenTheClusterRestarts) {
  ASSERT_EQ(relate("web", "app", 6, {"Name=startafter"}).status, 0);
  ASSERT_EQ(relate("app", "db", 7, {"Name=dependson", "Conditional=1"}).status, 0);
  std::string before;
  ASSERT_TRUE(eventually([&] { return listedAlike(entry("startafter", 6)) && !(before = listed("node1")).empty(); },
                         BOUND));

  const DaemonRow master = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  const std::string witness = allBut(kAll, group_.masterNode).front();
  EXPECT_TRUE(eventually([&] { return listed(witness) == before; }, BOUND)) << listed(witness);
  // The new master holds the relationships in its model: a change goes through.
  const CommandResult renamed = on(witness, {"change", "VEK.ManagedRelationship", "dependson", "Name=needs"});
  EXPECT_EQ(renamed.status, 0) << renamed.err;

  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  ASSERT_TRUE(eventually([&] { return allServe() && listedAlike(entry("needs", 7, 1)); }, BOUND)) << listed("node1");
  const std::string settled = listed("node1");

  for (const std::string &node : kAll) ASSERT_EQ(ctl({"stop-node", node}).status, 0);
  for (const std::string &node : kAll) ASSERT_EQ(ctl({"start-node", node}).status, 0);
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, kAll, 3, next); })) << statusOfAll(cluster_, kAll);
  EXPECT_TRUE(eventually([&] { return listedAlike(entry("needs", 7, 1)) && listed("node1") == settled; }, BOUND))
      << listed("node1") << "\nwas\n"
      << settled;
  // Once its source is loaded again the relationship has its model object: a change goes
  // through (before, it answers 3174-150 and changes nothing).
  CommandResult changed;
  EXPECT_TRUE(eventually([&] {
    changed = ctl({"change", "VEK.ManagedRelationship", "needs", "Conditional=2"});
    return changed.status == 0;
  }, BOUND)) << changed.err;
}

// With requests of VEK.Test never answered (dorvd's test hook, time-out 1 s), the new
// master's start-up load cannot check the relationship's source: the relationship keeps its
// row without model object (a change answers 3174-150 and changes nothing) until the
// source's registration retry loads it and asks for the relationships to be read again.
class OmbreldRelationshipRetry : public OmbreldRelationship {
 protected:
  OmbreldRelationshipRetry() : OmbreldRelationship({"--wqt-timeout-ms", "1000"}) {}
  WqtHooks hooks_{cluster_};
};

TEST_F(OmbreldRelationshipRetry, ARelationshipWhoseSourceCannotBeCheckedAtStartWaitsForIt) {
  ASSERT_EQ(relate("web", "app", 6, {"Name=startafter"}).status, 0);
  hooks_.set("VEK.Test", dorv_wqt::WQT_HOOK_NEVER);
  const DaemonRow master = cluster_.daemon(group_.masterNode, "VEK.Ombreld");
  ASSERT_EQ(::kill(master.pid, SIGKILL), 0);
  Agreement next;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(cluster_, allBut(kAll, group_.masterNode), 2, next); }))
      << statusOfAll(cluster_, kAll);
  CommandResult waiting;
  EXPECT_TRUE(eventually([&] {
    waiting = ctl({"change", "VEK.ManagedRelationship", "startafter", "Name=renamed"});
    return waiting.err.find("3174-150") != std::string::npos;
  }, std::chrono::seconds(60))) << waiting.status << waiting.out << waiting.err;
  EXPECT_NE(listed(next.masterNode).find("Name = startafter"), std::string::npos) << "the row stays as it was";

  hooks_.set("VEK.Test", dorv_wqt::WQT_HOOK_NONE);
  CommandResult accepted;
  EXPECT_TRUE(eventually([&] {
    accepted = ctl({"change", "VEK.ManagedRelationship", "startafter", "Name=renamed"});
    return accepted.status == 0;
  }, BOUND)) << accepted.err;
  EXPECT_TRUE(eventually([&] { return listed(next.masterNode).find(entry("renamed", 6)) != std::string::npos; }, BOUND))
      << listed(next.masterNode);
}

}  // namespace
}  // namespace cluster_test
