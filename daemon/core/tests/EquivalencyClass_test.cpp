// VEK.Equivalency on the shared frame, over a model with fixed resources of a member class
// and the default node equivalency: the define's checks and verification with their
// messages, the model equivalency built with its verified members once its row is
// committed, the changes with their gates and limits, the dynamic attributes, the start-up
// reading, and the undefine.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/core/internal/EquivalencyRccp.h"
#include "daemon/core/testing/EquivalencyStore.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/tests/ResourceClassFixture.h"
#include "daemon/core/tests/SubscriptionValues.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/peer/PeerVersions.h"
#include "platform/rmf/RMRequestContext.h"

using namespace dorv_rmf2v;
using namespace frame_test;
using namespace subscription_test;


namespace {

// Two member classes, so that tests can mix them in one equivalency and get the refusal for
// members of two classes.
constexpr wqt_resource_class_id_t MEMBER_CLASS_ID = 0x30, OTHER_CLASS_ID = 0x31;
constexpr const char *kWeb = "Name=~\"^web\"";

// Tests name members by their index in handles and resources, in the order the constructor makes
// them: 0 to 2 are serials 1 to 3 of VEK.Test, and 3 is serial 9 of VEK.Other. A further call of
// member() appends, so existing indexes keep their meaning.
class EquivalencyClass : public ClassWorld<EquivalencyRccp> {
 protected:
  EquivalencyClass() {
    // Set again for each test, since googletest builds a new fixture every time; a test may
    // therefore lower the active version without restoring it.
    gActiveTOLVA_VN = 0x01020007;
    gpKARVQ = &queue;
    for (ClassInfo *info : {&memberClass, &otherClass}) {
      info->setMyClass(true);  // known to the daemon: nothing to ask the cluster
      // Entered under both the id and the name, because member() asks for the class by id while a
      // definition gives it as text.
      central.mapInsert(info->getClassId(), info);
      central.mapInsert(info->getClsName(), info);
    }
    // Made directly in the model and not through a define, so it counts in LISTEQU but has no row
    // in the resource table.
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    for (uint64_t serial = 1; serial <= 3; ++serial) member(MEMBER_CLASS_ID, serial);
    member(OTHER_CLASS_ID, 9);
  }
  ~EquivalencyClass() override {
    // The teardown goes from users to used: first the equivalencies that tests defined, then the
    // rest of the model and the default node equivalency, and last the fixed resources that served
    // as members. The queue pointer is cleared because the queue is a member of this fixture and
    // ends with it.
    for (ResBase *equivalency : central.snapshot(LISTEQU))
      if (equivalency != defaultNodes) equivalency->objUnDef(false);
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    for (ResBase *resource : central.snapshot(LISTMGDRSRC)) resource->deleteSelf();
    gpKARVQ = nullptr;
  }

