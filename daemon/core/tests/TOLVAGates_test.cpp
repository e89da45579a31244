// The central object's command, update and version gates and its settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "daemon/core/TOLVA.h"
#include "daemon/peer/PeerVersions.h"

namespace {

// The flags a gate reads, all set the good way.
struct Flags {
  // A row names just the flags it changes, in declaration order as designated initializers
  // require. master starts false, so "all good" describes a node that is not the master.
  bool master = false, inConfig = true, karvReady = true, inConfigQuorum = true, disconnect = false, updInvalid = false,
       replaceBin = false, migration = false, newCfgInit = false;
};

// On a central object at its start values.
void apply(TOLVA &t, const Flags &f) {
  ClusterRole &role = t.role();
  // The master, configuration, disconnect and invalid-update calls are made just to switch a state
  // on; a false flag relies on the object's start value.
  if (f.master) role.setMaster(true);
  if (f.inConfig) role.enterConfig();
  role.setEngineReady(f.karvReady);
  role.setConfigQuorum(f.inConfigQuorum);
  if (f.disconnect) role.disconnect();
  if (f.updInvalid) t.setUpdInvalid();
  t.setCfgReplaceBin(f.replaceBin);
  t.setInMigration(f.migration);
  t.setNewCfgInit(f.newCfgInit);
}

}  // namespace

TEST(TOLVAGates, CommandGatesAnswerTheFirstRefusalInOrder) {
  // full is the answer of cmdAllowed, reduced that of cmdAllowed2. Several rows set a second,
  // later refusal to prove the order: "replacing" also migrates, yet answers CMD_CONFIG_INPROCESS.
  // The reduced gate passes over engine readiness, quorum and a new configuration, so "no quorum"
  // with invalid updates gives CMD_REPLICATE_ERR there.
  struct Case {
    const char *what;
    Flags flags;
    cmd_allowed_t full, reduced;
  } cases[] = {
      {"all good", {}, CMD_OK, CMD_OK},
      {"not in config", {.inConfig = false, .inConfigQuorum = false}, CMD_TOO_EARLY, CMD_TOO_EARLY},
      {"engine not ready beats the others", {.master = true, .karvReady = false, .updInvalid = true}, CMD_TOO_EARLY,
       CMD_REPLICATE_ERR},
      // The engine runs on the master only: elsewhere the command goes on to the master.
      {"engine readiness holds back the master only", {.karvReady = false}, CMD_OK, CMD_OK},
      {"no quorum", {.inConfigQuorum = false, .updInvalid = true}, CMD_NOT_INQUORUM, CMD_REPLICATE_ERR},
      {"disconnected", {.disconnect = true, .replaceBin = true}, CMD_REPLICATE_ERR, CMD_REPLICATE_ERR},
      {"replacing", {.replaceBin = true, .migration = true}, CMD_CONFIG_INPROCESS, CMD_CONFIG_INPROCESS},
      {"migrating", {.migration = true, .newCfgInit = true}, CMD_MIGRATION_INPROCESS, CMD_MIGRATION_INPROCESS},
      {"new configuration", {.newCfgInit = true}, CMD_NEWCONFIG_INIT_INPROCESS, CMD_OK},
  };
  for (const Case &c : cases) {
    // A new object for each row, since apply cannot switch every flag back off.
    TOLVA t;
    apply(t, c.flags);
    EXPECT_EQ(t.cmdAllowed(), c.full) << c.what;
    EXPECT_EQ(t.cmdAllowed2(), c.reduced) << c.what;
  }
}

TEST(TOLVAGates, UpdatesOnlyOnTheMasterInTheCluster) {
  TOLVA t;
  apply(t, {});
  EXPECT_FALSE(t.updAllowed(true));
  t.role().startConfiguration();
  EXPECT_FALSE(t.updAllowed(true));
  t.role().setMaster(true);
  EXPECT_TRUE(t.updAllowed(true));
  EXPECT_TRUE(t.updAllowed(false));
  // Outside a session the argument decides: true still lets the update through, false does not.
  t.setInSession(false);
  EXPECT_TRUE(t.updAllowed(true));
  EXPECT_FALSE(t.updAllowed(false));
  t.setInSession(true);
  // Invalid updates refuse both forms, even on the master and in session.
  t.setUpdInvalid();
  EXPECT_FALSE(t.updAllowed(true));
  EXPECT_FALSE(t.updAllowed(false));
}

TEST(TOLVAGates, CodeLevelsAgainstTheActiveVersion) {
  TOLVA t;
  // The active version is a global shared with other tests, so it is put back at the end. EXPECT
  // failures do not return early, so the restore is still reached.
  uint32_t saved = gActiveTOLVA_VN;
  gActiveTOLVA_VN = TOLVA_R11_VN;
  EXPECT_FALSE(t.codeEnabled(CODE_LEVEL_1_2_0_0));
  gActiveTOLVA_VN = 0x01020000;
  EXPECT_TRUE(t.codeEnabled(CODE_LEVEL_1_2_0_0));
  EXPECT_FALSE(t.codeEnabled(CODE_LEVEL_1_2_0_4));
  gActiveTOLVA_VN = saved;
}

