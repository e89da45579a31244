// The master's events published on a three-node cluster of VEK.Ombreld beside VEK.Ninveld:
// with "ALL WQT" as the control class's EnablePublisher, each master's event-console module
// starts an extpublisher of its own that streams the filtered events to a test console, and
// the built-in module writes them to the cluster's event log. Every run of a master's
// publisher begins with the automation manager's started event and ends, at a normal stop,
// with its stopped event; configuration, node, group and quorum events come between. A
// normal stop with extpublisher stopped stays within the grace.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "event/publisher/testing/ProcessChildren.h"
#include "event_delivery/testing/ConsoleProcess.h"
#include "tests/cluster/AgentCluster.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

const std::vector<std::string> kAll = {"node1", "node2", "node3"};
const std::string kDomain = "dorvcluster";  // dorvctl create's cluster name
constexpr auto kStopGrace = std::chrono::seconds(10);

// What the console shows of an event: its category's text, its severity, message, reasons,
// its resource by its translated name, the domain.
std::string started() {
  return "Halvane_Domain_Status_Change;zr_event_category=DomainEvent;zr_event_subcategory=StatusChanged;severity=HARMLESS"
         ";msg='3174-753 ZR Automation Manager started successfully in domain \"" + kDomain +
         "\".';zr_event_reason=[StartedAutomationManager];zr_resource_type=Cluster;zr_domain_name='" + kDomain +
         "';zr_status_session=InSession;zr_status_quorum=HasQuorum;END";
}
std::string stopped() {
  return "Halvane_Domain_Status_Change;zr_event_category=DomainEvent;zr_event_subcategory=StatusChanged;severity=WARNING"
         ";msg='3174-754 ZR Automation Manager stopped successfully in domain \"" + kDomain +
         "\".';zr_event_reason=[StoppedAutomationManager];zr_resource_type=Cluster;zr_domain_name='" + kDomain +
         "';zr_status_session=InSession;zr_status_quorum=HasQuorum;END";
}
std::string created(const std::string &name, const std::string &type) {
  return "Halvane_Resource_Configuration_Change;zr_event_category=ResourceEvent;zr_event_subcategory=ConfigurationChanged"
         ";severity=HARMLESS;msg='3174-756 ZR detected a new configuration in domain \"" + kDomain +
         "\".  New resource \"" + name + "\" created.';zr_event_reason=[ConfigurationCreated];zr_resource_name='" + name +
         "';zr_resource_type=" + type + ";zr_domain_name='" + kDomain + "';END";
}
std::string joinedPrefix(const std::string &node) {
  return "Halvane_Resource_Status_Change;zr_event_category=ResourceEvent;zr_event_subcategory=StatusChanged;severity=HARMLESS"
         ";msg='3174-780 ZR detected that the system \"VEK.PeerNode:" + node + "\" joined the domain \"" + kDomain +
         "\".';zr_event_reason=[StatusBindingChanged,StatusAutomationChanged,StatusObservedChanged,"
         "StatusCommonOperationalChanged,StatusCommonObservedChanged,SystemJoinedCluster];zr_resource_name='VEK.PeerNode:" +
         node + "';zr_resource_type=System;";
}
std::string leftPrefix(const std::string &node) {
  return "Halvane_Resource_Status_Change;zr_event_category=ResourceEvent;zr_event_subcategory=StatusChanged;severity=WARNING"
         ";msg='3174-759 ZR detected a status change of resource \"VEK.PeerNode:" + node + "\" in domain \"" + kDomain +
         "\".  Common observed state: \"Offline\", Common desired state: \"NoChange\", Common operational state: "
         "\"[SupportingEntityInError]\"';";
}

class OmbreldPublishing : public ::testing::Test {
 protected:
  OmbreldPublishing()
      : agents_(3, {"--stop-grace-ms", std::to_string(std::chrono::milliseconds(kStopGrace).count())},
                "* VEK.Ombreld " + ombreldProgram() + "\n"),
        cluster_(agents_.cluster()) {
    console_ = std::make_unique<event_testing::ConsoleProcess>(TEST_EVENT_CONSOLE, madeDir(cluster_.home() + "/console"));
    EXPECT_TRUE(eventually([&] { return newClusterSettled(cluster_, kAll, group_); })) << statusOfAll(cluster_, kAll);
    EXPECT_TRUE(eventually([&] { return allServe(cluster_, kAll, "VEK.Ombreld", {"VEK.ManagedResource"}); }))
        << eventLog();
  }

