// The class "VEK.Application": define and change rules, admission of another user, the
// user and command checks, start and stop with exit codes and time-outs, OpState from the
// monitor command, the health loop, %Class% expansion and the command environment, the
// resource and class actions and the delete rule.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Tessik/appl/TessikMessages.h"
#include "Tessik/daemon/tests/TessikFixture.h"
#include "agent/AggregateWatch.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"

namespace tessik_test {
namespace {

using std::chrono::seconds;

// Drives application resources through real shell scripts on an in-process cluster. The tests
// treat one file, "state", as the application: the start script writes 1 into it, the stop script
// writes 2, and the monitor script exits with whatever it holds. A test brings up its nodes,
// builds a request with define() or onHandle(), submits it through one node's manager and then
// looks at the answer, the resource object or the files the scripts left. Helpers take a node
// index from 0 while nodeIdOf() counts from 1, so index 0 is node 1. Clock steps replace real
// waiting for periods and time-outs.
class ApplicationTest : public TessikTest {
 protected:
  // The state begins at 2, so a monitor run finds the application offline until a start or
  // setState() changes it. All nodes use the same files, so it makes no difference to the result
  // which node runs a script.
  void SetUp() override {
    state_ = file("state");
    std::ofstream(state_) << "2\n";
    monitor_ = script("monitor.sh", "echo run >> " + file("runs") + "; exit $(cat " + state_ + ")");
    start_ = script("start.sh", "echo 1 > " + state_ + "; echo \"$@\" > " + file("args") + "; env > " + file("env"));
    stop_ = script("stop.sh", "echo 2 > " + state_);
  }
  // A define of a fixed resource of node 1 with the test's commands, run as root.
  RMRequest define(const char *name, uint32_t type = 0) {
    // A request with type 0 carries node 1 as its only node; with type 1 it carries no node list
    // at all. A test that replaces one of these attributes has to drop it first, or the request
    // would hold it twice.
    RMRequest r = appRequest(RMRequestKind::DefineResource);
    addText(r, AA_NAME, name);
    addText(r, AA_START_COMMAND, start_);
    addText(r, AA_STOP_COMMAND, stop_);
    addText(r, AA_MONITOR_COMMAND, monitor_);
    addText(r, AA_USER_NAME, "root");
    addU32(r, AA_RESOURCE_TYPE, type);
    if (type == 0) addNode(r, nodeIdOf(1));
    return r;
  }
  // Checks that exactly one answer came. With none, it returns a default answer, so the test
  // records the failure and goes on without reading the front of an empty vector.
  RMAnswer only(size_t node, RMRequest r) {
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(node), std::move(r));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RMAnswer() : std::move(answers.front());
  }
  // Defines through node 1 and waits for the cluster to converge before it returns the handle, so
  // that the caller can look the resource up on other nodes too. A refused define is recorded as a
  // failure but does not stop the test.
  zv_resource_handle_t defineOk(RMRequest r) {
    RMAnswer a = only(0, std::move(r));
    EXPECT_EQ(a.errorId(), 0) << messageOf(a);
    converge();
    return a.handle;
  }
  void setState(int state) { std::ofstream(state_) << state << "\n"; }
  // The monitor script appends one line per run before it exits, so the number of newlines is the
  // number of runs started.
  size_t monitorRuns() {
    const std::string runs = readFile(file("runs"));
    return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }
  // The answers are dropped; callers see the effect by waiting for the state to show on the
  // resource object.
  void startMonitoring(const zv_resource_handle_t &h, std::vector<int32_t> ids) {
    rmf_test::run(rmcp(0), monitor(RMRequestKind::StartMonitoringResourceAttrs, h, std::move(ids)));
  }