  // A fixed resource of the class on node 1, known to the model.
  void member(wqt_resource_class_id_t classId, uint64_t serial) {
    zv_resource_handle_t handle{};
    cu_make_rsrc_hndl_1(classId, 1, 1, serial, &handle);
    // The object is not kept in a smart pointer: the destructor finds it through the model's
    // LISTMGDRSRC and deletes it there.
    auto *resource = new Resource(central.modelHost(), nullptr, nullptr, &handle, 1, central.getClsInfo(classId),
                                  RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    resource->setName(("m" + std::to_string(serial)).c_str());
    resource->setType(WQT_TYPE_FIXED);
    handles.push_back(handle);
    resources.push_back(resource);
  }
  static void addText(RMAttrList &values, int32_t id, const char *text) {
    zv_value_t v{};
    v.text = const_cast<char *>(text);
    values.add(id, ZV_CHAR_PTR, v);
  }
  // Membership of the members by index.
  void addMembers(RMAttrList &values, const std::vector<size_t> &indexes) {
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(indexes.size()));
    // The elements point into the handles vector rather than to copies, so that vector must not
    // grow until the array has been added to the list.
    for (size_t i = 0; i < indexes.size(); ++i) array->elements[i].handle = &handles[indexes[i]];
    zv_value_t v{};
    v.array = array;
    values.add(EQU_MEMBERSHIP, ZV_RSRC_HANDLE_PTR_ARRAY, v);
    // The array is released once it has been added. The shared empty array, which stands for an
    // empty index list, is not heap memory of this function and must not be freed.
    if (array != cu_ptr_empty_array_1) std::free(array);
  }
  // The member class given is VEK.Test whatever the indexes are. Index 3 therefore yields a
  // definition with a member of another class; a test that wants VEK.Other as the class has to
  // build its list from named().
  RMAttrList definition(const char *name, const std::vector<size_t> &indexes) {
    RMAttrList values = named(name);
    addText(values, EQU_MEMBERCLASS, "VEK.Test");
    addMembers(values, indexes);
    return values;
  }
  void load() { core_testing::loadRows<EquivalencyRccp>(*this); }
  // An equivalency that selects its members (its selection is not registered: this test
  // has no cluster to ask).
  void selecting(const char *name) {
    // Defines an ordinary equivalency with one member, then turns it into a selection on both
    // sides: the select string goes into the model object and into the stored row. Both are needed
    // because a later change works on the two, and tests compare them. An ASSERT that fails here
    // leaves this helper but not the calling test.
    ASSERT_EQ(defineText(definition(name, {2})), "");
    equivalency(name)->setSelectStr(kWeb);
    RMAttrList select;
    addText(select, EQU_SELECTSTRING, kWeb);
    zv_value_t key{};
    key.handle = const_cast<zv_resource_handle_t *>(equivalency(name)->getRsrcHndl());
    ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, select.data(), select.count()));
  }
  // An empty result means one answer without an error text. Another number of answers is returned
  // as a text of its own, so it cannot pass for success.
  std::string defineText(const RMAttrList &values) {
    std::vector<RMAnswer> answers = define(values);
    return answers.size() == 1 ? text(answers[0]) : "answers: " + std::to_string(answers.size());
  }
  std::string setText(RMRcp *rcp, const RMAttrList &values) {
    std::vector<RMAnswer> answers = setOn(rcp, values);
    std::string all;
    // A change may be answered more than once, so the texts are joined; a refusal reported twice
    // shows up as the same message twice.
    for (const RMAnswer &answer : answers) all += text(answer);
    return all;
  }
  Equivalency *equivalency(const char *name) {
    return static_cast<Equivalency *>(central.findRsrcByName(LISTEQU, name));
  }
  EquivalencyRcp *rcpOf(const char *name) { return static_cast<EquivalencyRcp *>(equivalency(name)->getpRcp()); }
  size_t memberCount(const char *name) {
    // The qualified call takes the ResBase version of getPtr even if Equivalency has its own. The
    // returned list belongs to the caller, hence the unique_ptr; the members in it are not owned.
    std::unique_ptr<ResList> members(equivalency(name)->ResBase::getPtr(MBRS, false, false));
    return members != nullptr ? members->size() : 0;
  }
  // The row's value of an attribute, as text ("" for none).
  std::string rowText(const char *name, int32_t id) {
    // The text is copied before the attribute value is freed, as the pointer is dead after that. A
    // failed read gives "<no row>", which keeps it apart from a row that holds no text.
    rm_attribute_value_t value{};
    if (!rccp->getAttributeValue(equivalency(name)->getRsrcHndl(), id, value)) return "<no row>";
    std::string out = value.value.text != nullptr ? value.value.text : "";
    cu_free_attribute_values_1(&value, 1);
    return out;
  }
  uint32_t rowMembers(const char *name) {
    rm_attribute_value_t value{};
    // Zero stands for a failed read as well as for an empty membership, so a test that expects
    // zero needs a second check to tell them apart.
    if (!rccp->getAttributeValue(equivalency(name)->getRsrcHndl(), EQU_MEMBERSHIP, value)) return 0;
    const uint32_t count = value.value.array != nullptr ? value.value.array->element_count : 0;
    cu_free_attribute_values_1(&value, 1);
    return count;
  }

  KARVQ queue;  // off: trees are locked and reported locally
  // The control interface flag is the difference that matters between the two classes: dropping an
  // online member of VEK.Test refuses the change, while an online member of VEK.Other, with flags
  // 0, may be dropped.
  ClassInfo memberClass{MEMBER_CLASS_ID, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.Test", &central.directory()};
  ClassInfo otherClass{OTHER_CLASS_ID, 0, "VEK.Other", &central.directory()};
  Equivalency *defaultNodes = nullptr;
  std::vector<zv_resource_handle_t> handles;
  std::vector<Resource *> resources;
};

}  // namespace

