// The resource classes' shared class control point over a real registry on a lone master:
// the define's attribute pass and its replicated row, the undefine's two passes, the
// command checks with redirection, class attribute sets, and the naming of control points.
#include <memory>
#include <string>

#include "daemon/core/tests/ResourceClassFixture.h"

using namespace dorv_rmf2v;
using namespace frame_test;

// Six definitions that fail in the attribute pass. Each must give exactly one answer, and none may
// get as far as verifyDefinition or the registry.
TEST_F(ResourceClassFrame, DefineRefusalsAnswerOnceAgainstTheZeroHandleAndWriteNothing) {
  struct Case {
    const char *what;
    RMAttrList values;
    int32_t errorId;
    // Null where only the error id is compared.
    const char *message;
  };
  // The two Name entries carry different values, so the check for repeats has to go by id and not
  // by value.
  RMAttrList repeated = named("a");
  repeated.add(NAME, ZV_CHAR_PTR, named("b")[0].value);
  RMAttrList handleGiven = named("a");
  zv_resource_handle_t some{};
  zv_value_t h{};
  // The handle pointed to is all zero; giving the attribute is enough for the refusal, even
  // without a real handle in it.
  h.handle = &some;
  handleGiven.add(HANDLE, ZV_RSRC_HANDLE_PTR, h);
  RMAttrList wrongType = named("a");
  // 2 + 100 = 102. This list feeds the case of an id far out of range, while the wrong type is
  // tested by priorityText. Together with id 12 below it covers one id close to the end of the
  // table and one well past it.
  addU32(wrongType, NAME + 100, 1);
  RMAttrList outOfRange = named("a");
  addU32(outOfRange, 12, 1);
  RMAttrList priorityText = named("a");
  priorityText.add(PRIORITY, ZV_CHAR_PTR, named("x")[0].value);
  RMAttrList noName;
  // The priority is acceptable in itself, so the missing name is the one reason left for the
  // refusal.
  addU32(noName, PRIORITY, 5);
  std::vector<Case> cases;
  cases.push_back({"repeated", repeated, 0x18004, "3174-002 Attribute \"Name\" appears in request more than once.\n"});
  cases.push_back({"handle given", handleGiven, 0x10006,
                   "3174-001 Attribute \"ResourceHandle\" cannot be specified when defining a new resource.\n"});
  cases.push_back({"id far out of range", wrongType, RM_ERR_ATTR_RANGE, nullptr});
  cases.push_back({"id just out of range", outOfRange, RM_ERR_ATTR_RANGE, nullptr});
  cases.push_back({"wrong type", priorityText, RM_ERR_WRONG_TYPE, nullptr});
  cases.push_back(
      {"no name", noName, 0x18006, "3174-005 Attribute \"Name\" must be specified when defining a new resource.\n"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RMAnswer> answers = define(c.values);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].errorId(), c.errorId);
    if (c.message) {
      EXPECT_EQ(text(answers[0]), c.message);
    }
    // The comparison covers the whole handle: a refused define must not give the client a handle
    // that looks usable.
    const zv_resource_handle_t none{};
    EXPECT_EQ(std::memcmp(&answers[0].handle, &none, sizeof none), 0);
  }
  // Still 0 after six defines, so the attribute pass refused them all before the class's own
  // verification.
  EXPECT_EQ(rccp->verified, 0);
  EXPECT_FALSE(rccp->dataInRegistry());
}

// Follows one resource from define to undefine. The undefine first checks the whole list of
// handles and deletes in a second pass, so one bad handle keeps the good ones from being deleted.
TEST_F(ResourceClassFrame, DefineWritesTheRowAndBuildsTheModelObjectUndefineDeletesAllOrNothing) {
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  const zv_resource_handle_t handle = answers[0].handle;
  EXPECT_TRUE(hasRow(handle));
  EXPECT_EQ(rccp->built, std::vector<std::string>{"rg1"});
  EXPECT_NE(rccp->findRcpByHandle(&handle), nullptr);
  // The define gave only a name, so this 1 is a value filled in on the way to the row.
  rm_attribute_value_t variety{};
  ASSERT_TRUE(rccp->getAttributeValue(&handle, VARIETY, variety));
  EXPECT_EQ(variety.value.u32, 1u);

  zv_resource_handle_t unknown = handle;
  // Flipping bits with a mask that is not zero gives a handle different from the known one,
  // whatever its value was.
  unknown.id[3] ^= 0x5555;
  // The unknown handle comes first and the known one second; the row checked below shows that the
  // known one was left alone.
  answers = undefine({unknown, handle});
  ASSERT_EQ(answers.size(), 1u) << "the known handle gets no answer of its own";
  EXPECT_EQ(answers[0].errorId(), RM_ERR_UNKNOWN_HANDLE);
  EXPECT_TRUE(hasRow(handle));

  answers = undefine({handle});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0);
  EXPECT_FALSE(hasRow(handle));
  // A second undefine of the same handle is answered as unknown, so nothing of the first
  // definition can still be found.
  answers = undefine({handle});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), RM_ERR_UNKNOWN_HANDLE);
}

