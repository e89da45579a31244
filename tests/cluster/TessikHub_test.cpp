// The application resource manager through dorvd, driven with dorvctl: VEK.Tessikd on
// every node of a three-node cluster serves VEK.Application; fixed applications run their
// real commands on their node whichever node the request comes to, floating ones are
// defined and coordinated through any node, the class's rules reach dorvctl as its
// errors with a non-zero exit, dorvctl lists, changes, runs actions, watches events and
// undefines, the application's own node decides on its user, its commands and its state
// before any node changes, and a floating application follows the health of its
// constituents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/rmf/RMHubRequester.h"
#include "platform/rmf/RMValues.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtHubTransport.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"
#include "tests/cluster/WqtTestResponses.h"

namespace {

using cluster_test::readFile;

class TessikHub : public ::testing::Test {
 protected:
  TessikHub() : cluster_(3, std::string("* tessik ") + TESSIKD_PROGRAM + "\n") {
    for (int n = 1; n <= 3; ++n) {
      const std::string line = "resource manager node" + std::to_string(n) + "/tessik serves VEK.Application VEK.ServiceIP\n";
      EXPECT_TRUE(cluster_.waitUntil([&] { return readFile(cluster_.home() + "/dorvd.log").find(line) != std::string::npos; }))
          << n;
    }
    dir_ = std::filesystem::temp_directory_path() / ("tessikhub_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    state_ = file("state");
    std::ofstream(state_) << "2\n";
    monitor_ = script("monitor.sh", "exit $(cat " + state_ + ")");
    start_ = script("start.sh", "echo 1 > " + state_ + "; echo started \"$INSTANCENAME\" >> " + file("log"));
    stop_ = script("stop.sh", "echo 2 > " + state_ + "; echo stopped >> " + file("log"));
  }
  ~TessikHub() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string &name) const { return (dir_ / name).string(); }
  std::string script(const std::string &name, const std::string &body) {
    const std::string path = file(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  cluster_test::CommandResult ctl(std::vector<std::string> args) { return cluster_.ctl(std::move(args)); }
  std::string nodeId(const std::string &node) { return cluster_.nodeId(node); }
  std::vector<std::string> defineArgs(const std::string &name) {
    return {"define", "VEK.Application", "Name=" + name, "StartCommand=" + start_, "StopCommand=" + stop_,
            "MonitorCommand=" + monitor_, "UserName=root"};
  }

  cluster_test::TestCluster cluster_;
  std::filesystem::path dir_;
  std::string state_, monitor_, start_, stop_;
};

TEST_F(TessikHub, ApplicationsAreDefinedRunAndUndefinedWithDorvctl) {
  const std::string node2 = nodeId("node2");
  ASSERT_FALSE(node2.empty());
  std::vector<std::string> fixed = defineArgs("web");
  fixed.insert(fixed.end(), {"ResourceType=0", "NodeIDs=" + node2, "InstanceName=web1", "--node", "node3"});
  cluster_test::CommandResult defined = ctl(fixed);
  ASSERT_EQ(defined.status, 0) << defined.err;
  EXPECT_NE(defined.out.find("defined VEK.Application 0x"), std::string::npos) << defined.out;

  // The class's rules: the message of the catalogue and a non-zero exit.
  std::vector<std::string> bad = defineArgs("bad");
  bad.insert(bad.end(), {"ResourceType=1", "MonitorCommandPeriod=3"});
  cluster_test::CommandResult refused = ctl(bad);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("3186-002"), std::string::npos) << refused.err;
  EXPECT_NE(ctl({"define", "VEK.Application", "Nmae=x"}).err.find("has no attribute Nmae"), std::string::npos);
  EXPECT_EQ(ctl({"define", "VEK.Application", "Name"}).status, 1);
  // Node2 has committed the definition once its own table answers for the resource.
  const std::string handleText = defined.out.substr(defined.out.find("0x"));
  zv_resource_handle_t web{};
  unsigned w[6];
  ASSERT_EQ(std::sscanf(handleText.c_str(), "%x %x %x %x %x %x", &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]), 6);
  web.header = static_cast<uint16_t>(w[0]);
  web.class_id = static_cast<uint16_t>(w[1]);
  for (int i = 0; i < 4; ++i) web.id[i] = w[2 + i];
  dorv_rmf2v::RMHubRequester requester(cluster_.hub());
  ASSERT_TRUE(cluster_test::eventually([&] {
    dorv_rmf2v::RMRequest get;
    get.kind = dorv_rmf2v::RMRequestKind::GetAttributeValues;
    get.className = "VEK.Application";
    get.handles = {web};
    get.ids = {6};
    std::vector<dorv_rmf2v::RMAnswer> answers = requester.send("node2", get);
    return !answers.empty() && answers[0].errorId() == 0 && answers[0].values.count() == 1 &&
           answers[0].values[0].value.text != nullptr;
  }, std::chrono::seconds(20)));