TEST_F(EquivalencyClass, DefineRefusalsAnswerTheirMessagesAndLeaveNothing) {
  // This first equivalency holds the name that the "name taken" case collides with. It is also
  // what remains at the end, when the counts show that the refused defines left nothing.
  ASSERT_EQ(defineText(definition("eq1", {0})), "");
  std::vector<RMAnswer> answers;
  struct Case {
    const char *what;
    RMAttrList values;
    const char *message;
  };
  std::vector<Case> cases;
  cases.push_back({"name only", named("eq2"), "3174-217"});
  cases.push_back({"name taken", definition("eq1", {1}), "3174-200"});
  RMAttrList noName;
  addText(noName, EQU_MEMBERCLASS, "VEK.Test");
  cases.push_back({"no name", noName, "3174-005 Attribute \"Name\" must be specified when defining a new resource.\n"});
  RMAttrList policy = named("eq2");
  addText(policy, EQU_MEMBERCLASS, "VEK.Test");
  addText(policy, EQU_SELECTSTRING, "Name=~\"^web\"");
  addU32(policy, EQU_POLICY, 1);
  cases.push_back({"select string with policy 1", policy, "3174-215"});
  // The nearest values outside the allowed range of 1 to 100.
  for (uint32_t minimum : {0u, 101u}) {
    RMAttrList range = definition("eq2", {1});
    addU32(range, EQU_MINIMUM, minimum);
    cases.push_back({"minimum out of range", range, "3174-216 Minimum value must between 1 and 100.\n"});
  }
  // Index 1 is serial 2 of VEK.Test and index 3 is serial 9 of VEK.Other.
  cases.push_back({"members of two classes", definition("eq2", {1, 3}), "3174-207"});
  cases.push_back({"a member twice", definition("eq2", {1, 1}), "3174-206"});
  RMAttrList both = definition("eq2", {1});
  addText(both, EQU_SELECTSTRING, "Name=~\"^web\"");
  cases.push_back({"members and a select string", both, "3174-201"});
  RMAttrList unknown = named("eq2");
  addText(unknown, EQU_MEMBERCLASS, "VEK.Nothing");
  addMembers(unknown, {1});
  cases.push_back({"unknown member class", unknown, "3174-209"});
  RMAttrList variety = definition("eq2", {1});
  addU32(variety, EQU_VARIETY, 1);
  cases.push_back(
      {"variety", variety, "3174-001 Attribute \"Variety\" cannot be specified when defining a new resource.\n"});
  for (const Case &c : cases) {
    // rfind with position 0 can match at the start alone, which makes this a prefix test: a case
    // may give just the message number or the full text.
    const std::string answer = defineText(c.values);
    EXPECT_EQ(answer.rfind(c.message, 0), 0u) << c.what << ": " << answer;
  }
  RMAttrList typed = named("eq2");
  // A number where the member class is a text. This is told by its error id rather than by a
  // message number.
  addU32(typed, EQU_MEMBERCLASS, 3);
  std::vector<RMAnswer> wrongType = define(typed);
  ASSERT_EQ(wrongType.size(), 1u);
  EXPECT_EQ(wrongType[0].errorId(), RM_ERR_WRONG_TYPE);
  // A selection that cannot be registered (here no cluster answers) leaves no row behind.
  RMAttrList unregistered = named("sel");
  addText(unregistered, EQU_MEMBERCLASS, "VEK.Test");
  addText(unregistered, EQU_SELECTSTRING, kWeb);
  answers = define(unregistered);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_NE(answers[0].errorId(), 0);
  EXPECT_FALSE(hasRow(answers[0].handle));
  EXPECT_EQ(central.getCount(LISTEQU), 2) << "eq1 and the default node equivalency";
  // One row against two equivalencies in the model: the default one was never stored.
  EXPECT_EQ(rccp->getResourceTable()->getRowCount(), 1u);

  gActiveTOLVA_VN = 0x01020003;
  RMAttrList subscribed = definition("eq3", {2});
  // The array is empty, so it is the presence of the attribute that gets the define refused at
  // this lower active version, not a subscription in it.
  zv_value_t none{};
  none.array = cu_ptr_empty_array_1;
  subscribed.add(EQU_SUBSCRIPTION, ZV_SD_PTR_ARRAY, none);
  EXPECT_EQ(defineText(subscribed),
            "3174-219 Subscription is not supported for Equivalency in the current active version of the cluster.\n");
}