// Checks the message for each refusal on its own first, then two of the checks through a real
// define: lost quorum is answered with an error, a lost master role with a redirection.
TEST_F(ResourceClassFrame, CommandChecksRefuseWithTheirMessagesAndOtherNodesRedirect) {
  struct Case {
    cmd_allowed_t allowed;
    const char *message;
  } cases[] = {
      {CMD_TOO_EARLY, "3174-009 Command not allowed - VEK.Ombrel not initialized.\n"},
      {CMD_NOT_INQUORUM, "3174-010 Command not allowed - VEK.Ombrel not in configuration quorum.\n"},
      {CMD_REPLICATE_ERR, "3174-011 Command not allowed - node failed configuration data replication.\n"},
      {CMD_CONFIG_INPROCESS, "3174-012 Command not allowed - configuration data replacement in process.\n"},
      {CMD_MIGRATION_INPROCESS, "3174-028 Command not allowed - complete migration action in process.\n"},
      {CMD_NEWCONFIG_INIT_INPROCESS,
       "3174-031 Command not allowed - new configuration initialization is in progress.\n"},
  };
  for (const Case &c : cases) {
    // The error belongs to the caller, who releases it after the message has been compared.
    cu_error_t *error = commandRefusal(c.allowed);
    EXPECT_STREQ(cu_get_errmsg_1(error), c.message);
    cu_rel_error_1(error);
  }

  central.role().setConfigQuorum(false);
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  // Entry 1 is CMD_NOT_INQUORUM, so the order of the table above matters here.
  EXPECT_EQ(text(answers[0]), cases[1].message);

  // Quorum comes back before the master role goes, so that the redirection is due to the role
  // alone.
  central.role().setConfigQuorum(true);
  central.role().setMaster(false);
  bool redirected = false;
  answers = define(named("rg1"), &redirected);
  EXPECT_TRUE(redirected);
  EXPECT_FALSE(rccp->dataInRegistry());
}

// A class set is answered value by value, in the order given. Ids here count the class's own
// attributes, where 0 is Variety, unlike VARIETY = 1 among a resource's attributes. The first 0 is
// not settable, the second 0 is a repeat, and 7 is out of range.
TEST_F(ResourceClassFrame, EveryClassAttributeSetIsRefused) {
  RMAttrList values;
  addU32(values, 0, 1);
  addU32(values, 0, 1);
  addU32(values, 7, 1);
  Answers a;
  RMAttributeIdResponse response(a.request, a.sink, nullptr);
  rccp->setClassAttributeValues(&response, values.data(), values.count());
  std::vector<RMAnswer> answers = a.sink->answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(text(answers[1]), "3174-002 Attribute \"Variety\" appears in request more than once.\n");
  EXPECT_EQ(answers[2].errorId(), RM_ERR_ATTR_RANGE);
  EXPECT_TRUE(a.sink->isComplete());
}

namespace {

// The frame for any class definition, for what it does without the class's own steps.
class AnyClass : public ResourceClassRccp {
 public:
  // Neither overrides createRCP nor calls createRCPs, so the test below gets the frame's own
  // createRCP and a class without control points at the start.
  AnyClass(const dorv_rmf::RMClassDef *def, uint32_t classNumber, RMRmcp *rmcp)
      : ResourceClassRccp(def, rmcp, classNumber, EQMAP, nullptr) {}

 protected:
  cu_error_t *checkDefineValue(const rm_attribute_value_t &) override { return nullptr; }
  cu_error_t *verifyDefinition(const RMAttrList &) override { return nullptr; }
  cu_error_t *createModelObj(RMRcp *, const zv_resource_handle_t &, const RMAttrList &) override { return nullptr; }
  ResBase *modelObjectOf(RMRcp *) override { return nullptr; }
  cu_error_t *deleteFromRegistry(ResBase *) override { return nullptr; }
};

// An attribute's id is its index in the definition's table. Gives -1 when the class has no
// attribute of that name.
int32_t attributeNamed(const dorv_rmf::RMClassDef &def, const char *name) {
  for (uint32_t id = 0; id < def.persResAttrCount; ++id)
    if (std::strcmp(def.pPersResAttrs[id].pName, name) == 0) return static_cast<int32_t>(id);
  return -1;
}

}  // namespace