TEST(TOLVAGates, ByteSwaps) {
  // The casts compare exactly 16 and 32 bits, whatever the width or sign of the returned type.
  EXPECT_EQ(static_cast<uint16_t>(TOLVA::swap16(0x1122)), 0x2211);
  EXPECT_EQ(static_cast<uint32_t>(TOLVA::swap32(0x11223344)), 0x44332211u);
}

TEST(TOLVAState, StartValuesAndAccessors) {
  TOLVA t;
  t.role().setCommittedVersion(42);
  EXPECT_EQ(t.getOurCVN(), 0u) << "not joined";
  t.role().setJoined(true);
  EXPECT_EQ(t.getOurCVN(), 42u);
  EXPECT_EQ(t.getOpQuorumState(), static_cast<uint32_t>(NO_QUORUM));
  // Any nonzero number counts as true, here 5.
  t.setInMigration(5);
  EXPECT_TRUE(t.getInMigration());
  t.setNewCfgInit(0);
  EXPECT_FALSE(t.getNewCfgInit());
  EXPECT_EQ(t.getTOLVAActiveVersion(), "1.1.1.0");
  t.setTOLVAActiveVersion(0x01020007);
  EXPECT_EQ(t.getTOLVAActiveVersion(), "1.2.0.7");
  EXPECT_EQ(t.getTOLVAActiveVersionNum(), 0x01020007u);
  t.setMasterName("node1");
  // Taken before the name is cleared, this string must keep "node1" afterwards.
  std::string copy = t.getMasterName();
  t.setMasterName(nullptr);
  EXPECT_EQ(copy, "node1");
  EXPECT_EQ(t.getMasterName(), "");
}

TEST(TOLVASettings, PublishersAndExcludedNodesAreCopies) {
  TOLVA t;
  t.setEnablePublishers("MOK WQT");
  EXPECT_EQ(t.getEnablePublishers(), "MOK WQT");
  t.setEnablePublishers("");
  EXPECT_EQ(t.getEnablePublishers(), "");
  t.setEnablePublishers("MOK");
  // Null replaces the stored list; "MOK" is not kept.
  t.setEnablePublishers(nullptr);
  EXPECT_EQ(t.getEnablePublishers(), "");

  zv_resource_handle_t a{0x4001, 3, {1, 2, 3, 4}}, b{0x4001, 3, {5, 6, 7, 8}};
  zv_array_t *nodes = cu_new_array_1(2);
  nodes->elements[0].handle = &a;
  nodes->elements[1].handle = &b;
  t.setExcludedNodes(nodes);
  // The elements point at the local handles a and b, so just the array block is freed.
  std::free(nodes);
  // Changing a after the call tests for a deep copy: the kept handle must still hold 1, not 77.
  // Storing the element pointers would fail here.
  a.id[0] = 77;
  std::vector<zv_resource_handle_t> kept = t.getExcludedNodes();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id[0], 1u);
  EXPECT_EQ(kept[1].id[0], 5u);
  t.setExcludedNodes(nullptr);
  EXPECT_TRUE(t.getExcludedNodes().empty());
}

TEST(TOLVASettings, NumbersDeckAndClassIds) {
  TOLVA t;
  t.setTimeOut(60);
  t.setResourceRestartTimeOut(5);
  t.setRetryCount(3);
  t.setAutomation(1);
  EXPECT_EQ(t.getTimeout(), 60u);
  EXPECT_EQ(t.getResourceResetTimeout(), 5u);
  EXPECT_EQ(t.getRetryCount(), 3u);
  EXPECT_EQ(t.getAutomation(), 1u);
  t.setLogicDeck("/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  EXPECT_EQ(t.getLogicDeck(), "/usr/sbin/dorv/bin/TOLVA_LOGIC.DVS");
  EXPECT_FALSE(t.getLogicDeckLoaded());
  t.setLogicDeckLoaded();
  EXPECT_TRUE(t.getLogicDeckLoaded());
  t.setTOLVAclass(LISTRG, 0x123);
  t.setTOLVAclass(LISTTEMPRSRC, 9);
  // Neither LISTTEMPRSRC nor -1 takes a class id: the 9 is dropped and both read back as 0, while
  // LISTRG keeps 0x123.
  t.setTOLVAclass(-1, 9);
  EXPECT_EQ(t.getTOLVAclass(LISTRG), 0x123);
  EXPECT_EQ(t.getTOLVAclass(LISTTEMPRSRC), 0);
  EXPECT_EQ(t.getTOLVAclass(-1), 0);
  char *copy = nullptr;
  // The accepted list comes back through the second argument as a heap string that the caller
  // frees.
  EXPECT_TRUE(TOLVA::validatePublisherList("a b", &copy, false));
  EXPECT_STREQ(copy, "a b");
  std::free(copy);
}