TEST_F(EquivalencyClass, ADefinedEquivalencyHasItsMembersRowAndControlPointUntilItsUndefine) {
  std::vector<RMAnswer> answers = define(definition("eq1", {0, 1}));
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  Equivalency *made = equivalency("eq1");
  ASSERT_NE(made, nullptr);
  // Neither policy nor minimum was given, so the model object shows the defaults ANY and 1.
  EXPECT_EQ(made->getPolicy(), ANY);
  EXPECT_EQ(made->getMinimum(), 1u);
  EXPECT_EQ(memberCount("eq1"), 2u);
  EXPECT_TRUE(made->isValid());
  auto *rcp = static_cast<EquivalencyRcp *>(rccp->findRcpByHandle(&answers[0].handle));
  ASSERT_NE(rcp, nullptr);
  // The object is reached in three ways, by name in the model, from the control point found by
  // handle, and by name through the class; all must lead to the same one.
  EXPECT_EQ(rcp->getpEqu(), made);
  EXPECT_EQ(rcp->getName(), "eq1");
  EXPECT_EQ(rccp->findRsrcByName("eq1"), made);
  // The row holds what was given: no policy or minimum.
  rm_attribute_value_t stored{};
  // Holds when the attribute cannot be read from the row and also when it reads as zero.
  EXPECT_FALSE(rccp->getAttributeValue(&answers[0].handle, EQU_POLICY, stored) && stored.value.u32 != 0);
  EXPECT_EQ(rowMembers("eq1"), 2u);

  answers = undefine({answers[0].handle});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  EXPECT_EQ(equivalency("eq1"), nullptr);
  EXPECT_FALSE(rccp->dataInRegistry());
}

TEST_F(EquivalencyClass, AChangeIsHeldToTheLimitsAndVerifiedAgainstTheModel) {
  ASSERT_EQ(defineText(definition("eq1", {0, 1})), "");
  selecting("sel");
  struct Case {
    const char *what;
    const char *target;
    RMAttrList values;
    const char *message;  // "" for a change that goes through
  };
  // The cases run in this order on the same two equivalencies, so a change that goes through stays
  // in force for those after it. The ORDERED policy given to eq1 midway is still there after the
  // loop.
  std::vector<Case> cases;
  for (uint32_t minimum : {0u, 500u}) {
    RMAttrList range;
    addU32(range, EQU_MINIMUM, minimum);
    cases.push_back({"minimum alone out of range", "eq1", range, "3174-216"});
  }
  RMAttrList ordered;
  addU32(ordered, EQU_POLICY, ORDERED);
  cases.push_back({"a policy other than ANY on a selection", "sel", ordered, "3174-215"});
  cases.push_back({"a policy other than ANY on members", "eq1", ordered, ""});
  RMAttrList mixed;
  addMembers(mixed, {0, 3});
  cases.push_back({"members of two classes", "eq1", mixed, "3174-207"});
  RMAttrList twice;
  addMembers(twice, {2, 2});
  cases.push_back({"a member twice", "eq1", twice, "3174-206"});
  RMAttrList minimum;
  addU32(minimum, EQU_MINIMUM, 2);
  cases.push_back({"minimum alone", "sel", minimum, ""});
  for (const Case &c : cases) {
    const std::string before = rowText(c.target, EQU_SELECTSTRING);
    // An empty message is a prefix of every text, so the two changes meant to go through are
    // proven by the values checked after the loop: policy ORDERED on eq1 and minimum 2 on sel.
    EXPECT_EQ(setText(rcpOf(c.target), c.values).rfind(c.message, 0), 0u) << c.what;
    if (*c.message != '\0') {
      EXPECT_EQ(rowText(c.target, EQU_SELECTSTRING), before) << c.what;
    }
  }
  EXPECT_EQ(equivalency("eq1")->getPolicy(), ORDERED);
  // The refused minimums 0 and 500 have not reached the model, and neither have the refused member
  // lists: eq1 still has its two members.
  EXPECT_EQ(equivalency("eq1")->getMinimum(), 1u);
  EXPECT_EQ(memberCount("eq1"), 2u);
  // A change that does not give Membership keeps the select string, in the row and the model.
  EXPECT_EQ(rowText("sel", EQU_SELECTSTRING), kWeb);
  EXPECT_EQ(equivalency("sel")->getSelectStr(), kWeb);
  EXPECT_EQ(equivalency("sel")->getMinimum(), 2u);

  // Members replace the selection: the row keeps no select string.
  RMAttrList listed;
  addMembers(listed, {2});
  EXPECT_EQ(setText(rcpOf("sel"), listed), "");
  EXPECT_EQ(rowText("sel", EQU_SELECTSTRING), "");
  EXPECT_FALSE(equivalency("sel")->isSelect());
  EXPECT_EQ(memberCount("sel"), 1u);

  // A new name and policy together: one engine work item marked 0x11.
  RMAttrList renamed = named("eq9");
  // The policy goes from ORDERED back to ANY, so this is a real change and not a repetition of the
  // current value.
  addU32(renamed, EQU_POLICY, ANY);
  EXPECT_EQ(setText(rcpOf("eq1"), renamed), "");
  ASSERT_NE(equivalency("eq9"), nullptr);
  EXPECT_EQ(equivalency("eq9")->getModified(), 0x11);
  EXPECT_EQ(rcpOf("eq9")->getName(), "eq9");
  EXPECT_EQ(defineText(definition("eq1", {0})), "") << "the old name is free again";

  // Every change needs the configuration quorum (the full command check).
  central.role().setConfigQuorum(false);
  // The same list with minimum 2 was accepted for sel while the quorum was there. Here it must
  // leave eq9 at 1.
  EXPECT_EQ(setText(rcpOf("eq9"), minimum), "3174-010 Command not allowed - VEK.Ombrel not in configuration quorum.\n");
  EXPECT_EQ(equivalency("eq9")->getMinimum(), 1u);
}

