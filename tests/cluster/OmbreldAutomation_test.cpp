// The daemon automates on a three-node cluster of VEK.Ombreld beside VEK.Ninveld and
// VEK.Tessikd, driven with dorvctl. Group rg1 holds a floating VEK.Test resource t with a
// constituent on every node; group rg2 holds, on node2, a VEK.Application a (a small process
// started and watched) that depends on a VEK.Test resource d. The scenarios: both groups
// started; a member failure restarted in place; the node of t killed; the master's node
// killed; a stop request and its cancel; a lock; the states as dorvctl's events; dorvctl with
// its first node down; a start request and a refused cancel; an online that times out, and
// one that never completes; a manager that never answers; a manager that answers with an
// error. Each look of a wait audits the cluster (AutomationCluster.h), and so does the end of
// every scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/cluster/AutomationCluster.h"
#include "tests/cluster/OmbreldScenario.h"
#include "tests/cluster/Running.h"

namespace cluster_test {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using cluster_test::Snapshot;

constexpr unsigned ONLINE = AutomationCluster::ONLINE, OFFLINE = AutomationCluster::OFFLINE,
                   FAILED_OFFLINE = AutomationCluster::FAILED_OFFLINE;

// The lines of a trace about orders and their outcomes, for a failure's message.
std::string actionLines(const std::string &trace) {
  static const char *const kParts[] = {"Ordered ",      "RejectAction",  "ReturnAction", "ReportAction",
                                       "doKARVAction", "processResponse", "doTime",       "isActionValid",
                                       "recovery",     "Resources state is"};
  std::string picked;
  for (size_t at = 0; at < trace.size();) {
    const size_t end = std::min(trace.find('\n', at), trace.size());
    const std::string line = trace.substr(at, end - at);
    for (const char *part : kParts)
      if (line.find(part) != std::string::npos) {
        picked += line + "\n";
        break;
      }
    at = end + 1;
  }
  return picked.size() > 12000 ? picked.substr(picked.size() - 12000) : picked;
}

class OmbreldAutomation : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }
  void TearDown() override { EXPECT_EQ(c_->findings(), "") << "the audits found"; }
  void make(std::vector<std::string> createOptions) { c_ = std::make_unique<AutomationCluster>(std::move(createOptions)); }

  // Both groups defined and asked online; true once both are Online with their members.
  bool startBoth() {
    c_->defineFloatingGroup();
    c_->defineDependentGroup();
    // The application starts only once what it depends on is online.
    c_->addRule([](const Snapshot &s) { return s.state("a") == ONLINE && s.state("d") != ONLINE ? "a online before d" : ""; });
    c_->setNominal("rg1", true);
    c_->setNominal("rg2", true);
    return c_->waitFor(bothOnline, seconds(40));
  }
  static bool bothOnline(const Snapshot &s) {
    return s.group("rg1") == ONLINE && s.group("rg2") == ONLINE && !s.onlineNodeOf("t").empty() &&
           s.state("d") == ONLINE && s.state("a") == ONLINE;
  }
  // The engine's variables of `name` hold `part`.
  bool varsHold(const std::string &name, const std::string &part) {
    const CommandResult vars = c_->diagnose(name + "/vars");
    return vars.status == 0 && vars.out.find(part) != std::string::npos;
  }
  std::string seen() { return c_->last().text(); }
  std::string masterTrace() {
    std::string all;
    for (const std::string &node : c_->nodes()) all += "-- " + node + "\n" + actionLines(c_->trace(node));
    return all;
  }

  std::unique_ptr<AutomationCluster> c_;
};

TEST_F(OmbreldAutomation, BothGroupsStartWithTheirMembersSupportersFirst) {
  ASSERT_TRUE(startBoth()) << seen() << masterTrace();
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", ONLINE}});
}