  // Online through node1 runs the start command on node2, with the environment.
  cluster_test::CommandResult online = ctl({"online", "VEK.Application", "web", "--node", "node1"});
  ASSERT_EQ(online.status, 0) << online.err;
  EXPECT_EQ(readFile(file("log")), "started web1\n");

  cluster_test::CommandResult listed = ctl({"resources", "VEK.Application", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::string webHandle = defined.out.substr(defined.out.find("0x"));
  EXPECT_NE(listed.out.find(webHandle.substr(0, webHandle.size() - 1)), std::string::npos) << listed.out;

  EXPECT_EQ(ctl({"change", "VEK.Application", "web", "MonitorCommandPeriod=10"}).status, 0);
  cluster_test::CommandResult zero = ctl({"change", "VEK.Application", "web", "MonitorCommandPeriod=0"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_NE(zero.err.find("3186-005"), std::string::npos) << zero.err;
  EXPECT_NE(ctl({"change", "VEK.Application", "nosuch", "MonitorCommandPeriod=9"}).err.find("no resource nosuch"),
            std::string::npos);

  // A floating application: coordination asks each node about its own applications.
  std::vector<std::string> floating = defineArgs("pool");
  floating.push_back("ResourceType=1");
  ASSERT_EQ(ctl(floating).status, 0);
  // The actions, through the framework's channel of dorvd.
  auto classAction = [&](const std::string &node, std::initializer_list<dorv_rmf2v::RMSdImm> fields) {
    dorv_rmf2v::RMRequest r;
    r.kind = dorv_rmf2v::RMRequestKind::InvokeClassAction;
    r.className = "VEK.Application";
    r.actionId = 0;
    r.input.reset(dorv_rmf2v::RMMakeSdImm(static_cast<uint32_t>(fields.size()), fields));
    std::vector<dorv_rmf2v::RMAnswer> answers = requester.send(node, r);
    return answers.empty() ? -1 : answers[0].errorId();
  };
  using dorv_rmf2v::RMImmText;
  using dorv_rmf2v::RMImmU32;
  using dorv_rmf2v::RMImmU64;
  // Coordination asks each node about its own applications: web is online on node2.
  EXPECT_EQ(classAction("node1", {RMImmU32(0), RMImmText("d")}), 0);
  EXPECT_EQ(classAction("node2", {RMImmU32(0), RMImmText("d")}), 98349);
  EXPECT_EQ(classAction("node2", {RMImmU32(1), RMImmText("d"), RMImmText("node3"), RMImmU64(7)}), 0);
  EXPECT_EQ(classAction("node2", {RMImmU32(5), RMImmText("d")}), 7);

  ASSERT_EQ(ctl({"offline", "VEK.Application", "web"}).status, 0);
  EXPECT_EQ(readFile(file("log")), "started web1\nstopped\n");
  // The stop refreshes OpState a moment later: until then web counts as online.
  EXPECT_TRUE(cluster_test::eventually(
      [&] { return ctl({"undefine", "VEK.Application", "web", "--json"}).status == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(ctl({"undefine", "VEK.Application", "pool"}).status, 0);
  dorv_rmf2v::RMRequest all;
  all.kind = dorv_rmf2v::RMRequestKind::EnumerateResources;
  all.className = "VEK.Application";
  for (const dorv_rmf2v::RMAnswer &a : requester.send("node3", all)) EXPECT_NE(a.errorId(), 0) << "a resource is left";
}

TEST_F(TessikHub, DorvctlWatchesEventsAndDescribesItsVerbs) {
  cluster_test::CommandResult events = ctl({"events", "VEK.PeerDomain", "--expression",
                                            "OpQuorumState != OpQuorumState@P", "--count", "1", "--attrs", "Name"});
  EXPECT_EQ(events.status, 0) << events.err;
  EXPECT_NE(events.out.find("event "), std::string::npos) << events.out;
  cluster_test::CommandResult badSelect =
      ctl({"events", "VEK.PeerDomain", "--select", "NoSuchAttr == 1", "--count", "1"});
  EXPECT_EQ(badSelect.status, 1);
  for (const char *verb : {"resources", "define", "change", "undefine", "online", "offline", "reset", "action", "events"}) {
    cluster_test::CommandResult help = ctl({verb, "--help"});
    EXPECT_EQ(help.status, 0) << verb;
    EXPECT_EQ(help.out.rfind(std::string("usage: dorvctl ") + verb, 0), 0u) << help.out;
  }
  EXPECT_EQ(ctl({"resources", "No.Such.Class"}).status, 1);
  EXPECT_EQ(ctl({"online", "VEK.Application", "--handle", "zz"}).status, 1);
}

// dorvctl and the framework refuse what they cannot tell apart or check, each with a
// one-line reason and nothing changed; an empty class lists nothing, and JSON output is
// valid UTF-8 whatever the names hold.
TEST_F(TessikHub, DorvctlRefusesAmbiguousAndUncheckableInput) {
  const cluster_test::CommandResult empty = ctl({"resources", "VEK.Application", "--json"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
  std::vector<std::string> named = defineArgs("named\xff");
  named.push_back("NodeIDs=" + nodeId("node2"));
  ASSERT_EQ(ctl(named).status, 0);
  const std::string handle = "0x1 0x0 0x0 0x0 0x0 0x1";
  const struct {
    std::vector<std::string> args;
    const char *reason;
  } refused[] = {
      {{"resources", "VEK.Application", "--attrs", "Name,Bogus"}, "has no attribute Bogus"},
      {{"events", "VEK.Application", "--attrs", "Bogus", "--count", "1"}, "has no attribute Bogus"},
      {{"online", "VEK.Application", "named\xff", "--handle", handle}, "not both"},
      {{"undefine", "VEK.Application", "named\xff", "--handle", handle}, "not both"},
      {{"online", "VEK.Application", "--handle", "0x99999 0x0 0x0 0x0 0x0 0x1"}, "six hexadecimal words"},
      {{"action", "VEK.Application", "Refresh", "named\xff", "Field=q:1"}, "unknown type prefix 'q:'"},
      {[&] {
         auto a = defineArgs("lost");
         a.push_back("NodeIDs=0x1234");
         return a;
       }(),
       "The node id 0x0000000000001234 names no node of the peer domain"},
      {defineArgs(""), "The attribute Name cannot be empty"},
  };
  for (const auto &r : refused) {
    const cluster_test::CommandResult result = ctl(r.args);
    EXPECT_EQ(result.status, 1) << r.args[0] << " " << r.reason;
    EXPECT_NE(result.err.find(r.reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  const cluster_test::CommandResult listed = ctl({"resources", "VEK.Application", "--attrs", "Name", "--json"});
  EXPECT_EQ(listed.out.find("lost"), std::string::npos);
  EXPECT_NE(listed.out.find("named\\ufffd"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find('\xff'), std::string::npos);
}

// A floating application has a constituent on each node of its NodeIDs; every node's
// floating application watches its constituents' HealthState through its platform session
// and takes it over.
TEST_F(TessikHub, AFloatingApplicationFollowsTheHealthOfItsConstituent) {
  wqt_test::EventRecorder health;  // outlives the session: its registration ends with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster_.socketPath(), "node1", "tessik-health"))};
  session.startDispatchThread();
  std::vector<std::string> floating = defineArgs("pool");
  floating.insert(floating.end(), {"ResourceType=1", "NodeIDs=" + nodeId("node2"),
                                   "HealthCommand=" + script("health.sh", "exit 5"), "HealthCommandPeriod=60"});
  cluster_test::CommandResult defined = ctl(floating);
  ASSERT_EQ(defined.status, 0) << defined.err;

  const char *constituent = "Name == \"pool\" && ResourceType == 0";
  ASSERT_TRUE(wqt_test::waitReported(session, "VEK.Application", constituent));
  mc_query_rsp_t *found = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(mc_query_p_select_bp_1(&session, &found, &count, "VEK.Application", constituent, nullptr, 0), 0);
  ASSERT_EQ(count, 1u);
  const zv_resource_handle_t handle = found[0].mc_rsrc_hndl;
  mc_free_response_1(found);

  char *healthState = const_cast<char *>("HealthState");
  RMACEventRegSelectRequestV1 reg(0, "VEK.Application", "Name == \"pool\" && ResourceType == 1", &healthState, 1,
                                  "HealthState == 5", nullptr, &health);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  ASSERT_EQ(registered.records.size(), 1u);
  ASSERT_EQ(registered.records[0].mc_error.mc_errnum, 0u);

  // The constituent comes online on node2 and its health command answers 5.
  dorv_rmf2v::RMRequest online;
  online.kind = dorv_rmf2v::RMRequestKind::Online;
  online.className = "VEK.Application";
  online.handles = {handle};
  std::vector<dorv_rmf2v::RMAnswer> answers = dorv_rmf2v::RMHubRequester(cluster_.hub()).send("node3", online);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << cu_get_errmsg_1(answers[0].error.get());
  // Each node's floating application reports it.
  std::vector<wqt_test::SeenEvent> seen = health.waitFor(1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].numbers["HealthState"], 5u);
}

// Whichever node leads the class, an application's own node decides before any node
// changes: a define whose command it cannot run is refused everywhere, and an online
// application stays unless dorvctl's --force removes it.
TEST_F(TessikHub, TheApplicationsNodeDecidesWhicheverNodeLeads) {
  dorv_rmf2v::RMHubRequester requester(cluster_.hub());
  auto resourcesOf = [&](const std::string &node) {
    dorv_rmf2v::RMRequest all;
    all.kind = dorv_rmf2v::RMRequestKind::EnumerateResources;
    all.className = "VEK.Application";
    size_t count = 0;
    for (const dorv_rmf2v::RMAnswer &a : requester.send(node, all)) count += a.errorId() == 0;
    return count;
  };
  const std::vector<std::string> nodes = {"node1", "node2", "node3"};
  for (const std::string &node : nodes) {
    cluster_test::CommandResult refused =
        ctl({"define", "VEK.Application", "Name=bad-" + node, "StartCommand=" + start_, "StopCommand=/no/such/stop",
             "MonitorCommand=" + monitor_, "UserName=root", "ResourceType=0", "NodeIDs=" + nodeId(node)});
    EXPECT_EQ(refused.status, 1) << node;
    EXPECT_NE(refused.err.find("3186-011"), std::string::npos) << node << ": " << refused.err;
    // The leader has committed what it replicated by the time it answers: nothing.
    for (const std::string &on : nodes) EXPECT_EQ(resourcesOf(on), 0u) << node << " on " << on;
  }

  wqt_test::EventRecorder online;  // outlives the session: its registration ends with it
  RMACSessionV1 session{std::make_unique<dorv_wqt::WqtHubTransport>(
      dorv_hub::HubClient::connectAsClient(cluster_.socketPath(), "node1", "tessik-online"))};
  session.startDispatchThread();
  for (const std::string &node : nodes) {
    std::vector<std::string> define = defineArgs("app-" + node);
    define.insert(define.end(), {"ResourceType=0", "NodeIDs=" + nodeId(node)});
    ASSERT_EQ(ctl(define).status, 0) << node;
  }
  ASSERT_TRUE(wqt_test::waitReported(session, "VEK.Application", "Name == \"app-node3\""));
  RMACEventRegSelectRequestV1 reg(MC_REG_OPTS_IMMED_EVAL, "VEK.Application", "ResourceType == 0", nullptr, 0,
                                  "OpState == 1", nullptr, &online);
  wqt_test::Kept<RMACRegistrationResponseV1, mc_reg_rsp_t> registered;
  ASSERT_EQ(session.submitRequest(&reg, &registered), 0);
  for (const std::string &node : nodes)
    ASSERT_EQ(ctl({"online", "VEK.Application", "app-" + node, "--node", "node1"}).status, 0) << node;
  ASSERT_GE(online.waitFor(3).size(), 3u);  // each node's monitor found its application online

  for (const std::string &node : nodes) {
    cluster_test::CommandResult kept = ctl({"undefine", "VEK.Application", "app-" + node, "--node", "node2"});
    EXPECT_EQ(kept.status, 1) << node;
    EXPECT_NE(kept.err.find("3186-024"), std::string::npos) << node << ": " << kept.err;
  }
  for (const std::string &on : nodes) EXPECT_EQ(resourcesOf(on), 3u) << on;
  for (const std::string &node : nodes) {
    cluster_test::CommandResult forced = ctl({"undefine", "VEK.Application", "app-" + node, "--force"});
    EXPECT_EQ(forced.status, 0) << node << ": " << forced.err;
  }
  for (const std::string &on : nodes)
    EXPECT_TRUE(cluster_test::eventually([&] { return resourcesOf(on) == 0; }, std::chrono::seconds(20))) << on;
}

}  // namespace
