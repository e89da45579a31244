// The contract between the policy and the daemon's bridge: what must exist once the engine
// file ran, and what the first sequence of a defined tree reports.
#include "policy/tests/PolicyFixture.h"

#include <fstream>
#include <sstream>

#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelStructure.h"

namespace policy_test {
namespace {

using Contract = PolicyFixture;

TEST_F(Contract, TheEngineFileDefinesRolesOrdersAndTriggerAndLeavesNoUpdateOpen) {
  ASSERT_EQ(replay.loadEngineFile(PolicyDriver::encodeProgram(policySource())), RC_OK);
  EXPECT_LE(replay.mainResult(), 4);
  EXPECT_FALSE(replay.configurationUpdateOpen());
  struct Expected {
    const char *role;
    std::uint32_t order;
  };
  for (const Expected &e : {Expected{"ClusterManager", 1}, {"ClusterManager", 2}, {"ClusterManager", 4},
                            {"CMObserver", 1}, {"CMObserver", 2}, {"CMObserver", 4}, {"GroupObserver", 1},
                            {"GroupAutomater", 1}, {"GroupAutomater", 2}}) {
    ZelAgent::Role *role = ZelStructure::current->locateRole(e.role);
    ASSERT_NE(role, nullptr) << e.role;
    EXPECT_NE(role->locateOrder(e.order), nullptr) << e.role << " " << e.order;
  }
  EXPECT_NE(ZelStructure::current->locateTrigger("TolvaBase"), nullptr);
}

// The events the policy raises, and the daemon's agent subscribed to families 1 and 2 of
// every resource; the identification the diagnostics print is the source's, which a build
// may set.
TEST_F(Contract, TheEngineFileDefinesItsEventsAndSubscribesTheDaemonsAgent) {
  ASSERT_EQ(replay.loadEngineFile(PolicyDriver::encodeProgram(policySource())), RC_OK);
  EXPECT_EQ(replay.mainResult(), 0);
  EXPECT_NE(ZelStructure::current->locateEvent(2, 1), nullptr);
  EXPECT_NE(ZelStructure::current->locateEvent(2, 3), nullptr);
  ZelResource *agent = replay.facade().findResource(PolicyDriver::cv_szAgent);
  ZelResource *globals = replay.facade().findResource("ZelGlobals");
  ASSERT_NE(agent, nullptr);
  ASSERT_NE(globals, nullptr);
  EXPECT_TRUE(agent->hasRelationshipTo(ZelRelationship::FORWARD, ZelVariable::locateHandle("SubscribeEvent/TOLVA/3"),
                                       globals->getId().getHandle()));
  ASSERT_EQ(replay.startEngine({{"n1"}}), RC_OK);
  replay.endSequence();
  const std::string date = replay.variableText("Cluster", "attribute/date");
  EXPECT_FALSE(date.empty());
  EXPECT_FALSE(replay.variableText("Cluster", "attribute/time").empty());
}

TEST_F(Contract, ABuildMaySetTheIdentificationTexts) {
  ASSERT_EQ(replay.loadEngineFile(PolicyDriver::encodeProgram(
                policySource(), {"LOGIC_DATE=\"2027-01-31\";LOGIC_TIME=\"08:00:00\""})),
            RC_OK);
  ASSERT_EQ(replay.startEngine({{"n1"}}), RC_OK);
  replay.endSequence();
  EXPECT_EQ(replay.variableText("Cluster", "attribute/date"), "2027-01-31");
  EXPECT_EQ(replay.variableText("Cluster", "attribute/time"), "08:00:00");
}

TEST_F(Contract, ANewOfflineTreeIsReportedOncePassiveUnboundAndInQuorum) {
  start();
  ASSERT_EQ(replay.syncTrees({{"rg1", 2, {fixed("app", "n1")}}}), RC_OK);
  EXPECT_EQ(end(), std::vector<std::string>{report("rg1")});
  const HarvestedOrder &status = order("CMObserver", 1, "rg1");
  EXPECT_EQ(status.number("status/desired"), 2u);
  EXPECT_EQ(status.number("status/binding"), 1u);
  EXPECT_EQ(status.number("group/quorum"), 0x10u);
  EXPECT_EQ(status.number("order/move/phase"), 1u);
  EXPECT_EQ(status.text("config/pointer"), replay.object("rg1").pointer);
  EXPECT_EQ(var("Cluster", "attribute/code/version"), 7u);
  EXPECT_EQ(var("rg1", "policy/passive"), 1u);
}

// A copy of the program with every line of its contract that mentions `dropped` left out.
std::string variantWithout(const std::string &dropped, const std::filesystem::path &folder) {
  namespace fs = std::filesystem;
  const fs::path source = fs::path(policySource()).parent_path();
  fs::create_directories(folder / "rules");
  fs::copy_file(source / "TOLVA_LOGIC.tvs", folder / "TOLVA_LOGIC.tvs");
  for (const fs::directory_entry &entry : fs::directory_iterator(source / "rules")) {
    std::ifstream in(entry.path());
    std::ofstream out(folder / "rules" / entry.path().filename());
    for (std::string line; std::getline(in, line);)
      if (entry.path().filename() != "contract.tvi" || line.find(dropped) == std::string::npos) out << line << "\n";
  }
  return (folder / "TOLVA_LOGIC.tvs").string();
}

// Why MAIN must define the whole contract: without the daemon's observer role the cluster
// cannot be initialised, without the trigger MAIN itself fails and nothing is automated.
TEST(ContractParts, AProgramWithoutThemFailsTheDaemonsStart) {
  struct Case {
    const char *dropped;
    bool loads;
  };
  char pattern[] = "/tmp/policy-variant-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  for (const Case &c : {Case{"role-id=\"CMObserver\"", true}, Case{"CreateTrigger", false}}) {
    SCOPED_TRACE(c.dropped);
    std::unique_ptr<PolicyDriver> driver = makePolicyDriver();
    PolicyDriver &replay = *driver;
    const std::string program = variantWithout(c.dropped, root / (c.loads ? "observer" : "trigger"));
    const KarvRc loaded = replay.loadEngineFile(PolicyDriver::encodeProgram(program));
    if (!c.loads) {
      EXPECT_EQ(loaded, RC_OH_NO);
      EXPECT_EQ(replay.mainResult(), 8);
      continue;
    }
    EXPECT_EQ(loaded, RC_OK);
    EXPECT_EQ(replay.initCluster(), RC_OH_NO);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace policy_test