TEST_F(OmbreldAutomation, AFailedMemberIsRestartedInPlace) {
  ASSERT_TRUE(startBoth()) << seen();
  std::string handle;
  const std::string node = c_->last().onlineNodeOf("t", &handle);
  c_->forceState(handle, FAILED_OFFLINE);
  EXPECT_TRUE(c_->waitFor([&](const Snapshot &s) { return s.onlineNodeOf("t") == node && s.group("rg1") == ONLINE; },
                          seconds(20)))
      << seen();

  // The application's process dies: its monitor sees it, a new one is started and d is left
  // alone.
  c_->addRule([](const Snapshot &s) { return s.state("d") != ONLINE ? "d touched" : ""; });
  const int first = c_->applicationProcess("a");
  ASSERT_TRUE(c_->killApplicationProcess("a"));
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &s) {
        const int now = c_->applicationProcess("a");
        return now != 0 && now != first && bothOnline(s);
      },
      seconds(20)))
      << seen() << masterTrace();
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", ONLINE}});
}

TEST_F(OmbreldAutomation, TheGroupOfAKilledNodeComesOnlineOnAnotherAndStaysThere) {
  ASSERT_TRUE(startBoth()) << seen();
  const std::string victim = c_->last().onlineNodeOf("t");
  const auto killed = Clock::now();
  c_->killNode(victim);
  std::string moved;
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &s) {
        moved = s.onlineNodeOf("t");
        return !moved.empty() && s.group("rg1") == ONLINE;
      },
      seconds(30)))
      << seen() << masterTrace();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
  std::printf("rg1 online on %s %lld ms after %s was killed\n", moved.c_str(), static_cast<long long>(took.count()),
              victim.c_str());

  // Back again, the node takes nothing back.
  c_->startNode(victim);
  Agreement back;
  ASSERT_TRUE(eventually([&] { return agreeInConfig(c_->cluster(), c_->nodes(), 3, back); }))
      << statusOfAll(c_->cluster(), c_->nodes());
  c_->addRule([&](const Snapshot &s) { return s.onlineNodeOf("t") != moved ? "t moved from " + moved : ""; });
  c_->watchFor(seconds(4));
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", victim == "node2" ? FAILED_OFFLINE : ONLINE}});
}

TEST_F(OmbreldAutomation, TheNewMasterKeepsTheGroupsOnlineWhenTheMastersNodeIsKilled) {
  ASSERT_TRUE(startBoth()) << seen();
  const std::string master = c_->master();
  ASSERT_FALSE(master.empty());
  c_->killNode(master);
  EXPECT_TRUE(eventually([&] {
    const std::string next = c_->master();
    return !next.empty() && next != master;
  }));
  // rg2 lives on node2: with that node gone it can only show its failure.
  const unsigned rg2 = master == "node2" ? FAILED_OFFLINE : ONLINE;
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &s) { return !s.onlineNodeOf("t").empty() && s.group("rg1") == ONLINE && s.group("rg2") == rg2; },
      seconds(30)))
      << master << " killed: " << seen();
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", rg2}});
}

TEST_F(OmbreldAutomation, AStopRequestStopsTheGroupInOrderAndItsCancelStartsItAgain) {
  ASSERT_TRUE(startBoth()) << seen();
  // What depends goes first.
  c_->addRule([](const Snapshot &s) { return s.state("d") != ONLINE && s.state("a") == ONLINE ? "d stopped before a" : ""; });
  c_->submit("rg2", AutomationCluster::STOP);
  EXPECT_TRUE(c_->waitFor(
      [](const Snapshot &s) { return s.group("rg2") == OFFLINE && s.state("d") == OFFLINE && s.state("a") == OFFLINE; },
      seconds(30)))
      << seen();
  // The cancel takes the stop away: the nominal state wins.
  c_->submit("rg2", AutomationCluster::CANCEL);
  EXPECT_TRUE(c_->waitFor(bothOnline, seconds(30))) << seen();
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", ONLINE}});
}

TEST_F(OmbreldAutomation, ALockedGroupGetsNoOrderUntilItIsUnlocked) {
  ASSERT_TRUE(startBoth()) << seen();
  c_->submit("rg1", AutomationCluster::LOCK);
  std::string handle;
  c_->last().onlineNodeOf("t", &handle);
  c_->forceState(handle, FAILED_OFFLINE);
  c_->addRule([](const Snapshot &s) { return !s.onlineNodeOf("t").empty() ? "t started while rg1 is locked" : ""; });
  // Longer than a restart takes.
  c_->watchFor(seconds(5));
  c_->clearRules();
  c_->submit("rg1", AutomationCluster::UNLOCK);
  EXPECT_TRUE(c_->waitFor([](const Snapshot &s) { return !s.onlineNodeOf("t").empty() && s.group("rg1") == ONLINE; },
                          seconds(30)))
      << seen();
  c_->finalAudit({{"rg1", ONLINE}, {"rg2", ONLINE}});
}