  // Path of the state file and of the three scripts; SetUp() fills them before any test builds a
  // request.
  std::string state_, monitor_, start_, stop_;
};

TEST_F(ApplicationTest, DefinesFollowTheAttributeRules) {
  bringUp(1);
  struct Case {
    std::vector<std::pair<int32_t, uint32_t>> values;
    const char *message;  // null: accepted
  };
  // The time-out may equal the period but not exceed it: 8 with 8 passes, 8 with 7 is refused, and
  // 6 alone is refused against the default period. A period of 0 has a message of its own,
  // 3186-005, rather than the one for a period that is too short.
  const Case cases[] = {
      {{}, nullptr},
      {{{AA_MONITOR_COMMAND_PERIOD, 10}}, nullptr},
      {{{AA_MONITOR_COMMAND_PERIOD, 3}}, "3186-002"},
      {{{AA_MONITOR_COMMAND_PERIOD, 0}}, "3186-005"},
      {{{AA_MONITOR_COMMAND_TIMEOUT, 6}}, "3186-002"},
      {{{AA_MONITOR_COMMAND_PERIOD, 8}, {AA_MONITOR_COMMAND_TIMEOUT, 8}}, nullptr},
      {{{AA_MONITOR_COMMAND_PERIOD, 7}, {AA_MONITOR_COMMAND_TIMEOUT, 8}}, "3186-002"},
      {{{AA_RESOURCE_TYPE, 2}}, "3186-008"},
      {{{AA_RUN_COMMANDS_SYNC, 2}}, "3186-009"},
      {{{AA_RUN_COMMANDS_SYNC, 0}}, nullptr},
      {{{AA_PROTECTION_MODE, 2}}, "3186-020"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Accepted cases leave their resource defined, so each case takes a new name: r0, r1 and so
    // on.
    const std::string name = "r" + std::to_string(n++);
    RMRequest r = define(name.c_str(), 1);
    for (auto [id, value] : c.values) {
      // define() has already put a type in, so it is removed to leave the case's value as the only
      // one.
      if (id == AA_RESOURCE_TYPE) dropValues(r, {AA_RESOURCE_TYPE});
      addU32(r, id, value);
    }
    RMAnswer a = only(0, std::move(r));
    if (!c.message) {
      EXPECT_EQ(a.errorId(), 0) << name << " " << messageOf(a);
      continue;
    }
    EXPECT_EQ(a.errorId(), ERR_ATTRIBUTE_RULE) << name;
    // Messages are told apart by their first eight characters, the message number, so the wording
    // after it can change without breaking the table.
    EXPECT_EQ(messageOf(a).substr(0, 8), c.message) << name << ": " << messageOf(a);
  }
}

TEST_F(ApplicationTest, ChangesCompareWithTheCurrentValues) {
  bringUp(2);
  zv_resource_handle_t h = defineOk(define("app", 1));
  struct Case {
    std::vector<std::pair<int32_t, uint32_t>> values;
    const char *message;
  };
  // The order of the cases matters. A time-out of 8 fails in the first case, while the period is
  // 5, and passes in the last one only because the case before it has raised the period to 10.
  const Case cases[] = {
      // The time-out 8 is compared with the current period 5, not the new 10.
      {{{AA_MONITOR_COMMAND_PERIOD, 10}, {AA_MONITOR_COMMAND_TIMEOUT, 8}}, "3186-002"},
      {{{AA_MONITOR_COMMAND_PERIOD, 0}}, "3186-005"},
      {{{AA_MONITOR_COMMAND_PERIOD, 4}}, "3186-002"},
      {{{AA_RUN_COMMANDS_SYNC, 3}}, "3186-009"},
      {{{AA_PROTECTION_MODE, 5}}, "3186-020"},
      {{{AA_MONITOR_COMMAND_PERIOD, 10}}, nullptr},
      {{{AA_MONITOR_COMMAND_TIMEOUT, 8}}, nullptr},
  };
  for (const Case &c : cases) {
    RMRequest r = onHandle(RMRequestKind::SetAttributeValues, h);
    for (auto [id, value] : c.values) addU32(r, id, value);
    // The change goes in through node 2 although the define went through node 1, so any node has
    // to accept changes.
    std::vector<RMAnswer> answers = rmf_test::run(rmcp(1), std::move(r));
    ASSERT_FALSE(answers.empty());
    if (!c.message) {
      EXPECT_EQ(answers[0].errorId(), 0) << messageOf(answers[0]);
      // The next case is compared with the value just set, so the change must have arrived before
      // it is sent.
      converge();
      continue;
    }
    EXPECT_EQ(messageOf(answers[0]).substr(0, 8), c.message) << messageOf(answers[0]);
  }
  EXPECT_EQ(rcp(1, h)->getMonitorPeriod(), 10u);
  EXPECT_EQ(rcp(1, h)->getMonitorTimeout(), 8u);
}

TEST_F(ApplicationTest, OnlyRootMayRunAnApplicationAsAnotherUser) {
  bringUp(1);
  RMRequest asRoot = define("mine", 1);
  asRoot.client.uid = 4242;  // not root, and "root" is another user
  RMAnswer refused = only(0, std::move(asRoot));
  EXPECT_EQ(refused.errorId(), RM_ERR_PERMISSION) << messageOf(refused);

  // This change touches only the period, yet it is refused: what counts is the user the existing
  // application runs as, not whether the request sets a user name.
  zv_resource_handle_t h = defineOk(define("rootapp", 1));
  RMRequest change = onHandle(RMRequestKind::SetAttributeValues, h);
  addU32(change, AA_MONITOR_COMMAND_PERIOD, 9);
  change.client.uid = 4242;
  std::vector<RMAnswer> answers = rmf_test::run(rmcp(0), std::move(change));
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0].errorId(), RM_ERR_PERMISSION);

