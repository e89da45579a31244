// VEK.ResourceGroup on the shared frame, over a model with nodes and the default node
// equivalency: the define's value checks and verification with their messages, the group
// built in the model once its row is committed, and its undefine.
#include <string>

#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/tests/ResourceClassFixture.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Root.h"
#include "daemon/peer/PeerVersions.h"

using namespace dorv_rmf2v;
using namespace frame_test;

namespace {

constexpr wqt_resource_class_id_t NODE_CLASS_ID = 0x20;

class ResourceGroupClass : public ClassWorld<ResourceGroupRccp> {
 protected:
  ResourceGroupClass() {
    gActiveTOLVA_VN = 0x01020007;
    gpKARVQ = &queue;
    central.mapInsert(NODE_CLASS_ID, &nodeClass);
    central.mapInsert("VEK.PeerNode", &nodeClass);
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    cu_make_rsrc_hndl_1(NODE_CLASS_ID, 0, 0, 1, &nodeHandle);
    node = new Node(central.modelHost(), "node1", 1, 0x101, &nodeHandle, nullptr);
  }
  ~ResourceGroupClass() override {
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    for (ResBase *n : central.snapshot(LISTNODE)) n->deleteSelf();
    gpKARVQ = nullptr;
  }
  static void addHandle(RMAttrList &values, int32_t id, const zv_resource_handle_t &handle) {
    zv_value_t v{};
    v.handle = const_cast<zv_resource_handle_t *>(&handle);
    values.add(id, ZV_RSRC_HANDLE_PTR, v);
  }
  std::string defineText(const RMAttrList &values) {
    std::vector<RMAnswer> answers = define(values);
    return answers.size() == 1 ? text(answers[0]) : "answers: " + std::to_string(answers.size());
  }

  KARVQ queue;  // off: trees are locked and reported locally
  ClassInfo nodeClass{NODE_CLASS_ID, 0, "VEK.PeerNode", &central.directory()};
  Equivalency *defaultNodes = nullptr;
  zv_resource_handle_t nodeHandle{};
  Node *node = nullptr;
};

}  // namespace

TEST_F(ResourceGroupClass, DefineErrorsAnswerTheirMessages) {
  ASSERT_EQ(defineText(named("rg1")), "");
  zv_resource_handle_t stranger{};
  cu_make_rsrc_hndl_1(0x77, 0, 0, 9, &stranger);
  struct Case {
    const char *what;
    RMAttrList values;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"name taken", named("rg1"), "3174-050 Resource group name \"rg1\" already defined.\n"});
  RMAttrList priority = named("rg2");
  addU32(priority, RG_PRIORITY, 201);
  cases.push_back({"priority 201", priority, "3174-054 Resource group priority must be between 0 and 200.\n"});
  RMAttrList location = named("rg2");
  addU32(location, RG_MEMBERLOCATION, 2);
  cases.push_back(
      {"member location 2", location, "3174-056 Resource group has an invalid value for attribute MemberLocation: 2.\n"});
  RMAttrList online = named("rg2");
  addU32(online, RG_NOMINALSTATE, 0);
  cases.push_back({"online without members", online, "3174-065 Resource group \"rg2\" cannot be brought online - Empty Tree.\n"});
  RMAttrList allowed = named("rg2");
  addHandle(allowed, RG_ALLOWEDNODE, stranger);
  cases.push_back({"allowed node not a node", allowed,
                   "3174-051 Resource group has an invalid allowed node as the equivalency members do not belong to "
                   "VEK.PeerNode.\n"});
  for (const Case &c : cases) EXPECT_EQ(defineText(c.values), c.message) << c.what;
  EXPECT_EQ(central.getCount(LISTRG), 1);
}

TEST_F(ResourceGroupClass, ADefinedGroupIsInTheModelOnItsNodeUntilItsUndefine) {
  RMAttrList values = named("rg1");
  addU32(values, RG_PRIORITY, 200);
  addHandle(values, RG_ALLOWEDNODE, nodeHandle);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getPriority(), 200u);
  auto *rcp = static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  EXPECT_EQ(rcp->getpRG(), group);
  EXPECT_EQ(rcp->getName(), "rg1");

  answers = undefine({answers[0].handle});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  EXPECT_EQ(central.findRsrcByName(LISTRG, "rg1"), nullptr);
  EXPECT_FALSE(rccp->dataInRegistry());
}

TEST_F(ResourceGroupClass, TheStartUpReadingRebuildsEveryStoredGroup) {
  RMAttrList values = named("rg1");
  addU32(values, RG_PRIORITY, 9);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  const zv_resource_handle_t handle = answers[0].handle;
  // The model of a new start knows nothing of the group; its row and control point stay.
  central.findRsrcByName(LISTRG, "rg1")->objUnDef(false);
  ASSERT_EQ(central.findRsrcByName(LISTRG, "rg1"), nullptr);

  rccp->createRsrc();
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getPriority(), 9u);
  EXPECT_EQ(static_cast<ResourceGroupRcp *>(rccp->findRcpByHandle(&handle))->getpRG(), group);
}

TEST_F(ResourceGroupClass, TheRebuildOfANewConfigurationDefinesEveryTreeToTheEngine) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  auto *group = static_cast<RG *>(central.findRsrcByName(LISTRG, "rg1"));
  ASSERT_NE(group, nullptr);
  Root *root = group->getRoot();
  ASSERT_NE(root, nullptr);
  {
    ServedQueue served;
    central.scheduleNewCfgInit();
    central.createNewRsrc();
    EXPECT_EQ(served.objectsOf(DEFINE_TREE), std::vector<void *>{root});
  }
  gpKARVQ = &queue;
  EXPECT_FALSE(central.getNewCfgInit());
}
