// Class definitions read at start-up and member-class information asked on first need:
// the daemon's class ids, what each answer stores, what is asked only once, and failures.
#include "daemon/cluster/internal/MemberClassResponses.h"
#include "daemon/cluster/testing/ClusterFixture.h"

namespace cluster_unit {
namespace {

// Asks the daemon about resource classes and checks both the answers and how many requests went
// out for them. SetUp starts the daemon and reads the class definitions first, since the tests
// look up ClassInfo objects by id. Questions then go through ask, and raised gives an error back
// as text in which the tests search for a message number. An unchanged request count on the server
// shows that a stored answer was used again.
class MemberClass : public ClusterFixture {
 protected:
  void SetUp() override {
    start();
    readClasses();
  }
  ClassInfo *ask(wqt_resource_class_id_t id, bool chkCtrl = false) {
    ClassInfo *info = nullptr;
    tolva->getRsrcClsAttr(id, info, chkCtrl);
    return info;
  }
  std::vector<std::string> names(ClassInfo *info) {
    uint32_t count = 0;
    char **list = nullptr;
    info->getAttrName(count, list);
    return std::vector<std::string>(list, list + count);
  }
};

TEST_F(MemberClass, ClassDefinitionsRecordTheDaemonsOwnClasses) {
  EXPECT_TRUE(tolva->getHasClsInfo());
  // Pairs a list index with the class id expected there. The loop follows the id on to its
  // ClassInfo, which must also carry the own-class mark.
  const struct {
    int index;
    wqt_resource_class_id_t id;
  } own[] = {{LISTRG, RG_ID}, {LISTMGDRSRC, MGDRSRC_ID}, {LISTMGDREL, MGDREL_ID}, {LISTEQU, EQU_ID},
             {LISTTOLVACNTRL, CONTROL_ID}};
  for (const auto &o : own) {
    EXPECT_EQ(tolva->getTOLVAclass(o.index), o.id) << o.index;
    EXPECT_TRUE(tolva->getClsInfo(o.id)->isMyClass()) << o.index;
  }
  EXPECT_EQ(tolva->getTOLVAclass(LISTNODE), 0) << "the node class is recorded by the start-up itself";
  ASSERT_NE(tolva->findClassByName("VEK.App"), nullptr);
  // Compares pointers, not contents: the lookup by name and the lookup by id must reach the same
  // ClassInfo.
  EXPECT_EQ(tolva->findClassByName("VEK.App"), tolva->getClsInfo(APP_ID));
  EXPECT_FALSE(tolva->getClsInfo(APP_ID)->isMyClass());
}

TEST_F(MemberClass, AMemberClassIsAskedOnceAndItsAnswersStored) {
  ClassInfo *info = ask(APP_ID, true);
  EXPECT_TRUE(info->clsAttrAvail());
  EXPECT_EQ(info->getType(), 1u) << "ResourceType of the class attributes";
  EXPECT_EQ(names(info), (std::vector<std::string>{"Name", "ResourceType", "NodeIDs"}));
  EXPECT_TRUE(info->stateQueried(1));
  EXPECT_TRUE(info->stateQueried(2));
  EXPECT_TRUE(info->getOpQuorumState());
  // Taken after the first ask, so the requests that one needed are already counted and a single
  // further request would show.
  const size_t before = server.requestCount();
  EXPECT_EQ(ask(APP_ID, true), info);
  EXPECT_EQ(server.requestCount(), before) << "complete information: nothing is sent";
  EXPECT_EQ(ask(RG_ID, true), tolva->getClsInfo(RG_ID));
  EXPECT_EQ(server.requestCount(), before) << "own classes are not asked about";
}

TEST_F(MemberClass, FailuresAreRaised) {
  EXPECT_NE(raised([&] { ask(BARE_ID, true); }).find("3174-103"), std::string::npos);
  // Without the control check: no OpState raises 3174-116 once; aggregates are seen.
  EXPECT_NE(raised([&] { ask(BARE_ID, false); }).find("3174-116"), std::string::npos);
  ClassInfo *bare = tolva->getClsInfo(BARE_ID);
  EXPECT_TRUE(bare->hasAggregate());
  EXPECT_FALSE(bare->getOpQuorumState()) << "no OpQuorumState: no error";
  EXPECT_EQ(raised([&] { ask(BARE_ID, false); }), "") << "the OpState question is not asked again";
  EXPECT_TRUE(ask(DEPENDS_ID)->hasDependsOn());
  // An unknown id and an unknown name go through different overloads of getRsrcClsAttr and raise
  // different messages, 3174-105 and 3174-003.
  EXPECT_NE(raised([&] { ask(0x7777); }).find("3174-105"), std::string::npos);
  EXPECT_NE(raised([&] {
              ClassInfo *info = nullptr;
              tolva->getRsrcClsAttr("VEK.Nothing", info, false);
            }).find("3174-003"),
            std::string::npos);
}

TEST_F(MemberClass, NoAnswersIn30SecondsRaise017NamingTheClass) {
  server.holdAnswers(true);
  std::string message;
  timeOut([&] { message = raised([&] { ask(APP_ID); }); }, 30);
  EXPECT_NE(message.find("3174-017"), std::string::npos) << message;
  EXPECT_NE(message.find("VEK.App"), std::string::npos) << message;
  // The held answers go out only after the call that asked has given up, which is what makes them
  // late.
  server.releaseHeld();
  server.holdAnswers(false);
  // The late answers were dropped: the next call asks everything again and succeeds.
  ClassInfo *info = ask(APP_ID);
  EXPECT_TRUE(info->clsAttrAvail());
}

TEST(SetAttrName, NamesInTableOrder) {
  ClassInfo info(9, 0, "VEK.X", nullptr);
  // The mask is 0xB, three bits for three names. The OR keeps nothing of the operands' order, so
  // the order of the list must come from setAttrName.
  setAttrName(info, 0x8 | 0x1 | 0x2);
  uint32_t count = 0;
  char **list = nullptr;
  info.getAttrName(count, list);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(list[0], "Name");
  EXPECT_STREQ(list[1], "ResourceType");
  EXPECT_STREQ(list[2], "NodeIDs");
  // A zero mask replaces the three names with an empty list, which still counts as available:
  // having no names is an answer too.
  setAttrName(info, 0);
  info.getAttrName(count, list);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(info.attrNameAvail());
}

}  // namespace
}  // namespace cluster_unit