// dorvctl events shows what the automation does: the group's OpState going Online and then
// Offline again, and the same for the constituent of its member that runs. The registrations
// come before the group is defined, as an operator who watches first would make them: the
// group's says first that nothing matches yet.
TEST_F(OmbreldAutomation, TheStatesOfTheGroupAndItsMembersAreEventsOfDorvctl) {
  auto watch = [&](const std::string &className) {
    return std::make_unique<Running>(std::vector<std::string>{DORVCTL_PROGRAM, "events", className, "--home",
                                                              c_->cluster().home(), "--attrs", "Name"});
  };
  auto groups = watch("VEK.ResourceGroup"), members = watch("VEK.Test");
  for (Running *events : {groups.get(), members.get()})
    ASSERT_EQ(events->line().rfind("watching ", 0), 0u) << "no registration";
  // No group yet: the immediate evaluation says so.
  const std::string none = groups->line();
  EXPECT_EQ(none.rfind("event error ", 0), 0u) << none;
  EXPECT_NE(none.find("no resource of class VEK.ResourceGroup matches"), std::string::npos) << none;
  c_->defineFloatingGroup();
  // The new group's first event carries its values.
  const std::string defined = groups->line();
  EXPECT_NE(defined.find(" Name=rg1"), std::string::npos) << defined;
  // Reads events until one of `name` with `state` came; their lines for a failure's message.
  auto seenState = [](Running &events, const std::string &name, unsigned state, std::string &lines) {
    for (std::string line; !(line = events.line(seconds(40))).empty();) {
      lines += line + "\n";
      if (line.find(" Name=" + name) != std::string::npos &&
          line.find(" OpState=" + std::to_string(state)) != std::string::npos)
        return true;
    }
    return false;
  };
  std::string groupLines, memberLines;
  c_->setNominal("rg1", true);
  EXPECT_TRUE(seenState(*groups, "rg1", ONLINE, groupLines)) << groupLines << seen();
  EXPECT_TRUE(seenState(*members, "t", ONLINE, memberLines)) << memberLines << seen();
  c_->setNominal("rg1", false);
  EXPECT_TRUE(seenState(*groups, "rg1", OFFLINE, groupLines)) << groupLines << seen();
  EXPECT_TRUE(seenState(*members, "t", OFFLINE, memberLines)) << memberLines << seen();
  c_->finalAudit({{"rg1", OFFLINE}});
}

