/*
 * Checks the diagnostic texts that the bridge gives for the engine's resources, mostly against
 * whole reports or exact pieces of them. Two tests use the report buffer and the bit function
 * alone; the others share a fixture that defines a small policy, then set engine variables, record
 * history or hold the lock before they ask for a report. Time stands still unless a test advances
 * it, which keeps the texts the same from run to run. Each text arrives as a character array that
 * the caller owns, and one helper turns it into a string and frees it.
 */
#include <stdlib.h>

#include <thread>

#include "daemon/bridge/KarvReport.h"
#include "daemon/bridge/tests/BridgeWorld.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"
#include "platform/base/NodePath.h"
#include "platform/base/VirtualClock.h"

namespace {

// The engine's clock stands still and its history file goes under a root of the test's own,
// both before the engine exists, so reports repeat.
struct StillEngineTime {
  StillEngineTime() {
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // array and not a literal.
    char pattern[] = "/tmp/diagnostics-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    dorv_base::setProcessClock(&clock);
  }
  // The clock is a member, so the process has to let go of it before it dies. In the fixture this
  // base is listed ahead of BridgeWorld and is therefore destroyed after it: the directory and the
  // clock outlast the world that uses them.
  ~StillEngineTime() {
    dorv_base::setProcessClock(nullptr);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
  }
  dorv_base::VirtualClock clock;
  std::string root;
};

// Takes ownership of the text and frees it with delete[]; the text must not be null.
std::string taken(char *text) {
  std::unique_ptr<char[]> owned(text);
  return owned.get();
}

// Capacity counts characters of text and grows to twice its value plus one: 4095, 8191, 16383,
// 32767. After 4095 + 1 characters, another 20000 bring the length to 24096, which 16383 cannot
// hold, so a single append takes two steps at once.
TEST(KarvReport, GrowsByDoublingPlusOneAndHandsOverItsText) {
  TOLVA_KARV::Report report;
  EXPECT_EQ(report.capacity(), 4095);
  // Null and empty pieces add nothing and do not grow the buffer.
  report.append(nullptr);
  report.append("");
  EXPECT_EQ(report.length(), 0);
  const std::string line(4095, 'a');
  report.append(line.c_str());
  EXPECT_EQ(report.capacity(), 4095) << "a full text still fits";
  report.append("b");
  EXPECT_EQ(report.capacity(), 8191);
  report.append(std::string(20000, 'c').c_str());
  EXPECT_EQ(report.capacity(), 32767);
  EXPECT_EQ(report.length(), 24096);
  const std::string copy = taken(report.read(false));
  EXPECT_EQ(copy, line + "b" + std::string(20000, 'c'));
  EXPECT_EQ(report.length(), 24096) << "a copy leaves the report as it was";
  // Reading with true hands over the text and starts again: the length is 0 and the capacity is
  // back at 4095. A second read then gives an empty string, not null.
  EXPECT_EQ(taken(report.read(true)), copy);
  EXPECT_EQ(report.length(), 0);
  EXPECT_EQ(report.capacity(), 4095);
  EXPECT_EQ(taken(report.read(true)), "");
  const std::string longText(1000, 'x');
  // The width of 8 puts seven blanks before the 7, after the two of the format itself. The 1000
  // characters that follow show that a long formatted piece is not cut.
  report.appendFormat("  %8uX  %s", 7u, "short");
  report.appendFormat("  (%s)", longText.c_str());
  EXPECT_EQ(taken(report.read(false)), "         7X  short  (" + longText + ")");
}

// For a value above 0 the rows give the smallest position p with value <= 2^(p-1), so a value
// between two powers of two counts as the higher one. 4 is 2^2 and gives 3, and 3 is rounded up to
// the same 3. 0x80000001 lies above 2^31 and gives 33, one more than a 32-bit value has bits.
TEST(KarvReport, BitPositions) {
  const std::pair<uint32_t, long> rows[] = {{0, 0},    {1, 1},          {2, 2},          {3, 3},
                                            {4, 3},    {512, 10},       {0x10000, 17},   {0x80000000, 32},
                                            {0x80000001, 33}, {0xFFFFFFFF, 33}};
  for (const auto &[value, position] : rows) EXPECT_EQ(TOLVA_KARV::bitmapping(value), position) << value;
}

// The daemon's policy through the bridge: two nodes, a group nominally online of a fixed
// database, an application that depends on it and a floating address, the database ordered
// online.
class KarvDiagnostics : public ::testing::Test, public StillEngineTime, public BridgeWorld {
 protected:
  // Everything is set on the daemon's objects first, and defineResource then brings it to the
  // engine in one go. Only the group is named in that call; its members, the relationship and the
  // constituents of ip show up in the reports without calls of their own.
  KarvDiagnostics() {
    startWithNodes({n1, n2});
    for (Node *n : {n1, n2}) rg1->addAllowedNode(n);
    relationship(app, {db}, DEPENDSON);
    // ip has no node of its own. It becomes floating over both nodes, and the two fixed resources
    // of the same name are attached to it as constituents by ResSwitch.
    ip->setType(WQT_TYPE_FLOATING);
    const uint64_t nodeIds[] = {n1->getNodeID(), n2->getNodeID()};
    ip->setNodeList(nodeIds, 2);
    for (Resource *constituent : {ipOn1, ipOn2}) constituent->ResSwitch(ip);
    // ip itself is left out, which is why its report shows Reported: Unknown while Observed is
    // Offline.
    for (Resource *offline : {db, app, ipOn1, ipOn2}) offline->setState(WQT_OPSTATE_OFFLINE);
    EXPECT_EQ(bridge->defineResource(rg1), RC_OK);
    // The actions belong to the caller and are deleted without being carried out. db therefore
    // stays offline with its online order outstanding, and the reports below count on that.
    for (Action *action : drain()) delete action;
  }
  std::string report(const std::string &name) { return taken(bridge->getDiagnostics(name.c_str())); }
  std::string report(ResBase *object) { return taken(bridge->getDiagnostics(object)); }
  // getName hands over an owned text too. The result is the engine's name, such as
  // db/Fixed/VEK.App/n1, to which a section suffix can be added.
  static std::string name(ResBase *object) { return taken(TOLVA_KARV::getName(object)); }

