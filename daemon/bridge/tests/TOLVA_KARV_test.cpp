/*
 * Checks the bridge's own workings on a live engine: the names, trace lines and handle texts it
 * composes, its lock, its configuration passes and the way it takes notices from the engine.
 * Definitions first wait in the bridge and reach the engine with a later pass, so several tests
 * look at the engine before and after one. The engine lock is held for the length of a sequence,
 * which drain() ends, so the order of these calls matters. A recording daemon keeps the traced
 * lines, by which the tests tell which path was taken.
 */
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>

#include "engine/model/ZelBridgeCallbacks.h"

#include "daemon/bridge/KarvCallbacks.h"
#include "daemon/bridge/tests/BridgeWorld.h"
#include "platform/base/CTraceManager.h"

namespace {

TEST_F(BridgeFixture, TheClusterResourceCarriesItsVariablesAndANullHandle) {
  ZelResource *cluster = bridge->facade()->findResource("Cluster");
  ASSERT_NE(cluster, nullptr);
  struct Row {
    const char *variable;
    uint32_t value;
    const char *text;
  };
  // Each variable has a number and a text, and the text gives the reason for the value. The
  // cluster starts offline, out of session and out of quorum, yet is reported as online.
  const Row rows[] = {{"config/pointer", 0, "0x0"},
                      {"resource/nature", 64, "Cluster resource"},
                      {"flag/mode", 0, "Initially offline"},
                      {"flag/session", 1, "Initially out of session"},
                      {"flag/quorum", 1, "Initially out of quorum"},
                      {"status/reported", 512, "Online"},
                      {"reported/unknown", 0, "Known status"},
                      {"status/desired/default", 1, "Cluster Nominal State: Online"},
                      {"resource/mandatory", 1, "Clusters are always mandatory"},
                      {"resource/controllable", 1, "Clusters are never controllable"},
                      {"status/binding", 2, "Clusters are always bound"}};
  for (const Row &row : rows) {
    EXPECT_EQ(cluster->getVarInt(row.variable), row.value) << row.variable;
    EXPECT_STREQ(cluster->getVarStr(row.variable), row.text) << row.variable;
  }
  // No daemon object stands behind the cluster. Its "0x0" is a result of its own, distinct from a
  // handle that is unreadable or no longer held.
  ResBase *object = nullptr;
  EXPECT_EQ(bridge->handles().find(cluster->getVarStr("config/pointer"), object), EngineHandles::PARSED_NULL);
  EXPECT_TRUE(daemon.logged("InitializeCluster: Cluster is not controllable"));
  EXPECT_TRUE(daemon.logged("TOLVA KARV Cluster initialization complete."));
}

// The engine is the process's: a second bridge gets no facade and says so, and the first
// goes on working.
TEST_F(BridgeFixture, ASecondBridgeIsRefusedItsFacade) {
  // A recorder of its own, so that the refusal's lines cannot be mistaken for those of the
  // fixture's bridge. It is declared first and so outlives `second`.
  RecordingDaemon other;
  TOLVA_KARV second(&other);
  EXPECT_EQ(second.constructionRc(), RC_OH_NO);
  EXPECT_EQ(second.facade(), nullptr);
  EXPECT_TRUE(other.logged("Instantiation of Zel_KARVE class failed!"));
  // Construction does not throw, so a bridge without a facade can still be called; it must answer
  // with an error and not reach for the engine.
  EXPECT_EQ(second.beginSequence(), RC_OH_NO);
  EXPECT_TRUE(other.logged("BeginSequence: : MY_KARVE pointer not set"));
  EXPECT_EQ(TOLVA_KARV::current(), bridge.get());
  EXPECT_EQ(bridge->beginSequence(), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
}

TEST_F(BridgeFixture, EngineNamesByKind) {
  Node *nodeA = node(1, "nodeA");
  RG *group1 = group("rg1");
  Resource *web = fixed("web", nodeA, group1);
  const std::string longName(250, 'x');
  // The suffix "/Fixed/VEK.App/nodeA" has 20 characters, so a name of 232 just fits. A group's
  // suffix "/ResGroup/VEK.ResourceGroup" has 27, so 235 comes to 262.
  Resource *longFixed = fixed(longName.substr(0, 232).c_str(), nodeA);
  RG *longGroup = group(longName.substr(0, 235).c_str());
  const struct {
    ResBase *object;
    std::string name;
  } rows[] = {{web, "web/Fixed/VEK.App/nodeA"},
              {group1, "rg1/ResGroup/VEK.ResourceGroup"},
              {nodeA, "nodeA/Node/VEK.PeerNode"},
              // 232 + 20: at the four-part limit of 252.
              {longFixed, longName.substr(0, 232) + "/Fixed/VEK.App/nodeA"},
              // 235 + 27 is above the limit of 253.
              {longGroup, "(to long)"}};
  for (const auto &row : rows) {
    // getName returns a new array that the caller owns, even for the "(to long)" text, hence the
    // array form of unique_ptr.
    std::unique_ptr<char[]> name(TOLVA_KARV::getName(row.object));
    EXPECT_EQ(name.get(), row.name);
  }
  // One character more makes 253, just over the four-part limit.
  longFixed->setName(longName.substr(0, 233).c_str());
  std::unique_ptr<char[]> tooLong(TOLVA_KARV::getName(longFixed));
  EXPECT_STREQ(tooLong.get(), "(to long)");
  // Without an old name the result is null, not an empty text. With one, only the first part of
  // the name differs.
  EXPECT_EQ(TOLVA_KARV::getOldName(group1), nullptr);
  group1->setOldName("old");
  std::unique_ptr<char[]> old(TOLVA_KARV::getOldName(group1));
  EXPECT_STREQ(old.get(), "old/ResGroup/VEK.ResourceGroup");
  EXPECT_EQ(TOLVA_KARV::whatIs(web), FIXED_RESOURCE);
  EXPECT_EQ(TOLVA_KARV::whatIs(nodeA), NODE);
  longFixed->deleteSelf();
}

// The trace lines read as printf would write them: null texts, numbers of either sign, a
// null object, and a line cut after 1023 characters.
TEST_F(BridgeFixture, TraceLinesAsPrintfWritesThem) {
  RG *group1 = group("rg1");
  const std::string longText(1100, 'y');
  // With 1024 bytes snprintf keeps 1023 characters and the terminator, the same cut the bridge
  // makes: "cut: " and 1018 times 'y'. The least and most values are also printed here because the
  // width of long depends on the platform.
  char least[1024], most[1024], cut[1024];
  std::snprintf(least, sizeof least, "%s: %ld", "least", LONG_MIN);
  std::snprintf(most, sizeof most, "%s: %ld", "most", LONG_MAX);
  std::snprintf(cut, sizeof cut, "%s: %s", "cut", longText.c_str());
  // A null second argument is cast to choose the overload: as a text it prints "(null)", as an
  // object "<NULL RESOURCE>". In the row with 1020 characters, ": " and one digit fill the line to
  // 1023, so 12345 shows only its 1.
  const struct {
    std::function<void()> write;
    std::string line;
  } rows[] = {
      {[&] { bridge->log("plain"); }, "plain"},
      {[&] { bridge->log(static_cast<const char *>(nullptr)); }, "(null)"},
      {[&] { bridge->log("count", -42L); }, "count: -42"},
      {[&] { bridge->log("least", LONG_MIN); }, least},
      {[&] { bridge->eventlog("most", LONG_MAX); }, most},
      {[&] { bridge->log("pair", static_cast<const char *>(nullptr)); }, "pair: (null)"},
      {[&] { bridge->eventlog(nullptr, "second"); }, "(null): second"},
      {[&] { bridge->log("group", group1); }, "group: rg1/ResGroup/VEK.ResourceGroup"},
      {[&] { bridge->eventlog("none", static_cast<ResBase *>(nullptr)); }, "none: <NULL RESOURCE>"},
      {[&] { bridge->log(longText.c_str()); }, longText.substr(0, 1023)},
      {[&] { bridge->log(longText.substr(0, 1020).c_str(), 12345L); }, longText.substr(0, 1020) + ": 1"},
      {[&] { bridge->log("cut", longText.c_str()); }, cut},
  };
  for (const auto &row : rows) {
    // Cleared for each row, so that a size of 1 proves that one call writes one line. The size is
    // asserted because back() on an empty vector is undefined.
    daemon.lines.clear();
    row.write();
    ASSERT_EQ(daemon.lines.size(), 1u) << row.line;
    EXPECT_EQ(daemon.lines.back(), row.line);
  }
}

// A handle text reads back as "%p" reads it, in the form the table writes and in any other.
TEST(TOLVA_KARV, HandleTextsReadAsPointersRead) {
  EngineHandles handles;
  // Only the address is used, as something to enter in the table; no ResBase is ever built here.
  alignas(8) static char held[8];
  auto *object = reinterpret_cast<ResBase *>(held);
  // The first entry gets number 1, and the expectations below rest on that: 1 is the object, 0 is
  // null, and any other number is stale.
  ASSERT_EQ(handles.enter(object), "0x1");
  for (const char *text : {"0x1", "0x0", "0x2", "0x01", "0X1", "0x1F", " 0x1", "1", "0x", "0xg", "", "0x1 ", "+0x1",
                           "-0x1", "0x0000000000000001", "0x00000000000000001", "0xffffffffffffffff", "0x1x", "x1",
                           "(nil)", "0x10000000000000000"}) {
    void *number = nullptr;
    // The C library itself gives the expected reading. "0x01" reads as 1 and finds the object,
    // "0x1F" reads as 31, which was never entered, and "x1" does not read at all.
    const bool read = std::sscanf(text, "%p", &number) == 1;
    const EngineHandles::Parsed expected = !read              ? EngineHandles::PARSED_BAD
                                           : number == nullptr ? EngineHandles::PARSED_NULL
                                           : number == reinterpret_cast<void *>(1) ? EngineHandles::PARSED_OBJECT
                                                               : EngineHandles::PARSED_STALE;
    ResBase *found = nullptr;
    EXPECT_EQ(handles.find(text, found), expected) << '"' << text << '"';
    // Whatever the failure, the caller is left with a null object, never a leftover pointer.
    EXPECT_EQ(found, expected == EngineHandles::PARSED_OBJECT ? object : nullptr) << '"' << text << '"';
  }
}

// setRc replaces the kept result only with a worse one: RC_NOGO after RC_SNO changes nothing,
// while RC_OH_NO takes its place.
TEST(TOLVA_KARV, TheWorstResultIsKept) {
  BridgeWorld world(false);
  world.bridge->setRc(RC_SNO);
  world.bridge->setRc(RC_NOGO);
  EXPECT_EQ(world.bridge->getRc(), RC_SNO);
  world.bridge->setRc(RC_OH_NO);
  EXPECT_EQ(world.bridge->getRc(), RC_OH_NO);
}

// A vector from outside passes the three header checks before the engine or the bridge's
// result is touched; a pending tree is not synchronised by a refused one.
TEST_F(BridgeFixture, AWorkItemWithABadHeaderIsRefusedUntouched) {
  std::vector<unsigned char> good = program();
  // The checks run in order, and each vector gets one step further: 27 bytes are too few for a
  // header, and 28 pass that check but fall short of the whole item.
  std::vector<unsigned char> small(good.begin(), good.begin() + 27);
  std::vector<unsigned char> shortOne(good.begin(), good.begin() + 28);
  std::vector<unsigned char> badSum = good;
  // One flipped bit behind the first 28 bytes leaves the size right, so only the checksum can
  // refuse the item.
  badSum[40] ^= 1;
  const struct {
    std::vector<unsigned char> *vector;
    const char *line;
  } rows[] = {{&small, "ExecuteWorkitem: Invalid workitem"},
              {&shortOne, "ExecuteWorkitem: Short workitem"},
              {&badSum, "ExecuteWorkitem: Bad crc sum"}};
  RG *pending = group("pending");
  bridge->defineResource(pending);
  // A marker: the refusals return RC_NOGO, but the kept result must still be RC_SNO afterwards.
  bridge->setRc(RC_SNO);
  for (const auto &row : rows) {
    daemon.lines.clear();
    EXPECT_EQ(bridge->executeWorkitem(row.vector->data(), static_cast<uint32_t>(row.vector->size()), nullptr, nullptr,
                                      nullptr),
              RC_NOGO);
    // Comparing the whole list shows that nothing else was traced, such as a synchronisation of
    // the pending group.
    EXPECT_EQ(daemon.lines, std::vector<std::string>{row.line});
    EXPECT_EQ(bridge->getRc(), RC_SNO);
    EXPECT_TRUE(bridge->configSyncNeeded());
  }
  EXPECT_EQ(engine(pending), nullptr);
}

// A configuration pass that could not be opened is tried again by the next command.
TEST_F(BridgeFixture, AFailedPassIsTriedAgain) {
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  RG *pending = group("pending");
  ASSERT_EQ(bridge->defineResource(pending), RC_OK);
  ASSERT_EQ(bridge->facade()->Zel_Ins_Update_Configuration("another", 1), 0);  // still open: the pass cannot open
  bridge->Sync_Config();
  EXPECT_EQ(bridge->getRc(), RC_OH_NO);
  EXPECT_TRUE(daemon.logged("Sync_Config: Update_Configuration failed: 8") ||
              daemon.logged("Sync_Config: Update_Configuration failed: 12"));
  // The failed pass must leave its mark set, or the pending group would never reach the engine.
  EXPECT_TRUE(bridge->configSyncNeeded());
  // Closes the configuration opened by hand above, which was what kept the bridge's pass from
  // opening.
  ASSERT_EQ(bridge->facade()->Zel_Ins_Complete_Configuration(), 0);
  EXPECT_EQ(bridge->setSession(true), RC_OK);  // a synchronised command: the pass now runs
  EXPECT_FALSE(bridge->configSyncNeeded());
  EXPECT_NE(engine(pending), nullptr);
  EXPECT_EQ(drain(), std::vector<Action *>{});
}

// The lock is held from beginSequence to endSequence, and released on the way out, so that
// a command thread's work item can run between two sequences.
TEST_F(BridgeFixture, TheEngineLockIsHeldOnlyWithinASequence) {
  // Tries the lock from a thread of its own and gives it back if obtained. The join makes
  // `obtained` ready to read and keeps the captured references alive; the initial -1 matches
  // neither expected answer.
  auto otherThreadObtains = [this] {
    int obtained = -1;
    std::thread([&] {
      obtained = bridge->facade()->ObtainLock(0);
      if (obtained == 0) bridge->facade()->ReleaseLock();
    }).join();
    return obtained;
  };
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  // The attempt has to return while the lock is held: the sequence ends on this thread, which is
  // waiting in join, so a blocking call would hang the test.
  EXPECT_EQ(otherThreadObtains(), 4);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_EQ(otherThreadObtains(), 0);
  EXPECT_TRUE(daemon.logged("EndSequence: Complete"));
}

// Reinitialising drops every pending tree and empties the engine's resource configuration;
// the engine's hold on the objects it made ends with the disconnects that brings.
TEST_F(BridgeFixture, ReinitialisingEmptiesTheResourceConfiguration) {
  Node *n1 = node(1);
  RG *made = group("made");
  made->addAllowedNode(n1);
  Resource *web = fixed("web", n1, made);
  RG *pending = group("pending");
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  ASSERT_EQ(bridge->defineNode(n1), RC_OK);
  ASSERT_EQ(bridge->defineResource(made), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  // Makes sure the resource did reach the engine, so that the nulls after reinitialising mean
  // removal.
  ASSERT_NE(engine(web), nullptr);
  // Defined after the pass, so this tree is still waiting in the bridge when reinitialize comes:
  // one tree is in the engine and one is only pending.
  ASSERT_EQ(bridge->defineResource(pending), RC_OK);
  EXPECT_TRUE(pending->isTouched());
  EXPECT_EQ(bridge->reinitialize(), RC_OK);
  EXPECT_FALSE(bridge->Find_Config(made));
  EXPECT_FALSE(bridge->Find_Config(pending));
  EXPECT_FALSE(pending->isTouched());
  EXPECT_EQ(engine(web), nullptr);
  EXPECT_EQ(engine(made), nullptr);
  EXPECT_NE(engine(n1), nullptr);  // nodes are a configuration of their own
  EXPECT_TRUE(daemon.logged("TOLVA KARV reinitialization complete."));
  // The holds are checked after one more whole sequence, by which time the disconnects have been
  // dealt with.
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  EXPECT_EQ(drain(), std::vector<Action *>{});
  EXPECT_FALSE(web->isTouched());
  EXPECT_FALSE(bridge->handles().holds(made));
}

// The engine names the object by the number "%p" read from its handle text; a number the
// bridge no longer holds only traces.
TEST_F(BridgeFixture, ARequestNoticeReachesOnlyAHeldObject) {
  Node *n1 = node(1);
  ASSERT_EQ(bridge->beginSequence(), RC_OK);
  void *number = nullptr;
  // Gets the number as the engine does, by reading the handle text, so the notice below carries
  // what the bridge handed out.
  ASSERT_EQ(std::sscanf(bridge->holdObject(n1).c_str(), "%p", &number), 1);
  TOLVA_notifyNewRequest(number, 0x2000000, 4, "Operator", 0x20000000);
  EXPECT_TRUE(daemon.logged("NotifyNewRequest: source Operator action 1 priority 1 flag 2: n1/Node/VEK.PeerNode"));
  // From here on the number is stale, though the node itself still exists: the table decides, not
  // the object.
  bridge->releaseObject(n1);
  TOLVA_notifyNewRequest(number, 0, 8, "Operator", 0);
  EXPECT_TRUE(daemon.logged("NotifyNewRequest: Object no longer held, request notice dropped"));
  EXPECT_EQ(drain(), std::vector<Action *>{});
}

// The central object as the bridge's host takes the marks an empty cluster sets.
TEST(TOLVA_KARV, TheCentralObjectTakesTheMarksOfAnEmptyCluster) {
  TOLVA central;
  BridgeHost &host = central.bridgeHost();
  const struct {
    uint32_t mode;
    bool started, stopping;
  } rows[] = {{1, true, false}, {2, false, true}, {7, false, true}, {0, false, false}};
  // One central object goes through all the rows, so each mode must set both marks anew: 2 also
  // clears started, and 0 clears the stopping left by 7.
  for (const auto &row : rows) {
    host.clusterIsEmpty(row.mode);
    EXPECT_EQ(central.getStarted(), row.started) << row.mode;
    EXPECT_EQ(central.getStopping(), row.stopping) << row.mode;
  }
}

// The central object keeps the bridge's narration only while the daemon's trace writes its
// Info records: otherwise the bridge composes no line.
TEST(TOLVA_KARV, TheCentralObjectKeepsTheNarrationWhileItsTraceIsOn) {
  TOLVA central;
  const BridgeHost &host = central.bridgeHost();
  const struct {
    const char *levels;
    // The rows alternate between on and off, so an answer remembered from the row before would
    // fail. In the last row, levels for Errors alone do not keep the narration.
    bool kept;
  } rows[] = {{"_QWM:Info=1", true}, {"_QWM:Info=0", false}, {"_QWM:Info=3", true}, {"_QWM:Errors=1,_QWM:Info=0", false}};
  for (const auto &row : rows) {
    // A refused setting would leave the previous level in force and make the next check
    // meaningless, so the test stops there.
    ASSERT_NE(dorv_base::CTraceManager::setLevels(row.levels), dorv_base::CTraceManager::SETTING_REFUSED);
    EXPECT_EQ(host.keepsNarration(), row.kept) << row.levels;
  }
}

// The priority rows sit on the edges of the bands: everything below 0x2000000 gives 0, 0x2000000
// to 0x2FFFFFF gives 1, 0x3000000 to 0x3FFFFFF gives 2, and 0x4000000 gives 3. An action without a
// mapping, such as 16, passes through unchanged. For `what`, 0x20000000 gives flag 2 and
// 0x40000000 flag 4, while 0 and 7 give 1.
TEST(TOLVA_KARV, TheEnginesRequestNoticeIsMappedAsTheDaemonTakesIt) {
  const struct {
    unsigned priority, action, what;
    uint32_t wantPriority, wantAction, wantFlag;
  } rows[] = {{0x1FFFFFF, 8, 0, 0, NOTICE_REQUEST_START, 1},
              {0x2000000, 4, 0x20000000, 1, NOTICE_REQUEST_STOP, 2},
              {0x2FFFFFF, 2, 0x40000000, 1, NOTICE_REQUEST_MOVE, 4},
              {0x3000000, 1, 7, 2, NOTICE_REQUEST_LOCK, 1},
              {0x3FFFFFF, 16, 0, 2, 16, 1},
              {0x4000000, 8, 0, 3, NOTICE_REQUEST_START, 1}};
  for (const auto &row : rows) {
    const RequestNotice notice = requestNotice(row.priority, row.action, row.what);
    EXPECT_EQ(notice.priority, row.wantPriority) << std::hex << row.priority;
    EXPECT_EQ(notice.action, row.wantAction) << row.action;
    EXPECT_EQ(notice.flag, row.wantFlag) << std::hex << row.what;
  }
}

}  // namespace