// Without --node dorvctl goes through the first node of the domain that is up: with node1
// down its requests are still served.
TEST_F(OmbreldAutomation, DorvctlGoesThroughANodeThatIsUpWhenTheFirstNodeIsDown) {
  c_->defineGroup("rg1");
  c_->killNode("node1");
  ASSERT_TRUE(eventually([&] {
    const std::string master = c_->master();
    return !master.empty() && master != "node1";
  }));
  const CommandResult listed = c_->cluster().ctl({"resources", "VEK.ResourceGroup", "--attrs", "Name"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Name = rg1\n"), std::string::npos) << listed.out;
}

// rg2 nominally offline: a cancel without an earlier request leaves the engine's requests and
// the group as they were; a start request starts the group, and its cancel stops it again.
TEST_F(OmbreldAutomation, AStartRequestStartsAnOfflineGroupAndACancelWithoutOneChangesNothing) {
  c_->defineDependentGroup();
  const std::string requests = "rg2/ResGroup/VEK.ResourceGroup/reqs";
  ASSERT_TRUE(c_->waitFor([](const Snapshot &s) { return s.group("rg2") == OFFLINE; }, seconds(20))) << seen();
  const std::string before = c_->diagnose(requests).out;
  EXPECT_NE(before.find("Resource: rg2/ResGroup/VEK.ResourceGroup"), std::string::npos) << before;
  c_->ctl({"action", "VEK.ResourceGroup", "SubmitRequest", "rg2", "Priority=1", "Action=3", "Source=Operator",
           "Nodes=u64s:", "UserID=s:", "Comments=s:scenario"});
  c_->addRule([](const Snapshot &s) { return s.state("d") == ONLINE || s.state("a") == ONLINE ? "rg2 started" : ""; });
  c_->watchFor(seconds(3));
  EXPECT_EQ(c_->diagnose(requests).out, before);
  c_->clearRules();

  c_->submit("rg2", AutomationCluster::START);
  EXPECT_TRUE(c_->waitFor(
      [](const Snapshot &s) { return s.group("rg2") == ONLINE && s.state("d") == ONLINE && s.state("a") == ONLINE; },
      seconds(30)))
      << seen();
  c_->submit("rg2", AutomationCluster::CANCEL);
  EXPECT_TRUE(c_->waitFor(
      [](const Snapshot &s) { return s.group("rg2") == OFFLINE && s.state("d") == OFFLINE && s.state("a") == OFFLINE; },
      seconds(30)))
      << seen();
  c_->finalAudit({{"rg2", OFFLINE}});
}

// a's start command returns but never brings it up, so its online times out and is sent
// again until RetryCount is used up, when the maximum time-out ends the series; a is failed
// for good and its group, which has no other place, Failed_Offline at once.
TEST_F(OmbreldAutomation, AnOnlineThatTimesOutIsSentAgainUntilItsRetriesAreUsedUp) {
  c_->settings({"TimeOut=1", "RetryCount=2"});
  c_->defineDependentGroup(false);
  c_->setNominal("rg2", true);
  const std::string order = "Ordered Online:: a/Fixed/VEK.Application/node2";
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &) {
        const std::string trace = c_->trace(c_->master());
        const size_t timedOut = trace.find("ReportAction: Online timed out.");
        return timedOut != std::string::npos && trace.find(order, timedOut) != std::string::npos &&
               trace.find("ReportAction: Maximum time out reached.", timedOut) != std::string::npos;
      },
      seconds(40)))
      << seen() << masterTrace();
  const std::string trace = c_->trace(c_->master());
  EXPECT_EQ(occurrences(trace, "Resource::doKARVAction a: action 1 sent"), 2u) << masterTrace();
  EXPECT_EQ(c_->last().state("a"), OFFLINE);
  const auto failed = Clock::now();
  EXPECT_TRUE(c_->waitFor([](const Snapshot &s) { return s.group("rg2") == FAILED_OFFLINE; }, seconds(60)))
      << seen() << masterTrace();
  std::printf("rg2 Failed_Offline %lld ms after the maximum time-out\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - failed).count()));
  c_->finalAudit({{"rg2", FAILED_OFFLINE}});
}

// d, a VEK.Test whose TimeToStart is far above TimeOut x RetryCount, reports Pending_Online
// at once and would come online only a minute after the last online it was sent. Its online
// times out and is ordered again (the daemon refuses that one: a pending resource is not
// asked again), the maximum time-out of the series ends it, and d is shown Failed offline and
// its group Failed_Offline within seconds; d never comes online meanwhile.
TEST_F(OmbreldAutomation, AnOnlineThatNeverCompletesEndsFailedOfflineWhenItsRetriesAreUsedUp) {
  // The daemon looks at its timers in whole seconds: three tries keep the maximum time-out
  // (3 s) clear of the first online time-out (1 s after Pending_Online).
  c_->settings({"TimeOut=1", "RetryCount=3"});
  c_->defineGroup("rg2");
  c_->defineTestMember("d", "node2", "rg2", {"TimeToStart=60"});
  c_->addRule([](const Snapshot &s) { return s.state("d") == ONLINE ? "d online before its start time" : ""; });
  c_->setNominal("rg2", true);
  const std::string order = "Ordered Online:: d/Fixed/VEK.Test/node2";
  EXPECT_TRUE(c_->waitFor(
      [](const Snapshot &s) { return s.group("rg2") == FAILED_OFFLINE; }, seconds(20)))
      << seen() << masterTrace();
  // The manager still has d pending; the engine holds it failed offline.
  EXPECT_TRUE(varsHold("d/Fixed/VEK.Test/node2", "status/observed  (Failed offline)"))
      << c_->diagnose("d/Fixed/VEK.Test/node2/vars").out;
  const std::string trace = c_->trace(c_->master());
  const size_t timedOut = trace.find("ReportAction: Online timed out.");
  ASSERT_NE(timedOut, std::string::npos) << masterTrace();
  EXPECT_NE(trace.find(order, timedOut), std::string::npos) << "ordered again after the time-out\n" << masterTrace();
  EXPECT_NE(trace.find("ReportAction: Maximum time out reached.", timedOut), std::string::npos) << masterTrace();
  EXPECT_EQ(occurrences(trace, "Resource::doKARVAction d: action 1 sent"), 1u) << masterTrace();
  c_->finalAudit({{"rg2", FAILED_OFFLINE}});
}