TEST_F(EquivalencyClass, DroppingAnOnlineControllableMemberRefusesTheWholeChange) {
  ASSERT_EQ(defineText(definition("eq1", {0, 1})), "");
  resources[1]->setState(WQT_OPSTATE_ONLINE);
  // A name and a membership in one request: index 1 is dropped because the new list holds index 0
  // alone. The refusal comes back twice, and eq1 can still be found by its old name afterwards, so
  // the acceptable new name was not applied on its own.
  RMAttrList dropped = named("eq2");
  addMembers(dropped, {0});
  EXPECT_EQ(setText(rcpOf("eq1"), dropped),
            "3174-014 Command not allowed - one or more related resource groups are online.\n"
            "3174-014 Command not allowed - one or more related resource groups are online.\n");
  EXPECT_EQ(rowMembers("eq1"), 2u);
  EXPECT_EQ(memberCount("eq1"), 2u);

  resources[1]->setState(WQT_OPSTATE_OFFLINE);
  EXPECT_EQ(setText(rcpOf("eq1"), dropped), "");
  EXPECT_EQ(rowMembers("eq2"), 1u);
  // A dropped member does not vanish without trace: the equivalency keeps it in a separate list of
  // removed members, here the resource with index 1.
  std::unique_ptr<ResList> removed(equivalency("eq2")->getPtr(EQV_RMVDMBRS, false, false));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->front(), resources[1]);
}