  // A client whose own user the application runs as may define it.
  RMRequest own = define("own", 1);
  own.client.uid = 0;
  EXPECT_EQ(only(0, std::move(own)).errorId(), 0);
}

TEST_F(ApplicationTest, CommandsAndUserAreCheckedOnTheResourcesNode) {
  bringUp(1);
  const std::string plain = file("plain");
  std::ofstream(plain) << "data\n";
  // Mode 0644 has no execute bit for anybody, so the file cannot be executed even by root.
  chmod(plain.c_str(), 0644);
  struct Case {
    int32_t attribute;
    std::string value;
    const char *message;
  };
  const Case cases[] = {
      {AA_START_COMMAND, "start.sh", "3186-011"},                 // not absolute
      {AA_STOP_COMMAND, file("missing"), "3186-011"},             // does not exist
      {AA_MONITOR_COMMAND, plain, "3186-011"},                    // not executable
      {AA_HEALTH_COMMAND, "/;rm -rf /", "3186-011"},              // not a file, and no shell sees it
      {AA_USER_NAME, "no-such-user-tessik", "3186-010"},
      {AA_START_COMMAND, start_ + " with \"arguments\"; and more", nullptr},  // only the path is tested
      {AA_HEALTH_COMMAND, "", nullptr},                           // no health command
  };
  int n = 0;
  for (const Case &c : cases) {
    RMRequest r = appRequest(RMRequestKind::DefineResource);
    const std::string name = "c" + std::to_string(n++);
    addText(r, AA_NAME, name);
    // Adds the four usual attributes except the one under test, which follows with the case's
    // value. For the health command nothing is left out, as it is not among the four.
    for (auto [id, value] : std::vector<std::pair<int32_t, std::string>>{
             {AA_START_COMMAND, start_}, {AA_STOP_COMMAND, stop_}, {AA_MONITOR_COMMAND, monitor_}, {AA_USER_NAME, "root"}})
      if (id != c.attribute) addText(r, id, value);
    addText(r, c.attribute, c.value);
    addU32(r, AA_RESOURCE_TYPE, 0);
    addNode(r, nodeIdOf(1));
    RMAnswer a = only(0, std::move(r));
    if (!c.message) {
      EXPECT_EQ(a.errorId(), 0) << name << " " << messageOf(a);
      continue;
    }
    // A failed check of user or command gives ERR_CHECK, where a broken value rule gives
    // ERR_ATTRIBUTE_RULE.
    EXPECT_EQ(a.errorId(), ERR_CHECK) << name << " " << messageOf(a);
    EXPECT_EQ(messageOf(a).substr(0, 8), c.message) << name << ": " << messageOf(a);
  }
  // A change is checked the same way, and a refused one changes nothing.
  zv_resource_handle_t h = defineOk(define("changing"));
  RMRequest change = onHandle(RMRequestKind::SetAttributeValues, h);
  addText(change, AA_MONITOR_COMMAND, "relative.sh");
  std::vector<RMAnswer> refused = rmf_test::run(rmcp(0), std::move(change));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(messageOf(refused[0]).substr(0, 8), "3186-011") << messageOf(refused[0]);
  EXPECT_EQ(rcp(0, h)->getMonitorCommand(), monitor_);
  RMRequest user = onHandle(RMRequestKind::SetAttributeValues, h);
  addText(user, AA_USER_NAME, "no-such-user-tessik");
  refused = rmf_test::run(rmcp(0), std::move(user));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(messageOf(refused[0]).substr(0, 8), "3186-010") << messageOf(refused[0]);
  EXPECT_EQ(rcp(0, h)->getUserName(), "root");

  // The error names the attribute.
  RMRequest r = define("named");
  // Only the stop command is made bad, so the name in the message must be that of the attribute
  // that failed.
  dropValues(r, {AA_STOP_COMMAND});
  addText(r, AA_STOP_COMMAND, "relative");
  EXPECT_NE(messageOf(only(0, std::move(r))).find("StopCommand"), std::string::npos);
}