// VEK.Test never answers, and dorvd's WQT time-out is longer than TimeOut x RetryCount: the
// maximum time-out reports that WQT timed out (the engine's next order is refused while the
// online is outstanding, which then shows in the variables), and the answer of b, sent in the
// same command group, reaches the engine only with dorvd's time-out of t's request.
TEST_F(OmbreldAutomation, ASilentManagerTimesOutAndHoldsTheAnswersOfItsBatch) {
  make({"--wqt-timeout-ms", "8000"});
  c_->settings({"TimeOut=1", "RetryCount=2"});
  c_->defineFloatingGroup();
  c_->defineApplicationMember("b", "rg1");
  c_->hook("VEK.Test", dorv_wqt::WQT_HOOK_NEVER);
  const auto asked = Clock::now();
  c_->setNominal("rg1", true);
  std::string silent;
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &) {
        const std::string trace = c_->trace(c_->master());
        const std::string against = "Order Timed Out against:: t/Fixed/VEK.Test/";
        const size_t at = trace.find(against);
        if (at == std::string::npos || trace.find("Reason: WQT timed out.", at) == std::string::npos) return false;
        silent = trace.substr(at + against.size(), trace.find('\n', at) - at - against.size());
        return true;
      },
      seconds(20)))
      << masterTrace();
  const auto timedOut = Clock::now();
  const std::string b = "b/Fixed/VEK.Application/node2", accepted = "order/automation/progress  (Return code 0x0 ";
  // b runs, but the engine has not had its answer.
  EXPECT_TRUE(c_->waitFor([](const Snapshot &s) { return s.state("b") == ONLINE; }, seconds(5))) << seen();
  EXPECT_FALSE(varsHold(b, accepted)) << c_->diagnose(b + "/vars").out;
  EXPECT_TRUE(varsHold("t/Fixed/VEK.Test/" + silent, "order/automation/progress  (Action Already In Progress!)"))
      << c_->diagnose("t/Fixed/VEK.Test/" + silent + "/vars").out;
  // With dorvd's time-out: t's answer unreachable (0x4000B), and b's accepted with it.
  EXPECT_TRUE(c_->waitFor([&](const Snapshot &) { return varsHold(b, accepted); }, seconds(20)))
      << c_->diagnose(b + "/vars").out;
  const auto answered = Clock::now();
  EXPECT_GE(answered - asked, seconds(7));
  EXPECT_TRUE(varsHold("t/Fixed/VEK.Test/" + silent, "order/automation/progress  (Return code 0x16 "))
      << c_->diagnose("t/Fixed/VEK.Test/" + silent + "/vars").out;
  std::printf("maximum time-out after %lld ms, b's answer after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(timedOut - asked).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered - asked).count()));
  c_->hook("VEK.Test", dorv_wqt::WQT_HOOK_NONE);
}

// VEK.Test answers every request with 0x40007: the engine gets NODE_DOWN_RC through the
// returned action, then the maximum time-out of that first attempt; no daemon restarts.
TEST_F(OmbreldAutomation, AnErrorAnswerReachesTheEngineAsNodeDownThenTheMaximumTimeOut) {
  c_->defineFloatingGroup();
  c_->hook("VEK.Test", dorv_wqt::WQT_HOOK_ERROR, 0x40007);
  c_->setNominal("rg1", true);
  EXPECT_TRUE(c_->waitFor(
      [&](const Snapshot &) {
        const std::string lines = c_->trace(c_->master());
        return lines.find("Return code 0x5 from whatever TOLVA called!") != std::string::npos &&
               lines.find("Maximum time out reached.") != std::string::npos;
      },
      seconds(20)))
      << masterTrace();
  c_->hook("VEK.Test", dorv_wqt::WQT_HOOK_NONE);
  c_->finalAudit({});
}

}  // namespace
}  // namespace cluster_test