// Members of a class that cannot be controlled leave the equivalency while a tree that depends
// on it runs: the engine, which refuses to lock a running tree, is not asked to lock it; it is
// told that the tree changed.
TEST_F(EquivalencyClass, DroppingAnUncontrollableMemberIsTakenWhileATreeThatUsesItRuns) {
  // Becomes index 4, the second member of VEK.Other beside index 3.
  member(OTHER_CLASS_ID, 10);
  RMAttrList values = named("ifs");
  addText(values, EQU_MEMBERCLASS, "VEK.Other");
  addMembers(values, {3, 4});
  ASSERT_EQ(defineText(values), "");
  RG *group = nullptr;
  zv_resource_handle_t own{}, managedHandle{}, relationshipHandle{};
  cu_make_rsrc_hndl_1(0x50, 1, 1, 1, &own);
  cu_make_rsrc_hndl_1(0x51, 1, 1, 1, &managedHandle);
  cu_make_rsrc_hndl_1(0x52, 1, 1, 1, &relationshipHandle);
  // Builds the running tree step by step: an online group, a managed resource in it over fixed
  // resource 0, and a DependsOn relationship from that resource to the equivalency. The create
  // calls return nullptr when they succeed and hand the new object back through a reference.
  ASSERT_EQ(central.createRGObj(&own, nullptr, "g", 0, 0, WQT_OPSTATE_ONLINE, nullptr, group, nullptr, nullptr,
                                nullptr, false),
            nullptr);
  Resource *managed = nullptr;
  ASSERT_EQ(central.createRsrcObj(&managedHandle, "g", &handles[0], 1, RESOURCE, nullptr, group, ANYPOLICY, nullptr,
                                  nullptr, resources[0], managed, false),
            nullptr);
  ResList targets;
  targets.push_back(equivalency("ifs"));
  ManagedRelationship *dependsOn = nullptr;
  ASSERT_EQ(central.createRelObj(&relationshipHandle, managed->getRsrcHndl(), nullptr, DEPENDSON, NOCONDITION, "onIfs",
                                 nullptr, &targets, managed, dependsOn, false),
            nullptr);
  Root *root = group->getRoot();
  ASSERT_NE(root, nullptr);
  // The tree counts as valid and already known to the engine, so a change to something it depends
  // on has to be reported there. Both a resource of the tree and the member to be dropped are then
  // put online.
  root->setDefinedToKARV(true);
  root->setValid(true, false);
  resources[0]->setState(WQT_OPSTATE_ONLINE);
  resources[4]->setState(WQT_OPSTATE_ONLINE);
  {
    ServedQueue served;
    // A lock request would be answered with RC_NOGO. That the change succeeds, together with the
    // empty list of lock requests below, shows that no lock was sought.
    served.setResult(LOCK_TREES, RC_NOGO);
    RMAttrList dropped;
    addMembers(dropped, {3});
    EXPECT_EQ(setText(rcpOf("ifs"), dropped), "");
    EXPECT_EQ(rowMembers("ifs"), 1u);
    EXPECT_EQ(memberCount("ifs"), 1u);
    // The work item reaches the engine side with a delay, so the test waits for it. Looking for
    // lock requests makes sense only after that, since before it the queue might be empty just
    // because nothing had been served yet.
    EXPECT_TRUE(waitFor([&] { return !served.objectsOf(CHANGE_TREE).empty(); }));
    EXPECT_EQ(served.objectsOf(CHANGE_TREE), std::vector<void *>{root});
    EXPECT_TRUE(served.objectsOf(LOCK_TREES).empty());
    EXPECT_FALSE(root->isLock());
  }
  // Without the engine the tree is the model's alone again, and the teardown frees it.
  gpKARVQ = &queue;
  root->setDefinedToKARV(false);
}