// The node of a fixed application (or of a floating one's constituent) decides, before
// anything replicates, on what only it can tell: its user and commands for a define or a
// change, whether the application is online for an undefine. Its refusal leaves every
// node as it was.
TEST_F(ApplicationTest, TheApplicationsNodeDecidesBeforeAnyNodeChanges) {
  bringUp(3);
  // Number of resources that node index i holds; 0 on each index shows that a refused define left
  // nothing behind.
  auto resourcesOn = [&](size_t i) {
    return rccp(i)->enumerateRcps([](dorv_rmf2v::RMRcp *, void *) { return 1; }, nullptr);
  };
  // define() names node 1 for a fixed resource and no node for a floating one. Dropping the list
  // first makes node 2 the only entry in both cases.
  auto onNode2 = [&](const char *name, uint32_t type) {
    RMRequest r = define(name, type);
    dropValues(r, {AA_NODE_IDS});
    addNode(r, nodeIdOf(2));
    return r;
  };
  for (uint32_t type : {0u, 1u}) {  // fixed on node 2, and floating with its constituent there
    RMRequest bad = onNode2("bad", type);
    dropValues(bad, {AA_START_COMMAND});
    addText(bad, AA_START_COMMAND, "relative.sh");
    // Index 2 is node 3, which is not the node the application is placed on, so the refusal has to
    // come from a node other than the one that takes the request.
    std::vector<RMAnswer> refused = rmf_test::run(rmcp(2), std::move(bad));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(messageOf(refused[0]).substr(0, 8), "3186-011") << type << ": " << messageOf(refused[0]);
    converge();
    // Checked for each type, so the floating round also starts with no resource on any node.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(resourcesOn(i), 0u) << type << " " << i;
  }

  RMAnswer defined = rmf_test::run(rmcp(2), onNode2("remote", 0))[0];
  ASSERT_EQ(defined.errorId(), 0) << messageOf(defined);
  const zv_resource_handle_t h = defined.handle;
  converge();
  RMRequest change = onHandle(RMRequestKind::SetAttributeValues, h);
  addText(change, AA_MONITOR_COMMAND, "relative.sh");
  // Sent through node 1 for an application on node 2; afterwards all three nodes must still show
  // the monitor command of the define.
  std::vector<RMAnswer> refused = rmf_test::run(rmcp(0), std::move(change));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(messageOf(refused[0]).substr(0, 8), "3186-011") << messageOf(refused[0]);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rcp(i, h)->getMonitorCommand(), monitor_) << i;

  setState(1);  // node 2's monitor command finds it online
  RMAnswer online = only(0, onHandle(RMRequestKind::UndefineResources, h));
  EXPECT_EQ(messageOf(online).substr(0, 8), "3186-024") << messageOf(online);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(rcp(i, h), nullptr) << i;
  RMRequest forced = onHandle(RMRequestKind::UndefineResources, h);
  // Option 1 forces the undefine, which passes even though the monitor command still reports the
  // application online.
  forced.options = 1;
  EXPECT_EQ(only(1, std::move(forced)).errorId(), 0);
  converge();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(resourcesOn(i), 0u) << i;
}

// A user made for the test, removed at its end; none when not root.
class TestUser {
 public:
  // Does nothing unless the process is root and useradd can be run. A user left by an earlier run
  // is deleted first, since useradd fails for a name that exists.
  TestUser() {
    if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0) return;
    std::system("/usr/sbin/userdel tessiktu >/dev/null 2>&1");
    if (std::system("/usr/sbin/useradd -M -s /bin/sh tessiktu >/dev/null 2>&1") == 0) made_ = true;
  }
  // Deletes the user only if this object created it.
  ~TestUser() {
    if (made_) std::system("/usr/sbin/userdel tessiktu >/dev/null 2>&1");
  }
  bool made() const { return made_; }

 private:
  // Set only after useradd succeeded; the test is skipped while it is false.
  bool made_ = false;
};

TEST_F(ApplicationTest, CommandsRunAsTheConfiguredUser) {
  TestUser user;
  if (!user.made()) GTEST_SKIP() << "needs root to make a test user";
  bringUp(1);
  const std::string out = file("out");
  const std::string writable = file("shared");
  mkdir(writable.c_str(), 0777);
  // The mode given to mkdir() is reduced by the umask, so it is set again; the test user must be
  // able to create a file in this directory.
  chmod(writable.c_str(), 0777);
  chmod(file("").c_str(), 0755);
  // The first line is written with > and the second with >>, so the file holds the result of the
  // last run alone: the user's name, then RESETSTOP.
  const std::string who = script("who.sh", "id -un > " + writable + "/who; echo \"$RESETSTOP\" >> " + writable + "/who");
  const std::string secret = file("secret.sh");
  std::ofstream(secret) << "#!/bin/sh\nexit 0\n";
  chmod(secret.c_str(), 0700);  // root's alone: the user may not run it

  // Root could run this script, so the refusal shows that the check uses the rights of the
  // configured user and not those of the manager.
  RMRequest bad = define("secret");
  dropValues(bad, {AA_USER_NAME, AA_START_COMMAND});
  addText(bad, AA_USER_NAME, "tessiktu");
  addText(bad, AA_START_COMMAND, secret);
  EXPECT_EQ(messageOf(only(0, std::move(bad))).substr(0, 8), "3186-011");

  RMRequest r = define("asuser");
  dropValues(r, {AA_USER_NAME, AA_START_COMMAND});
  addText(r, AA_USER_NAME, "tessiktu");
  addText(r, AA_START_COMMAND, who);
  zv_resource_handle_t h = defineOk(std::move(r));
  // The script's output is read right after this answer, so the test relies on the online being
  // answered only once the start command has ended.
  EXPECT_EQ(only(0, onHandle(RMRequestKind::Online, h)).errorId(), 0);
  EXPECT_EQ(readFile(writable + "/who"), "tessiktu\n0\n");
}