  static std::string madeDir(const std::string &dir) {
    std::filesystem::create_directories(dir);
    return dir;
  }
  std::string nodeRoot(const std::string &node) { return cluster_.home() + "/nodes/" + node; }
  // The console started, every node's publisher configuration naming the event-console
  // module to it, and "ALL WQT" set; a master reads the configuration when its run begins.
  bool enableConsole() {
    if (!console_->start()) return false;
    for (const std::string &node : kAll) {
      const std::string mok = madeDir(nodeRoot(node) + "/etc/Ostrel/mok");
      std::ofstream(mok + "/adapter.conf") << "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\n"
                                           << "cPort=" << console_->port()
                                           << "\ncPortMapper=NO\nConnectionMode=CO\nBufferEvents=NO\n";
      std::ofstream(mok + "/qelPublisher.conf") << "# the test console\nPUBLISHER=Console\n"
                                                   "LIBRARYPATH=/usr/sbin/dorv/lib/libMOKPublisher.so\n"
                                                   "CONFIGPATH=/etc/Ostrel/mok/adapter.conf\n";
    }
    const CommandResult changed = on("node1", {"change-class", "VEK.TOLVAControl", "EnablePublisher=ALL WQT"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    return changed.status == 0;
  }
  std::string eventLog() { return readFile(cluster_.home() + "/dorvd.log"); }
  // The events of one extpublisher's connection to the console, in their order.
  std::vector<std::string> eventsOf(const std::string &connection) {
    std::vector<std::string> events;
    for (const std::string &line : console_->lines())
      if (line.compare(0, connection.size() + 1, connection + " ") == 0) events.push_back(line.substr(connection.size() + 1));
    return events;
  }
  // The first connection at the console that is none of `known` ("" while there is none).
  std::string newRun(const std::vector<std::string> &known) {
    for (const std::string &line : console_->lines()) {
      const std::string connection = line.substr(0, line.find(' '));
      if (std::find(known.begin(), known.end(), connection) == known.end()) return connection;
    }
    return "";
  }
  // True once `connection` has an event beginning with each of `prefixes`, in their order.
  bool shows(const std::string &connection, const std::vector<std::string> &prefixes) {
    return eventually([&] {
      size_t next = 0;
      for (const std::string &event : eventsOf(connection))
        if (next < prefixes.size() && event.compare(0, prefixes[next].size(), prefixes[next]) == 0) ++next;
      return next == prefixes.size();
    }, std::chrono::seconds(30));
  }
  // True once a line of the built-in module of `node` in the event log carries each of `parts`.
  bool logged(const std::string &node, const std::vector<std::string> &parts) {
    return eventually([&] {
      const std::string log = eventLog(), from = node + "/VEK.Ombreld: event ";
      for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        bool all = true;
        for (const std::string &part : parts) all = all && line.find(part) != std::string::npos;
        if (all) return true;
      }
      return false;
    }, std::chrono::seconds(30));
  }
  // True once `connection` has an event that carries each of `parts`.
  bool showsWith(const std::string &connection, const std::vector<std::string> &parts) {
    return eventually([&] {
      for (const std::string &event : eventsOf(connection)) {
        bool all = true;
        for (const std::string &part : parts) all = all && event.find(part) != std::string::npos;
        if (all) return true;
      }
      return false;
    }, std::chrono::seconds(30));
  }
  // The new master among `up`, once they agree.
  std::string masterOf(const std::vector<std::string> &up, int members) {
    Agreement seen;
    EXPECT_TRUE(eventually([&] { return agreeInConfig(cluster_, up, members, seen); })) << statusOfAll(cluster_, kAll);
    return seen.masterNode;
  }
  CommandResult on(const std::string &node, std::vector<std::string> args) { return ctlOn(cluster_, node, std::move(args)); }

  // The console outlives the cluster, so that the daemons' last events reach it as they end.
  std::unique_ptr<event_testing::ConsoleProcess> console_;
  AgentCluster agents_;
  TestCluster &cluster_;
  Agreement group_;
};

TEST_F(OmbreldPublishing, EveryMastersEventsReachTheConsoleAndTheEventLog) {
  ASSERT_TRUE(enableConsole());
  const std::string first = group_.masterNode;
  EXPECT_TRUE(listedAlike(kAll, [&](const std::string &node) { return on(node, {"class", "VEK.TOLVAControl"}).out; },
                          " EnablePublisher = ALL WQT\n"));
  // The first master began its run before the console was configured: its stopped event
  // reaches the event log only.
  ASSERT_EQ(cluster_.ctl({"stop-node", first}).status, 0);
  EXPECT_TRUE(logged(first, {"pub.EventReason=[StoppedAutomationManager]", "pub.Severity=30"})) << eventLog();

  // The second master's run: the started event first, then what the engine sees.
  const std::string second = masterOf(allBut(kAll, first), 2);
  std::string run2;
  ASSERT_TRUE(eventually([&] { return !(run2 = newRun({})).empty(); }, std::chrono::seconds(30))) << "no event";
  ASSERT_TRUE(shows(run2, {started()}));
  EXPECT_EQ(eventsOf(run2).front(), started());
  EXPECT_TRUE(shows(run2, {created("Cluster", "NotApplicable"), created("VEK.PeerNode:" + first, "System")}));
  EXPECT_TRUE(shows(run2, {leftPrefix(first)})) << console_->outputPath();
  EXPECT_TRUE(logged(second, {"event 2/3 ", "pub.EventReason=[StartedAutomationManager]", "pub.DomainName=" + kDomain}))
      << eventLog();

  // A group with a VEK.Test member of a node that stays, brought nominally online, and the
  // first master's node back.
  const std::string memberNode = allBut(allBut(kAll, first), second).front();
  ASSERT_EQ(on(second, {"define", "VEK.ResourceGroup", "Name=rg1"}).status, 0);
  ASSERT_EQ(on(second, {"define", "VEK.Test", "Name=t1", "NodeIDs=" + agents_.nodeId(memberNode)}).status, 0);
  const CommandResult member = on(second, {"define", "VEK.ManagedResource", "ManagedResource=VEK.Test:t1", "MemberOf=rg1"});
  ASSERT_EQ(member.status, 0) << member.err;
  const std::string t1 = "VEK.Test:t1:" + memberNode;
  EXPECT_TRUE(shows(run2, {created("VEK.ResourceGroup:rg1", "Group"), created(t1, "Fixed"),
                           "Halvane_Relationship_Configuration_Change;"}));
  EXPECT_TRUE(shows(run2, {"Halvane_Relationship_Configuration_Change;zr_event_category=RelationshipEvent;"
                           "zr_event_subcategory=ConfigurationChanged;severity=HARMLESS;msg='3174-756 ZR detected a new "
                           "configuration in domain \"" + kDomain + "\".  New relationship of type \"HasMember\" with "
                           "source resource \"VEK.ResourceGroup:rg1\" and target resource \"" + t1 + "\" created.';"
                           "zr_event_reason=[ConfigurationCreated];zr_resource_type=NotApplicable;zr_domain_name='" +
                           kDomain + "';zr_relationship_name=HasMember;zr_supporting_resource_name='" + t1 +
                           "';zr_dependent_resource_name='VEK.ResourceGroup:rg1';END"}));
  const CommandResult online = on(second, {"change", "VEK.ResourceGroup", "rg1", "NominalState=0"});
  ASSERT_EQ(online.status, 0) << online.err;
  EXPECT_TRUE(shows(run2, {"Halvane_Resource_Status_Change;zr_event_category=ResourceEvent;zr_event_subcategory="
                           "StatusChanged;severity=HARMLESS;msg='3174-770 ZR started automation operation for resource "
                           "group \"VEK.ResourceGroup:rg1\" in domain \"" + kDomain + "\".  Common observed state: "
                           "\"Offline\", Common desired state: \"Online\", Common operational state: \"[Ok]\"';"
                           "zr_event_reason=[StatusBindingChanged,StatusDesiredChanged,StatusCompoundChanged,"
                           "StatusCommonDesiredChanged,StartedAutomation];zr_resource_name='VEK.ResourceGroup:rg1';"
                           "zr_resource_type=Group;zr_domain_name='" + kDomain + "';c_status_observed=Offline;"
                           "c_status_desired=Online;"}));
  EXPECT_TRUE(logged(second, {"pub.EventReason=[ConfigurationCreated]", "1=VEK.ResourceGroup:rg1"})) << eventLog();
  // The member started and the group online, then both taken offline again.
  const std::string group = "zr_resource_name='VEK.ResourceGroup:rg1';";
  EXPECT_TRUE(showsWith(run2, {"zr_resource_name='" + t1 + "';", "zr_status_observed=Online"})) << console_->outputPath();
  EXPECT_TRUE(showsWith(run2, {group, "c_status_observed=Online;"}));
  const CommandResult offline = on(second, {"change", "VEK.ResourceGroup", "rg1", "NominalState=1"});
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_TRUE(showsWith(run2, {"zr_resource_name='" + t1 + "';", "zr_status_observed=Offline"}));
  EXPECT_TRUE(showsWith(run2, {group, "c_status_desired=Offline;", "c_status_observed=Offline;"}));
  ASSERT_EQ(cluster_.ctl({"start-node", first}).status, 0);
  EXPECT_EQ(masterOf(kAll, 3), second);
  EXPECT_TRUE(shows(run2, {joinedPrefix(first)}));

  // The second master's node killed: the third master's own extpublisher, its own run.
  ASSERT_EQ(cluster_.ctl({"kill-node", second}).status, 0);
  const std::string third = masterOf(allBut(kAll, second), 2);
  std::string run3;
  ASSERT_TRUE(eventually([&] { return !(run3 = newRun({run2})).empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(shows(run3, {started()}));
  EXPECT_EQ(eventsOf(run3).front(), started());
  EXPECT_TRUE(shows(run3, {created("VEK.ResourceGroup:rg1", "Group"), leftPrefix(second)}));
  EXPECT_TRUE(std::filesystem::exists(nodeRoot(third) + "/var/zv/IW/log/mc/VEK.Ombrel/Console-Publisher.out"));
  const std::vector<std::string> killedRun = eventsOf(run2);
  EXPECT_EQ(std::find(killedRun.begin(), killedRun.end(), stopped()), killedRun.end())
      << "a killed master sends no stopped event";

  // A normal stop of the third master ends its run with the stopped event.
  ASSERT_EQ(cluster_.ctl({"stop-node", third}).status, 0);
  EXPECT_TRUE(shows(run3, {stopped()}));
  EXPECT_EQ(eventsOf(run3).back(), stopped());
  EXPECT_TRUE(logged(third, {"pub.EventReason=[StoppedAutomationManager]"})) << eventLog();
  EXPECT_EQ(cluster_.daemon(third, "VEK.Ombreld").lastExit, "exit status 0");

  // The first master's node, left alone, is master once more: its new run sees the quorum lost.
  std::string run4;
  ASSERT_TRUE(eventually([&] { return !(run4 = newRun({run2, run3})).empty(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(shows(run4, {started(), "Halvane_Domain_Status_Change;zr_event_category=DomainEvent;zr_event_subcategory="
                                      "StatusChanged;severity=CRITICAL;msg='3174-792 ZR detected a problem in domain \"" +
                                          kDomain + "\". The operational quorum is lost.';zr_event_reason="
                                          "[StatusQuorumChanged,NoQuorum];zr_resource_type=Cluster;zr_domain_name='" +
                                          kDomain + "';zr_status_session=InSession;zr_status_quorum=NoQuorum;END"}));
  EXPECT_EQ(eventsOf(run4).front(), started());
}

// The master's extpublisher stopped (SIGSTOP): the master's normal stop still ends in time,
// with the daemon's own exit.
TEST_F(OmbreldPublishing, ANormalStopWithExtpublisherStoppedEndsWithinTheGrace) {
  ASSERT_TRUE(enableConsole());
  const std::string first = group_.masterNode;
  ASSERT_EQ(cluster_.ctl({"stop-node", first}).status, 0);
  const std::string master = masterOf(allBut(kAll, first), 2);
  ASSERT_TRUE(eventually([&] { return !newRun({}).empty(); }, std::chrono::seconds(30)));
  const int32_t daemon = cluster_.daemon(master, "VEK.Ombreld").pid;
  pid_t program = 0;
  ASSERT_TRUE(eventually([&] { return (program = pub_testing::childNamed(daemon, "extpublisher")) != 0; }));
  ASSERT_EQ(::kill(program, SIGSTOP), 0);
  const CommandResult stop = cluster_.ctl({"stop-node", master});
  ASSERT_EQ(stop.status, 0) << stop.err;
  EXPECT_LT(stop.took, kStopGrace);
  EXPECT_EQ(cluster_.daemon(master, "VEK.Ombreld").lastExit, "exit status 0");
  EXPECT_TRUE(waitProcessGone(program, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace cluster_test