TEST_F(EquivalencyClass, TheMembersAndAutomationDetailsAreReportedWhenMonitored) {
  ASSERT_EQ(defineText(definition("eq1", {0, 1})), "");
  EquivalencyRcp *rcp = rcpOf("eq1");
  // Monitoring an attribute answers its value at once.
  auto report = [&](int32_t id) {
    // Fresh answers for each call, so that the first one found is the value of the attribute just
    // asked for and not of an earlier one.
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    rcp->startMonitoringResourceAttrs(&response, &id, 1);
    std::vector<RMAnswer> answers = a.sink->answers();
    return answers.empty() ? RMAttrList{} : answers[0].values;
  };
  RMAttrList values = report(EQU_DYN_VALIDSELECT);
  ASSERT_EQ(values.count(), 1u);
  EXPECT_EQ(values[0].value.array->element_count, 2u);
  values = report(EQU_DYN_INVALID);
  ASSERT_EQ(values.count(), 1u);
  EXPECT_EQ(values[0].value.array->element_count, 0u);
  values = report(EQU_DYN_CONFIGVALIDITY);
  ASSERT_EQ(values.count(), 1u);
  EXPECT_STREQ(values[0].value.text, "");

  auto details = [&] {
    std::vector<uint32_t> fields;
    // Stored in the outer list so that the structured data read below stays alive while the loop
    // runs.
    values = report(EQU_DYN_AUTODETAILS);
    if (values.empty()) return fields;
    const zv_structured_data_t *sd = values[0].value.sd;
    for (uint32_t i = 0; i < sd->element_count; ++i) fields.push_back(sd->elements[i].value.u32);
    return fields;
  };
  // The details have seven fields. Setting three replaces the first three and leaves the last four
  // at 1, 1, 0, 4; setting nine fills the seven and drops the 8 and the 9.
  EXPECT_EQ(details(), (std::vector<uint32_t>{16, 0, 1, 1, 1, 0, 4}));
  const uint32_t three[] = {7, 8, 9};
  rcp->setAutoDetails(three, 3);
  EXPECT_EQ(details(), (std::vector<uint32_t>{7, 8, 9, 1, 1, 0, 4}));
  const uint32_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rcp->setAutoDetails(nine, 9);
  EXPECT_EQ(details(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// The init bit (bit 0) of a subscription's filter is the model equivalency's alone: the row
// stores the filter without it, the equivalency keeps it.
TEST_F(EquivalencyClass, ASubscriptionsInitBitReachesTheEquivalencyButNotTheRow) {
  ASSERT_EQ(defineText(definition("eq1", {0})), "");
  RMAttrList values;
  // 7 is binary 111; with bit 0 taken away the row holds 110, which is 6, while the model object
  // keeps the 7.
  addSubscription(values, EQU_SUBSCRIPTION, 7);
  EXPECT_EQ(setText(rcpOf("eq1"), values), "");
  EXPECT_EQ(storedFilters(*rccp, *equivalency("eq1")->getRsrcHndl(), EQU_SUBSCRIPTION), std::vector<uint64_t>{6});
  const std::vector<ResBase::subscription> kept = equivalency("eq1")->getSubscriptions();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].EventFilter, 7u);
}

TEST_F(EquivalencyClass, TheStartUpReadingRebuildsEveryStoredEquivalency) {
  ASSERT_EQ(defineText(definition("eq1", {0, 1})), "");
  // Copied by value, because the equivalency that holds the handle is taken out of the model
  // before the handle is used again.
  const zv_resource_handle_t eq1 = *equivalency("eq1")->getRsrcHndl();
  // A new start: the model knows no equivalency (its members left with it), and one stored
  // member is now a managed resource, which may be no member.
  auto newStart = [&] {
    // Takes the object out of the model while its row stays, which is what the reading starts
    // from. The members are made anew with the same serials 1 and 2, so the stored handles find
    // them. The last one, serial 2, is then given the handle of a managed resource and no longer
    // verifies.
    equivalency("eq1")->objUnDef(false);
    member(MEMBER_CLASS_ID, 1);
    member(MEMBER_CLASS_ID, 2);
    zv_resource_handle_t managedRow{};
    cu_make_rsrc_hndl_1(0x11, 0, 0, 77, &managedRow);
    resources.back()->setpRcp(nullptr, &managedRow);
  };
  newStart();
  central.role().setMaster(false);  // no registry updates here
  load();
  ASSERT_NE(equivalency("eq1"), nullptr);
  // One of two stored members failed, so the equivalency is loaded with the other one but marked
  // as in error and not valid.
  EXPECT_TRUE(equivalency("eq1")->getInError());
  EXPECT_FALSE(equivalency("eq1")->isValid());
  EXPECT_EQ(memberCount("eq1"), 1u);
  EXPECT_EQ(rowMembers("eq1"), 2u) << "rewritten on the master only";
  EXPECT_EQ(static_cast<EquivalencyRcp *>(rccp->findRcpByHandle(&eq1))->getpEqu(), equivalency("eq1"));

  // The second start reads the same row with two members, since the first one ran without the
  // master role and left it alone. The change of role is thus what cuts the row to one member.
  newStart();
  central.role().setMaster(true);
  load();
  EXPECT_TRUE(equivalency("eq1")->getInError());
  // The error mark stays although the row has been corrected.
  EXPECT_EQ(rowMembers("eq1"), 1u) << "the master keeps the members that still verify";
}

// A stored selection whose registration raises at the start-up reading (its member class is
// gone) is loaded in error, bound to its control point.
TEST_F(EquivalencyClass, AStoredSelectionWhoseRegistrationFailsIsLoadedInError) {
  ASSERT_EQ(defineText(definition("eqS", {2})), "");
  const zv_resource_handle_t own = *equivalency("eqS")->getRsrcHndl();
  RMAttrList stored;
  // No class of this name is entered in the model, so registering the selection must fail. The
  // empty membership replaces the member stored by the define, and the row is changed directly
  // because a regular change would be verified first.
  addText(stored, EQU_MEMBERCLASS, "VEK.Gone");
  addText(stored, EQU_SELECTSTRING, kWeb);
  addMembers(stored, {});
  zv_value_t key{};
  key.handle = const_cast<zv_resource_handle_t *>(&own);
  ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, stored.data(), stored.count()));
  equivalency("eqS")->objUnDef(false);
  central.role().setMaster(false);
  load();
  Equivalency *loaded = equivalency("eqS");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->getInError());
  EXPECT_FALSE(loaded->isValid());
  // The control point must lead to the loaded object in spite of the error.
  EXPECT_EQ(static_cast<EquivalencyRcp *>(rccp->findRcpByHandle(&own))->getpEqu(), loaded);
}