TEST_F(ApplicationTest, StartAndStopMapExitCodesAndTimeOuts) {
  bringUp(1);
  const std::string failing = script("fail.sh", "echo out-text; echo err-text >&2; exit 3");
  // The file "hung" tells the test that the command is running; the sleep then keeps it there
  // until the time-out passes on the test's clock.
  const std::string hanging = script("hang.sh", "touch " + file("hung") + "; sleep 30");
  struct Case {
    std::string start, stop;
    uint32_t sync;
    RMRequestKind kind;
    const char *message;  // null: success
    bool advance;         // the command's time-out passes
  };
  // The same failing script gives 3186-006 as a synchronous start, 3186-007 as a stop and no error
  // as a start with sync 0. The hanging script gives 3186-017 as a start and 3186-018 as a stop.
  const Case cases[] = {
      {start_, stop_, 1, RMRequestKind::Online, nullptr, false},
      {failing, stop_, 1, RMRequestKind::Online, "3186-006", false},
      {start_, failing, 1, RMRequestKind::Offline, "3186-007", false},
      {hanging, stop_, 1, RMRequestKind::Online, "3186-017", true},
      {start_, hanging, 1, RMRequestKind::Offline, "3186-018", true},
      // Not synchronous: the start completes without error whatever its exit code.
      {failing, stop_, 0, RMRequestKind::Online, nullptr, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    RMRequest r = appRequest(RMRequestKind::DefineResource);
    const std::string name = "s" + std::to_string(n++);
    addText(r, AA_NAME, name);
    addText(r, AA_START_COMMAND, c.start);
    addText(r, AA_STOP_COMMAND, c.stop);
    addText(r, AA_MONITOR_COMMAND, monitor_);
    addText(r, AA_USER_NAME, "root");
    addU32(r, AA_RESOURCE_TYPE, 0);
    addU32(r, AA_RUN_COMMANDS_SYNC, c.sync);
    addNode(r, nodeIdOf(1));
    zv_resource_handle_t h = defineOk(std::move(r));
    EXPECT_EQ(rccp(0)->rowNumber(&h, AA_RUN_COMMANDS_SYNC), c.sync);
    // Submitted without waiting for the answer, because in the hanging cases the clock has to be
    // moved while the request is still open.
    auto collector = std::make_shared<RMReplyCollector>();
    rmcp(0).submit(onHandle(c.kind, h), collector);
    if (c.advance) {
      // The clock may move only once the command runs; moved earlier, the time would pass before
      // there is a running command to time out.
      ASSERT_TRUE(eventually([&] { return access(file("hung").c_str(), F_OK) == 0; }));
      // Removed so that the second hanging case waits for its own command and not for the file of
      // the first.
      unlink(file("hung").c_str());
      advance(seconds(DEFAULT_COMMAND_TIMEOUT));
    }
    ASSERT_TRUE(collector->waitComplete()) << name;
    std::vector<RMAnswer> answers = collector->answers();
    ASSERT_EQ(answers.size(), 1u);
    if (!c.message) {
      EXPECT_EQ(answers[0].errorId(), 0) << name << " " << messageOf(answers[0]);
      continue;
    }
    EXPECT_EQ(messageOf(answers[0]).substr(0, 8), c.message) << name << ": " << messageOf(answers[0]);
    EXPECT_EQ(answers[0].errorId(), c.kind == RMRequestKind::Online ? ERR_START : ERR_STOP);
    // The message of a failed synchronous start carries the exit code and what the command wrote
    // to both standard output and standard error.
    if (c.start == failing && c.sync == 1) {
      EXPECT_NE(messageOf(answers[0]).find("exit code is 3"), std::string::npos);
      EXPECT_NE(messageOf(answers[0]).find("out-text"), std::string::npos);
      EXPECT_NE(messageOf(answers[0]).find("err-text"), std::string::npos);
    }
  }
  // One entry for the hanging start and one for the hanging stop; the cases that merely fail must
  // add none.
  std::vector<unsigned> rows = logRows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), LOG_COMMAND_TIMEOUT), 2);
}