// Control points are named by their class's rule: groups and equivalencies by Name, managed
// resources by the handle of the resource they manage, relationships by Name or else their
// own handle; they take the variety of the values.
TEST_F(ResourceClassFrame, ControlPointsAreNamedByTheirClassesRule) {
  // The text form is two numbers of four hex digits, then four of eight: 0x44 becomes 0x0044 and
  // the id part 1 becomes 0x00000001.
  const zv_resource_handle_t own{0x4001, 0x44, {1, 2, 3, 4}}, managed{0x4001, 0x12, {0, 7, 0, 9}};
  const std::string ownText = "0x4001 0x0044 0x00000001 0x00000002 0x00000003 0x00000004";
  const std::string managedText = "0x4001 0x0012 0x00000000 0x00000007 0x00000000 0x00000009";
  // The last row matters: for a relationship an empty Name counts as none, and the name falls back
  // to its own handle. Groups and managed resources without their naming attribute get an empty
  // name instead.
  const struct {
    const dorv_rmf::RMClassDef *def;
    uint32_t classNumber;
    const char *name;                 // the Name given, if any
    const zv_resource_handle_t *mr;   // the ManagedResource given, if any
    std::string expected;
  } kCases[] = {
      {&resourceGroupClassDef, REG_RESOURCE_GROUP, "rg1", nullptr, "rg1"},
      {&resourceGroupClassDef, REG_RESOURCE_GROUP, nullptr, nullptr, ""},
      {&equivalencyClassDef, REG_EQUIVALENCY, "eq1", nullptr, "eq1"},
      {&managedResourceClassDef, REG_MANAGED_RESOURCE, nullptr, &managed, managedText},
      {&managedResourceClassDef, REG_MANAGED_RESOURCE, nullptr, nullptr, ""},
      {&managedRelationshipClassDef, REG_MANAGED_RELATIONSHIP, "rel1", nullptr, "rel1"},
      {&managedRelationshipClassDef, REG_MANAGED_RELATIONSHIP, nullptr, nullptr, ownText},
      {&managedRelationshipClassDef, REG_MANAGED_RELATIONSHIP, "", nullptr, ownText},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.def->pClassName) + " " + c.expected);
    AnyClass frame(c.def, c.classNumber, &rmcp);
    RMAttrList values;
    // 3 differs from the 1 a plain define stores, so finding it in the control point shows that it
    // came from these values.
    addU32(values, VARIETY, 3);
    zv_value_t v{};
    if (c.name != nullptr) {
      v.text = const_cast<char *>(c.name);
      values.add(attributeNamed(*c.def, "Name"), ZV_CHAR_PTR, v);
    }
    if (c.mr != nullptr) {
      v.handle = const_cast<zv_resource_handle_t *>(c.mr);
      values.add(attributeNamed(*c.def, "ManagedResource"), ZV_RSRC_HANDLE_PTR, v);
    }
    // The rule is checked twice, as a function by itself and through the control point made with
    // it, since the two must agree.
    EXPECT_EQ(frame.rcpName(own, values.data(), values.count()), c.expected);
    // The test owns the control point. It is declared after frame and so is destroyed before the
    // class it belongs to.
    std::unique_ptr<RMRcp> rcp(frame.createRCP(&own, values.data(), values.count()));
    auto *resource = dynamic_cast<ResourceRcp *>(rcp.get());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->getName(), c.expected);
    EXPECT_EQ(resource->getResourceVariety(), 3u);
  }
}

// A define or a change whose commit fails answers 3174-008, changes nothing and leaves the
// update controller free for the next command.
TEST_F(ResourceClassFrame, AFailedCommitLeavesTheControllerFree) {
  const std::string failed = "3174-008 Failed to update resource because of configuration data replication errors.\n";
  // One apply fails, and the next goes through. The same define can therefore be repeated below,
  // which works only if the failed one left neither the name taken nor its update open.
  updater.failNextApplies(1);
  std::vector<RMAnswer> answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), failed);
  // The model object is built after the commit, so a failed commit leaves nothing in the model to
  // take back.
  EXPECT_TRUE(rccp->built.empty());
  answers = define(named("rg1"));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  RMRcp *rcp = rccp->findRcpByHandle(&answers[0].handle);
  ASSERT_NE(rcp, nullptr);
  RMAttrList priority;
  addU32(priority, PRIORITY, 7);
  updater.failNextApplies(1);
  answers = setOn(rcp, priority);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), failed);
  // The change that just failed is accepted when repeated; no answer means success.
  EXPECT_TRUE(setOn(rcp, priority).empty());
}