// On the lead of a replacement a define is checked against the replacement's records and
// recorded; a client's reads answer the recorded definition (its minimum included) and a
// selection by name in either quotes finds it; a change is refused while the lead holds
// the replacement, and a refused define ends the replacement.
TEST_F(EquivalencyClass, ADefineOnTheLeadOfAReplacementIsRecordedReadAndSelectedByName) {
  ReplacementLead lead(host, controller);
  ReplaceConfig &replace = lead.replace;
  lead.begin();

  RMAttrList values = definition("eq1", {0, 1});
  addU32(values, EQU_MINIMUM, 2);
  std::vector<RMAnswer> answers = define(values);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  const zv_resource_handle_t handle = answers[0].handle;
  ReplaceInfo record;
  // The define succeeds and a control point exists for its handle, but the definition itself sits
  // in the replacement's records, under the equivalency's name.
  ASSERT_TRUE(replace.records().findReplaceInfoMap(EQMAP, "eq1", &record));
  EXPECT_EQ(equivalency("eq1"), nullptr) << "the model waits for the replacement's end";
  RMRcp *rcp = rccp->findRcpByHandle(&handle);
  ASSERT_NE(rcp, nullptr);

  RMRequest request;
  {
    // Within this scope the reads count as those of a client. It ends before the change below is
    // tried.
    RMRequestScope client(request);
    const int32_t ids[] = {EQU_MINIMUM, EQU_POLICY};
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    rcp->getAttributeValues(&response, ids, 2);
    std::vector<uint32_t> numbers;
    for (const RMAnswer &answer : a.sink->answers())
      for (uint32_t i = 0; i < answer.values.count(); ++i) numbers.push_back(answer.values[i].value.u32);
    // Answers are flattened in the order of the ids asked for: first the minimum 2 from the
    // definition, then the policy, which was not given.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{2, ANY})) << "the defined minimum, the default policy";
    // The two texts also differ in their spaces around the operator, so the name has to be found
    // in both spellings.
    for (const char *select : {"Name == \"eq1\"", "Name=='eq1'"}) {
      Answers e;
      RMEnumResourcesResponse enumerated(e.request, e.sink, nullptr);
      rccp->enumerateSelectResources(&enumerated, select);
      EXPECT_EQ(e.sink->answers().size(), 1u) << select;
    }
  }
  RMAttrList minimum;
  addU32(minimum, EQU_MINIMUM, 3);
  // The minimum 3 would be within the limits; what refuses it is the replacement being in
  // progress.
  EXPECT_EQ(setText(rcp, minimum).rfind("3174-313", 0), 0u);

  // The model has no eq1 at this point, so the name can collide with the record alone. This
  // refusal also discards the earlier define that had succeeded: its record and its row are both
  // gone.
  EXPECT_EQ(defineText(definition("eq1", {2})).rfind("3174-200", 0), 0u) << "the name is recorded";
  EXPECT_FALSE(replace.isInReplaceConfigMode()) << "a refused define ends the replacement";
  EXPECT_EQ(replace.records().count(EQMAP), 0u);
  EXPECT_FALSE(hasRow(handle));
}