TEST_F(ApplicationTest, MonitorExitCodesBecomeOpState) {
  bringUp(1);
  zv_resource_handle_t h = defineOk(define("watched"));
  ApplicationRcp *app = rcp(0, h);
  // Set before monitoring begins, so that the first run already finds the application online.
  setState(1);
  startMonitoring(h, {AD_OPSTATE});
  ASSERT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_ONLINE; }));
  // Counts the run that showed the online state; each step of the loop adds one.
  size_t runs = 1;
  // Each state differs from the one before: once it shows, the next run is scheduled.
  for (int code : {2, 3, 4, 5, 6, 7, 8, 9, 1, 0}) {
    // The new exit code is in the file before the clock moves, so the run that becomes due reads
    // it. In the first step the file gets 2, one period passes, and run 2 must show the state for
    // 2.
    setState(code);
    advanceScheduled(seconds(DEFAULT_MONITOR_PERIOD));
    const uint32_t expected = opStateOfExitCode(code);
    ++runs;
    // Run count and state must match together: the state alone could come from an extra run, the
    // count alone would not show that the result was taken over.
    EXPECT_TRUE(eventually([&] { return monitorRuns() == runs && app->getOpState() == expected; }))
        << code << " runs " << monitorRuns() << " state " << app->getOpState();
  }
  // The loop takes its expected states from this same function, so these lines pin some results to
  // fixed values: 7, 9 and -1 all give 0.
  EXPECT_EQ(opStateOfExitCode(7), 0u);
  EXPECT_EQ(opStateOfExitCode(9), 0u);
  EXPECT_EQ(opStateOfExitCode(-1), 0u);

  // A monitor command that outlives its time-out is killed and leaves the log entry.
  RMRequest slow = onHandle(RMRequestKind::SetAttributeValues, h);
  addText(slow, AA_MONITOR_COMMAND, script("slow.sh", "touch " + file("slow") + "; sleep 30"));
  ASSERT_EQ(only(0, std::move(slow)).errorId(), 0);
  converge();
  advanceScheduled(seconds(DEFAULT_MONITOR_PERIOD));
  // As with a hanging start, the monitor command must be running before its time-out is allowed to
  // pass.
  ASSERT_TRUE(eventually([&] { return access(file("slow").c_str(), F_OK) == 0; }));
  advance(seconds(DEFAULT_MONITOR_TIMEOUT));
  EXPECT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_UNKNOWN; }));
  EXPECT_TRUE(eventually([&] {
    std::vector<unsigned> rows = logRows();
    return std::count(rows.begin(), rows.end(), LOG_MONITOR_TIMEOUT) == 1;
  }));
}

TEST_F(ApplicationTest, HealthFollowsTheOnlineApplication) {
  bringUp(1);
  const std::string health = file("health");
  // The health script exits with the number in this file, and that number is expected as the
  // health state unchanged: first 7, later 9.
  std::ofstream(health) << "7\n";
  RMRequest r = define("healthy");
  addText(r, AA_HEALTH_COMMAND, script("health.sh", "exit $(cat " + health + ")"));
  zv_resource_handle_t h = defineOk(std::move(r));
  ApplicationRcp *app = rcp(0, h);
  startMonitoring(h, {AD_OPSTATE, AD_HEALTH_STATE, AD_HEALTH_MESSAGE});
  // The application is offline at first, so no health is reported although a health command is
  // configured.
  ASSERT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_OFFLINE; }));
  EXPECT_EQ(app->getHealthState(), 0u);

  ASSERT_EQ(only(0, onHandle(RMRequestKind::Online, h)).errorId(), 0);
  // The online refreshes OpState at once; the health command runs as it turns online.
  EXPECT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_ONLINE; }));
  EXPECT_TRUE(eventually([&] { return app->getHealthState() == 7; }));
  std::ofstream(health) << "9\n";
  // Virtual time passes in steps shorter than the health time-out, each followed by a short
  // real wait for a run that became due, so that no run is timed out while it still runs.
  bool healthy = false;
  // At most 20 steps of 4 seconds, 80 seconds on the test's clock, with up to one real second of
  // waiting in each; the loop ends as soon as 9 shows.
  for (int step = 0; step < 20 && !healthy; ++step) {
    advance(seconds(4));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!(healthy = app->getHealthState() == 9) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(healthy);

  ASSERT_EQ(only(0, onHandle(RMRequestKind::Offline, h)).errorId(), 0);
  EXPECT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_OFFLINE; }));
  // Read without waiting: once the offline state shows, the health state and message must already
  // be reset.
  EXPECT_EQ(app->getHealthState(), 0u);
  EXPECT_EQ(app->getHealthMessage(), "");
}