  Node *n1 = node(1), *n2 = node(2);
  RG *rg1 = group("rg1", 0, WQT_OPSTATE_ONLINE);
  Resource *db = fixed("db", n1, rg1);
  Resource *app = fixed("app", n1, rg1);
  Resource *ip = fixed("ip", nullptr, rg1);
  // These two share the name ip with the floating resource; the engine tells them apart as
  // ip/Fixed/VEK.App/n1, ip/Fixed/VEK.App/n2 and ip/Float/VEK.App.
  Resource *ipOn1 = fixed("ip", n1);
  Resource *ipOn2 = fixed("ip", n2);
};

// The golden reports: each nature's status section, a group's requests and a resource's votes.
TEST_F(KarvDiagnostics, ReportsOfAGroupAFixedResourceAFloatingAggregateANodeAndTheCluster) {
  // Compared as a whole, blanks included. The dash stands 16 columns after the start of each
  // status word, and a line without text still ends in a blank after the dash, so trimming
  // trailing blanks here breaks the match. An arrow "+--- --->" is a relationship that goes out
  // from the reported resource, "<--- ----" one that comes in. A variable with no value is shown
  // as *null (0x)*.
  EXPECT_EQ(report(rg1), R"(Resource: rg1/ResGroup/VEK.ResourceGroup
    type: TOLVA Resource Group
  Status -
      Observed: Offline         - SoftDown
       Desired: Online          - Online
      (Nominal: Online          - Nominal State: Online)
    Automation: Idle            - Unknown at Config load
     Startable: Yes             - Yes
       Binding: Bound           - Bound
      Compound: Awaiting        - Awaiting

Resource Based Quorum: None            - 
  Members and Memberships:
      +---HasMember                       ---> db/Fixed/VEK.App/n1
      +---HasMember                       ---> app/Fixed/VEK.App/n1
      +---HasMember                       ---> ip/Fixed/VEK.App/n1
      +---bind/HasMember                  ---> db/Fixed/VEK.App/n1
      +---bind/HasMember                  ---> app/Fixed/VEK.App/n1
      +---bind/HasMember                  ---> ip/Float/VEK.App
  Group Constraint: None           
  Binding Constraints:
  Flags:
    None
  Orders:
    Outstanding Order: *null (0x)*     - 
  Dependencies:
    Start: Satisfied
      +---InCluster                       ---> Cluster
    Stop: Satisfied
  Binding exceptions:
    There are unbound members.
  Static Relationships:
      +---InCluster                       ---> Cluster
  Dynamic Relationships:
      +---bind/HasMember                  ---> db/Fixed/VEK.App/n1
      +---bind/HasMember                  ---> app/Fixed/VEK.App/n1
      +---bind/HasMember                  ---> ip/Float/VEK.App
)");
  const std::string groupRequests = report(name(rg1) + "/reqs");
  // The status part was compared above, so the text is cut at the heading. Without the heading,
  // find gives npos and substr throws, which fails the test.
  EXPECT_EQ(groupRequests.substr(groupRequests.find("Requests:")), R"(Requests:

     Type: desiredStatus
   Source: tolva
   Action:        8X  (Online)
 Priority:  7602176X

End of Requests.
)");

  // The group's request arrives at db as a vote: the same action 8, with rg1 named as the resource
  // it comes from, and a priority of 7602184 against the request's 7602176. Automation is Ordered
  // and the outstanding order Online because the drained action was never carried out. Nominal is
  // null here, as a nominal state is shown for the group and the node.
  EXPECT_EQ(report(name(db) + "/votes"), R"(Resource: db/Fixed/VEK.App/n1
    type: Fixed Resource
  Status -
      Reported: Offline         - Offline
      Observed: Offline         - Offline
       Desired: Online          - Online
      (Nominal: *null (0x)*     - )
    Automation: Ordered         - Ordered
     Startable: Yes             - Yes
       Binding: Bound           - Bound
      Compound: InAutomation    - InAutomation

Resource Based Quorum: None            - 
  Groups and Aggregates:
      <---HasMember                       ---- rg1/ResGroup/VEK.ResourceGroup
      <---bind/HasMember                  ---- rg1/ResGroup/VEK.ResourceGroup
  Binding Constraints:
      <---Collocated                      ---- app/Fixed/VEK.App/n1
  Flags:
    None
  Orders:
    Outstanding Order: Online          - Online
             Progress: None            - 
               Reason: None            - 
  Dependencies:
    Start: Satisfied
      +---RunsOn                          ---> n1/Node/VEK.PeerNode
    Stop: Satisfied
      <---HasMember                       ---- rg1/ResGroup/VEK.ResourceGroup
      <---DependsOn                       ---- app/Fixed/VEK.App/n1
  Static Relationships:
      +---RunsOn                          ---> n1/Node/VEK.PeerNode
      <---DependsOn                       ---- app/Fixed/VEK.App/n1
  Dynamic Relationships:
      <---bind/HasMember                  ---- rg1/ResGroup/VEK.ResourceGroup
      <---bind/DependsOn                  ---- app/Fixed/VEK.App/n1
Votes:

     Type: desiredStatus
   Action:        8X  (Online)
 Priority:  7602184X
 IsWinning: Yes
   Source: tolva
 Resource: rg1/ResGroup/VEK.ResourceGroup

End of Votes.
)");

  // app depends on db, which is offline, so its start dependency is unsatisfied. The same
  // relationship is an incoming one in the report of db.
  const std::string dependent = report(app);
  EXPECT_NE(dependent.find(R"(  Dependencies:
    Start: Unsatisfied
      +---RunsOn                          ---> n1/Node/VEK.PeerNode
      +---DependsOn                       ---> db/Fixed/VEK.App/n1
)"),
            std::string::npos)
      << dependent;

  // The aggregate's report has no Flags, Orders or Dependencies section; it lists the constituents
  // instead. Selects/1 and Selects/2 come in the order of the node list given in the constructor.
  EXPECT_EQ(report(ip), R"(Resource: ip/Float/VEK.App
    type: Floating Aggregate
  Status -
      Reported: Unknown         - Unknown at Config load
                Node not Online!
      Observed: Offline         - Offline
       Desired: Online          - Online
      (Nominal: *null (0x)*     - )
    Automation: Idle            - Unknown at Config load
     Startable: Yes             - Yes
       Binding: Unbound         - Unbound
      Compound: Awaiting        - Awaiting

Resource Based Quorum: Unknown         - Resource Based Quorum is Unknown
  Constituents and Memberships:
      +---Selectable                      ---> ip/Fixed/VEK.App/n1
      +---Selectable                      ---> ip/Fixed/VEK.App/n2
      +---Selects/1                       ---> ip/Fixed/VEK.App/n1
      +---Selects/2                       ---> ip/Fixed/VEK.App/n2
      <---bind/HasMember                  ---- rg1/ResGroup/VEK.ResourceGroup
  Binding Constraints:
  Binding exceptions:
    None
  Dynamic Relationships:
      <---bind/HasMember                  ---- rg1/ResGroup/VEK.ResourceGroup
)");

  // Reported: Online and "Node not Online!" can stand together, as they come from different
  // variables. The second line goes away once correlation/node/available is 1, which a row of the
  // flag test below shows.
  EXPECT_EQ(report(n1), R"(Resource: n1/Node/VEK.PeerNode
    type: Node
  Status -
      Reported: Online          - Online
                Node not Online!
      Observed: Online          - Online
       Desired: *null (0x)*     - 
      (Nominal: Online          - Node Nominal State: Online)
    Automation: Idle            - Unknown at Config load
     Startable: *null (0x)*     - 
      Compound: *null (0x)*     - 

Resource Based Quorum: None            - 
  Flags:
    Node is empty (no active resources)
)");

  ZelResource *cluster = bridge->facade()->findResource("Cluster");
  ASSERT_NE(cluster, nullptr);
  // The logic deck's date, time, last defect and version are read from the cluster resource and
  // not written out here, so another build of the deck does not break the comparison. The members
  // listed are the nodes, the group and the floating resource; db and app, which are tied to a
  // node, do not appear.
  EXPECT_EQ(report("Cluster"), std::string(R"(Resource: Cluster
    type: Cluster

CLuster is:
  In quorum
  In session with WQT
  Automated
  Empty (no active resources)

Cluster members:
      <---InCluster                       ---- n1/Node/VEK.PeerNode
      <---InCluster                       ---- n2/Node/VEK.PeerNode
      <---InCluster                       ---- rg1/ResGroup/VEK.ResourceGroup
      <---InCluster                       ---- ip/Float/VEK.App
Logic Deck
       Compiled: )") + cluster->getVarStr("attribute/date") + " " +
                                  cluster->getVarStr("attribute/time") + "\n   Last Defect: " +
                                  cluster->getVarStr("attribute/lastapar") + "\n       Version: " +
                                  cluster->getVarStr("attribute/vrm") + "\n");
  EXPECT_EQ(bridge->getRc(), RC_OK) << "a report changes nothing";
}

// Section suffixes: the tail after the last "/" selects sections, any other tail stays part
// of the name; the name checks come first.
TEST_F(KarvDiagnostics, NamesAndTheirSectionSuffixes) {
  const std::string group = name(rg1);
  // 255 characters are still accepted and go on to the lookup, which finds nothing; 256 are
  // refused before it.
  const std::string longest(255, 'n'), tooLong(256, 'n');
  const std::string notLoaded = "\n  Not loaded into the KARVE.\n";
  // A std::string cannot hold a null pointer, hence the flag for the null row. An empty logged
  // text means that no message is checked.
  struct Row {
    const char *label;
    bool null;
    std::string name, expected, logged;
  };
  // The first three rows are refused with a message alone. The others pass those checks, so their
  // text starts with the "Resource:" line and repeats the whole name, tail included: "/votesx" is
  // no section although it begins like one.
  const Row refused[] = {
      {"null", true, "", "Null resource name passed as a parameter!\n", "getDiagnostics: Null res_name passed in!"},
      {"empty", false, "", "Empty resource name passed as a parameter!\n", "getDiagnostics: Empty res_name passed in!"},
      {"256", false, tooLong, "Resource name longer than 255 charcaters!\n",
       "getDiagnostics: res_name longer than 255 chars passed in!"},
      {"255", false, longest, "Resource: " + longest + "\n" + notLoaded, ""},
      {"votes and a letter", false, group + "/votesx", "Resource: " + group + "/votesx\n" + notLoaded, ""},
      {"another tail", false, group + "/Fixed", "Resource: " + group + "/Fixed\n" + notLoaded, ""},
  };
  for (const Row &row : refused) {
    // Calls the bridge directly, since the report helper takes a string and could not pass on a
    // null name.
    EXPECT_EQ(taken(bridge->getDiagnostics(row.null ? nullptr : row.name.c_str())), row.expected) << row.label;
    EXPECT_TRUE(row.logged.empty() || daemon.logged(row.logged)) << row.label;
  }
  EXPECT_EQ(bridge->getRc(), RC_SNO) << "an unknown name raises the result";

  struct Sections {
    const char *suffix;
    bool requests, votes, variables, history;
  };
  // A suffix adds its own section and no other, while "/all" adds the four together. With no
  // suffix the report is the status section alone.
  const Sections rows[] = {{"", false, false, false, false},   {"/reqs", true, false, false, false},
                           {"/votes", false, true, false, false}, {"/vars", false, false, true, false},
                           {"/hist", false, false, false, true},  {"/all", true, true, true, true}};
  const std::string status = report(group);
  for (const Sections &row : rows) {
    const std::string text = report(group + row.suffix);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the status section.
    EXPECT_EQ(text.rfind(status, 0), 0u) << row.suffix << ": the status section first\n" << text;
    // The heading is searched for together with the blank line after it, which keeps other text
    // with the same word from counting.
    EXPECT_EQ(text.find("Requests:\n\n") != std::string::npos, row.requests) << row.suffix;
    EXPECT_EQ(text.find("Votes:\n\n") != std::string::npos, row.votes) << row.suffix;
    EXPECT_EQ(text.find("Variables:\n\n") != std::string::npos, row.variables) << row.suffix;
    EXPECT_EQ(text.find("History:\n\n") != std::string::npos, row.history) << row.suffix;
  }
  const std::string all = report(group + "/all");
  // Each piece joins the end line of one section to the heading of the next. Finding it shows both
  // the order, which is requests, votes, variables, history, and that nothing stands between them.
  const size_t requests = all.find("\nEnd of Requests.\nVotes:\n\n"), votes = all.find("\nEnd of Votes.\nVariables:\n\n"),
               variables = all.find("\nEnd of Variables.\nHistory:\n\n");
  EXPECT_TRUE(requests != std::string::npos && votes > requests && variables > votes) << all;
  EXPECT_TRUE(all.ends_with("\nEnd of History.\n")) << all;
  EXPECT_NE(all.find("         1X  status/desired/default  (Nominal State: Online)\n"), std::string::npos) << all;

  EXPECT_EQ(report(static_cast<ResBase *>(nullptr)), "Null resource passed as a parameter!\n");
  EXPECT_TRUE(daemon.logged("getDiagnostics: Null resource passed in"));
  // Asking by object gives the same text as asking by the object's engine name.
  EXPECT_EQ(report(db), report(name(db)));
}

// Words of values outside the tables, and the order details by the outstanding order.
TEST_F(KarvDiagnostics, StatusWordsForNullUnknownAndOrderValues) {
  ZelResource *engineDb = engine(db);
  // progress tells whether the Progress and Reason lines are expected under the order.
  struct Row {
    uint32_t outstanding;
    const char *line;
    bool progress;
  };
  // The orders 0, 1 and 2 bring no details, while 4, 512 and 1024 do. 1024 has no word of its own,
  // yet its details are still printed.
  const Row rows[] = {{0, "    Outstanding Order: *null (0x)*     - set\n", false},
                      {1, "    Outstanding Order: None            - set\n", false},
                      {2, "    Outstanding Order: Prep Online     - set\n", false},
                      {4, "    Outstanding Order: Online          - set\n", true},
                      {512, "    Outstanding Order: Reset           - set\n", true},
                      {1024, "    Outstanding Order: Unrecognized!   - set\n", true}};
  for (const Row &row : rows) {
    // Written under the lock outside a sequence: no evaluation runs before the report.
    ASSERT_EQ(bridge->facade()->ObtainLock(1), 0);
    engineDb->setVar("order/automation/outstanding", row.outstanding, "set");
    // Progress and reason are set to the same values for each row, so the outstanding order alone
    // decides whether they are shown.
    engineDb->setVar("order/automation/progress", 4, "timed out");
    engineDb->setVar("order/automation/progress/reason", 0x80000, "offline sent");
    // The value 0 without a text gives the null word and nothing after the dash. 0x10000 in the
    // next line has no word for this variable, but its text is still printed.
    engineDb->setVar("status/compound", 0, nullptr);
    engineDb->setVar("status/startable", 0x10000, "far out");
    ASSERT_EQ(bridge->facade()->ReleaseLock(), 0);
    const std::string text = report(db);
    EXPECT_NE(text.find(row.line), std::string::npos) << row.outstanding << "\n" << text;
    // Both lines are searched for as one piece, so the reason has to follow the progress directly.
    EXPECT_EQ(text.find("             Progress: Timed Out       - timed out\n"
                        "               Reason: Offline Sent    - offline sent\n") != std::string::npos,
              row.progress)
        << row.outstanding << "\n"
        << text;
    EXPECT_NE(text.find("      Compound: *null (0x)*     - \n"), std::string::npos) << text;
    EXPECT_NE(text.find("     Startable: Unrecognized!   - far out\n"), std::string::npos) << text;
  }
}

// Each flag, exception and cluster line by the value that brings it, one at a time; the
// variable is written under the lock outside a sequence (no evaluation) and put back.
TEST_F(KarvDiagnostics, FlagExceptionAndClusterLinesByTheirValues) {
  struct Row {
    ResBase *object;  // null: the cluster
    const char *variable;
    uint32_t value;
    const char *line;
  };
  // Most texts run from a heading to the next line, so they also show that no other flag is
  // printed. Some values are not reported: flag/automation on a group leaves None, and
  // node/excluded counts as excluded at 1 but not at 3. Forced-down and unbindable members are
  // added below the unbound line, which the policy already brings for rg1. A nature of 3 ends the
  // report after the name, while 4 and 16 change the type line. An orphaned aggregate is listed
  // under its binding exceptions, as it has no Flags section.
  const Row rows[] = {
      {db, "flag/automation", 1, "  Flags:\n    Resource is in Manual mode\n  Orders:"},
      {db, "flag/excluded", 1, "  Flags:\n    Resources Node is excluded\n  Orders:"},
      {db, "flag/suspended", 1, "  Flags:\n    Resource recovery is Suspended\n  Orders:"},
      {db, "lock/status", 1, "  Flags:\n    Resource is locked down\n  Orders:"},
      {db, "lock/status", 2, "  Flags:\n    Resource is lock down denied!\n  Orders:"},
      {db, "request/desiredStatus/forceDown", 1, "  Flags:\n    Force Down in effect for this resource\n  Orders:"},
      {db, "resource/disallowed", 1, "  Flags:\n    Resource disallowed by group membership\n  Orders:"},
      {db, "correlation/resource/orphaned", 1, "  Flags:\n    Resource is an orphan (not in a group)\n  Orders:"},
      {db, "resource/nature", 3, "Resource: db/Fixed/VEK.App/n1\n\n  Unrecognized resource nature (3)!\n"},
      {rg1, "flag/automation", 1, "  Flags:\n    None\n  Orders:"},
      {rg1, "flag/suspended", 1, "  Flags:\n    Resource recovery is Suspended\n  Orders:"},
      {rg1, "%fd:membersUnbound", 0, "  Binding exceptions:\n    None\n"},
      {rg1, "%fd:membersForcedDown", 2, "    There are unbound members.\n    There are members being forced down.\n"},
      {rg1, "%bd:membersForcedDown", 2, "    There are unbound members.\n    There are peers being forced down.\n"},
      {rg1, "%fd:membersUnbindable", 2, "    There are unbound members.\n    None of the groups members are bindable!\n"},
      {rg1, "group/constraint", 8, "  Group Constraint: AntiCollocated \n  Binding Constraints:\n"},
      {ip, "%fd:membersUnbindable", 2, "  Binding exceptions:\n    None of the groups members are bindable!\n"},
      {ip, "correlation/resource/orphaned", 1, "  Binding exceptions:\n    Resource is an orphan (not in a group)\n"},
      {ip, "resource/nature", 4, "    type: Concurrent Aggregate\n"},
      {ip, "resource/nature", 16, "    type: Equivalency\n"},
      {n1, "node/excluded", 1, "  Flags:\n    Node is excluded\n    Node is empty"},
      {n1, "node/excluded", 3, "  Flags:\n    Node is empty"},
      {n1, "%bd:nodeEmpty", 1, "  Flags:\n    Node is not empty (there are active resources)\n"},
      {n1, "correlation/node/available", 1, "      Reported: Online          - Online\n      Observed:"},
      {n1, "reported/unknown", 1, "  - Online\n                Reported Unknown!\n                Node not Online!\n"},
      {nullptr, "flag/quorum", 1, "CLuster is:\n  Out of quorum!\n  In session with WQT\n"},
      {nullptr, "flag/session", 1, "  In quorum\n  Out of session with WQT!\n  Automated\n"},
      {nullptr, "flag/mode", 2, "  In session with WQT\n  Being brought Offline\n  Empty"},
      {nullptr, "flag/mode", 0, "  In session with WQT\n  Not being automated!\n  Empty"},
      {nullptr, "%bd:clusterEmpty", 1, "  Automated\n  Not empty (there are active resources)\n"},
  };
  Zel_KARVE &karve = *bridge->facade();
  for (const Row &row : rows) {
    ZelResource *resource = row.object != nullptr ? engine(row.object) : karve.findResource("Cluster");
    ASSERT_NE(resource, nullptr) << row.variable;
    const uint32_t old = resource->getVarInt(row.variable);
    const char *oldText = resource->getVarStr(row.variable);
    // The old text is copied before setVar replaces it. From here on oldText serves only to tell a
    // null text from an empty one.
    const std::string kept = oldText != nullptr ? oldText : "";
    ASSERT_EQ(karve.ObtainLock(1), 0);
    resource->setVar(row.variable, row.value, "set");
    ASSERT_EQ(karve.ReleaseLock(), 0);
    // The name comes from the daemon's object, so a row that changes the engine's resource/nature
    // still asks for the same resource.
    const std::string text = report(row.object != nullptr ? name(row.object) : "Cluster");
    // A failed check here does not leave the loop, so the variable is put back in any case.
    EXPECT_NE(text.find(row.line), std::string::npos) << row.variable << " " << row.value << "\n" << text;
    ASSERT_EQ(karve.ObtainLock(1), 0);
    // A text that was null goes back as null. Each row counts on the policy's own values in the
    // variables it does not set.
    resource->setVar(row.variable, old, oldText != nullptr ? kept.c_str() : nullptr);
    ASSERT_EQ(karve.ReleaseLock(), 0);
  }
}

// History grouped by (token, begin date, begin time), the triple carried from the cluster's
// own history into the history of every resource.
TEST_F(KarvDiagnostics, HistoryGroupedByItsRecordsTriple) {
  ZelStructure &structure = *ZelStructure::current;
  ZelImmStr::Handle *dbId = engine(db)->getId().getHandle();
  ZelImmStr::Handle *clusterId = bridge->facade()->findResource("Cluster")->getId().getHandle();
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  structure.recordHistory(dbId, "db one");
  EXPECT_EQ(bridge->facade()->Zel_Ins_Footprint("first item"), 0);
  structure.recordHistory(dbId, "db two");
  structure.recordHistory(clusterId, "cluster one");
  structure.recordHistory(nullptr, "nobody's");
  ASSERT_EQ(bridge->endSequence(nullptr), RC_OK);
  // 61 seconds change both the minute and the second, so the next sequence gets a triple of its
  // own.
  clock.advance(std::chrono::seconds(61));
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  // No footprint is made in this sequence, so its header line ends right after the triple.
  structure.recordHistory(dbId, "db three");
  ASSERT_EQ(bridge->endSequence(nullptr), RC_OK);

  std::vector<std::string> headers;
  // Collects the headers as the report prints them, so the expected text needs no fixed date or
  // token. The lambda captures nothing and gets the vector through the data pointer. Neighbouring
  // records with the same triple add one header: three records of db give two.
  structure.forEachResourceHistoryMsg(
      engine(db),
      [](uint32_t token, uint32_t date, uint32_t time, uint32_t, uint32_t, const char *, const char *, void *data) {
        char header[64];
        // Each number takes at most ten digits, so the header has no more than 2 + 3 * 11 + 1 = 36
        // characters.
        std::snprintf(header, sizeof header, "  %8uX%8uX%8uX ", token, date, time);
        auto &seen = *static_cast<std::vector<std::string> *>(data);
        if (seen.empty() || seen.back() != header) seen.push_back(header);
        return 1;
      },
      &headers);
  ASSERT_EQ(headers.size(), 2u);
  const std::string resource = report(name(db) + "/hist");
  EXPECT_EQ(resource.substr(resource.find("History:")), "History:\n\n" + headers[0] + "first item\ndb one\ndb two\n" +
                                                             headers[1] + "\ndb three\n\nEnd of History.\n");
  // The cluster has a record in the first sequence only, so the second header is missing here. The
  // record with the null handle has no header at all.
  const std::string cluster = report("Cluster/hist");
  EXPECT_EQ(cluster.substr(cluster.find("History:")),
            "History:\n\n" + headers[0] + "first item\ncluster one\n\nEnd of History.\n\nCluster History:\n\nnobody's\n"
                                          "\nEnd of Cluster History.\n");
}

// The report takes the engine lock on the calling thread and gives back what it took: inside
// an open sequence the sequence's level stays held, outside it the lock is free again.
TEST_F(KarvDiagnostics, TheEngineLockIsTakenOnTheCallingThreadAndGivenBack) {
  Zel_KARVE &karve = *bridge->facade();
  // Asks from a second thread, because the thread that holds the lock can take it again, as the
  // report inside the sequence does. ObtainLock(0) has to return at once when the lock is held; if
  // it waited, join would never come back while the sequence is open.
  auto othersMayTakeTheLock = [&karve] {
    int obtained = -1;
    std::thread other([&] {
      obtained = karve.ObtainLock(0);
      if (obtained == 0) karve.ReleaseLock();
    });
    // The join comes before obtained is read, so the two threads never use it at the same time.
    other.join();
    return obtained == 0;
  };
  std::string fromAnotherThread;
  // The reporting thread has ended before this thread makes its own report, so the second one can
  // only succeed if the first gave the lock back.
  std::thread command([&] { fromAnotherThread = report(rg1); });
  command.join();
  EXPECT_EQ(fromAnotherThread, report(rg1));
  EXPECT_TRUE(othersMayTakeTheLock());
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  // The text is the same inside the open sequence, and the next check shows that the report
  // released its own level of the lock but not the sequence's.
  EXPECT_EQ(report(rg1), fromAnotherThread);
  EXPECT_FALSE(othersMayTakeTheLock());
  ASSERT_EQ(bridge->endSequence(nullptr), RC_OK);
  EXPECT_TRUE(othersMayTakeTheLock());
}

// A bridge without the daemon or without its facade answers with a text of its own.
TEST_F(KarvDiagnostics, ABridgeThatIsNotSetUpSaysSo) {
  // The resource names and objects asked for are valid, so the answer depends on the state of the
  // bridge alone. The missing daemon is reported ahead of the missing facade, by name and by
  // object alike.
  TOLVA_KARV withoutDaemon(nullptr);
  EXPECT_EQ(taken(withoutDaemon.getDiagnostics("Cluster")), "TOLVA Pointer not set!\n");
  EXPECT_EQ(taken(withoutDaemon.getDiagnostics(db)), "TOLVA Pointer not set!\n");
  TOLVA_KARV withoutFacade(&daemon);  // the process's facade is the fixture's
  EXPECT_EQ(taken(withoutFacade.getDiagnostics("Cluster")), "MY_KARVE Pointer not set!\n");
  EXPECT_EQ(taken(withoutFacade.getDiagnostics(db)), "MY_KARVE Pointer not set!\n");
  EXPECT_TRUE(daemon.logged("getDiagnostics: MY_KARVE pointer not set"));
}

}  // namespace