TEST_F(ApplicationTest, StartCommandExpandsClassTokensAndGetsTheEnvironment) {
  bringUp(1);
  RMRequest r = define("expanding");
  dropValues(r, {AA_START_COMMAND});
  // The class token appears twice but only one supporting handle is given below, so one of them is
  // replaced. The token of the other class and the lone percent sign have to come through
  // unchanged.
  addText(r, AA_START_COMMAND, start_ + " %VEK.Application% %VEK.Other% %VEK.Application% 100%");
  addText(r, AA_INSTANCE_NAME, "db1");
  addText(r, AA_INSTANCE_LOCATION, "/srv/db1");
  zv_resource_handle_t h = defineOk(std::move(r));
  RMRequest online = onHandle(RMRequestKind::Online, h);
  // The first handle is the resource to bring online; those after it are its supporting resources.
  online.handles.push_back(h);  // one supporting resource of the class
  ASSERT_EQ(only(0, std::move(online)).errorId(), 0);
  // quotedHandle() includes the quotes, so the expected text leaves out its first and last
  // character.
  const std::string quoted = vek_agent::quotedHandle(h);
  // The shell takes the quotes; the handle is one argument. The second token of the
  // class finds no unused resource and stays.
  EXPECT_EQ(readFile(file("args")), quoted.substr(1, quoted.size() - 2) + " %VEK.Other% %VEK.Application% 100%\n");
  const std::string env = readFile(file("env"));
  EXPECT_NE(env.find("RESETSTOP=0\n"), std::string::npos);
  EXPECT_NE(env.find("INSTANCENAME=db1\n"), std::string::npos);
  EXPECT_NE(env.find("INSTANCELOCATION=/srv/db1\n"), std::string::npos);
  EXPECT_EQ(env.find("HOME="), std::string::npos);  // nothing of the daemon's environment

  // The expansion is sized to what it inserts: many tokens with long handles.
  std::vector<zv_resource_handle_t> many(40, h);
  std::string command = "/bin/x";
  for (int i = 0; i < 40; ++i) command += " %VEK.Application%";
  const std::string expanded = rccp(0)->expandCmd(command, many.data(), 40);
  // Every token is replaced here: the 6 characters of "/bin/x", then 40 times one space and one
  // quoted handle.
  EXPECT_EQ(expanded.size(), std::string("/bin/x").size() + 40 * (1 + quoted.size()));
  // The handle below has another class id, so its name has to come from this lookup for the token
  // to match.
  rccp(0)->setClassNameLookup([](uint16_t) { return std::string("VEK.ServiceIP"); });
  zv_resource_handle_t other = h;
  other.class_id = static_cast<uint16_t>(h.class_id + 1);
  EXPECT_EQ(rccp(0)->expandCmd("/bin/x %VEK.ServiceIP%", &other, 1), "/bin/x " + vek_agent::quotedHandle(other));
}

TEST_F(ApplicationTest, YrnEventsSetTheHealthOfAnOnlineApplication) {
  bringUp(1);
  zv_resource_handle_t h = defineOk(define("console"));
  ApplicationRcp *app = rcp(0, h);
  // Sends one event text as the single input field of the action. The field points into the
  // caller's string, which lives until only() has returned.
  auto send = [&](const std::string &text) {
    RMRequest r = onHandle(RMRequestKind::InvokeAction, h);
    r.actionId = AACT_SEND_YRN_EVENT;
    zv_value_t v{};
    v.text = const_cast<char *>(text.c_str());
    r.input.reset(RMMakeSdImm(1, {{ZV_CHAR_PTR, v}}));
    return only(0, std::move(r));
  };
  EXPECT_EQ(messageOf(send("E;severity=WARNING;END")).substr(0, 8), "3186-028");  // not online

  setState(1);
  startMonitoring(h, {AD_OPSTATE, AD_HEALTH_STATE});
  ASSERT_TRUE(eventually([&] { return app->getOpState() == WQT_OPSTATE_ONLINE; }));
  // Online with no event so far gives 256, the value that a clearing event returns to below.
  EXPECT_EQ(app->getHealthState(), 256u);
  // A semicolon inside the quotes belongs to the message and does not end the field.
  EXPECT_EQ(send("Disk;severity=WARNING;msg=\"disk; almost full\";END").errorId(), 0);
  EXPECT_EQ(app->getHealthState(), 1024u);
  EXPECT_EQ(app->getHealthMessage(), "disk; almost full");
  // An event without a message replaces the state, 1024 by 2048, but keeps the earlier message.
  EXPECT_EQ(send("Disk;severity=MINOR;END").errorId(), 0);
  EXPECT_EQ(app->getHealthState(), 2048u);
  EXPECT_EQ(app->getHealthMessage(), "disk; almost full");
  // A harmless event does not lower the state; 2048 stays until the clearing event, which also
  // empties the message.
  EXPECT_EQ(send("Disk;severity=HARMLESS;msg=fine;END").errorId(), 0);
  EXPECT_EQ(app->getHealthState(), 2048u);
  EXPECT_EQ(send("ZXW_Clearing;END").errorId(), 0);
  EXPECT_EQ(app->getHealthState(), 256u);
  EXPECT_EQ(app->getHealthMessage(), "");

  RMRequest noInput = onHandle(RMRequestKind::InvokeAction, h);
  noInput.actionId = AACT_SEND_YRN_EVENT;
  EXPECT_EQ(messageOf(only(0, std::move(noInput))).substr(0, 8), "3186-026");
  RMRequest unknown = onHandle(RMRequestKind::InvokeAction, h);
  unknown.actionId = 7;
  EXPECT_EQ(only(0, std::move(unknown)).errorId(), RM_ERR_UNKNOWN_ACTION);
}

TEST_F(ApplicationTest, CoordinationAndDeleteRefuseOnlineApplications) {
  bringUp(1);
  zv_resource_handle_t h = defineOk(define("busy"));
  setState(1);
  // Builds the class action from the given fields. An empty list leaves the input unset, which is
  // how the missing input is tested below.
  auto coordination = [&](std::initializer_list<RMSdImm> fields) {
    RMRequest r = appRequest(RMRequestKind::InvokeClassAction);
    r.actionId = ACACT_CONFIG_COORDINATION_ALL;
    if (fields.size() > 0) r.input.reset(RMMakeSdImm(static_cast<uint32_t>(fields.size()), fields));
    return only(0, std::move(r));
  };
  // Not monitored: one monitor run tells the state (online).
  RMAnswer online = coordination({RMImmU32(0), RMImmText("domain")});
  EXPECT_EQ(online.errorId(), ERR_CLASS_ONLINE);
  EXPECT_EQ(messageOf(online).substr(0, 8), "3186-025");
  // The fields are a count, the domain name and then a name and id for each node. The application
  // is on node 1, so naming only node 2 passes, and naming node 1 is refused.
  RMAnswer otherNode = coordination({RMImmU32(1), RMImmText("domain"), RMImmText("node2"), RMImmU64(nodeIdOf(2))});
  EXPECT_EQ(otherNode.errorId(), 0) << messageOf(otherNode);
  ASSERT_TRUE(otherNode.output);
  EXPECT_EQ(otherNode.output->elements[0].value.u32, 1u);
  EXPECT_EQ(coordination({RMImmU32(1), RMImmText("domain"), RMImmText("node1"), RMImmU64(nodeIdOf(1))}).errorId(),
            ERR_CLASS_ONLINE);
  // Bad input in four forms: none at all, a count of 3 or of 1 with no node after it, and a node
  // id of 0.
  EXPECT_EQ(messageOf(coordination({})).substr(0, 8), "3186-026");
  EXPECT_EQ(messageOf(coordination({RMImmU32(3), RMImmText("domain")})).substr(0, 8), "3186-026");
  EXPECT_EQ(messageOf(coordination({RMImmU32(1), RMImmText("domain")})).substr(0, 8), "3186-026");
  EXPECT_EQ(messageOf(coordination({RMImmU32(1), RMImmText("d"), RMImmText("n"), RMImmU64(0)})).substr(0, 8),
            "3186-026");

  // An undefine without the force option is refused while the application is online, and the
  // message names the resource.
  RMAnswer refused = only(0, onHandle(RMRequestKind::UndefineResources, h));
  EXPECT_EQ(refused.errorId(), ERR_ATTRIBUTE_RULE);
  EXPECT_NE(messageOf(refused).find("\"busy\""), std::string::npos) << messageOf(refused);
  // Nothing watches the resource, so the same action passes as soon as the file says offline; the
  // state is asked for anew.
  setState(2);
  EXPECT_EQ(coordination({RMImmU32(0), RMImmText("domain")}).errorId(), 0);
  setState(1);
  RMRequest forced = onHandle(RMRequestKind::UndefineResources, h);
  forced.options = 1;
  EXPECT_EQ(only(0, std::move(forced)).errorId(), 0);
}

}  // namespace
}  // namespace tessik_test
