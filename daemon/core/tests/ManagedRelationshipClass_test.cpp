// VEK.ManagedRelationship on the shared frame, over a model with a group of managed
// resources of a class the daemon knows: the define's checks with their messages, the
// relationship built once its row is committed and undefined with it, the changes (the
// condition reset, a rename checked against the other names, a change restating its own
// targets, the removal of a relationship left without targets), and the reading of the
// rows at start-up and as a rescan.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/testing/ModelTeardown.h"
#include "daemon/core/testing/RelationshipClassWorld.h"
#include "daemon/core/tests/ResourceClassFixture.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ClassInfo.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/Node.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/PeerVersions.h"
#include "platform/rmf/RMRequestContext.h"


using namespace dorv_rmf2v;
using namespace frame_test;

namespace {

// The class ids differ, so a group, a managed resource's definition and an application resource
// may share a serial without sharing a handle: serial 1 is used for the group "g", for the
// definition of "r1" and for member 1.
constexpr wqt_resource_class_id_t NODE_CLASS_ID = 0x20, APP_CLASS_ID = 0x40, RG_CLASS_ID = 0x10,
                                  MGDRSRC_CLASS_ID = 0x11, EQU_CLASS_ID = 0x12;
// Members run from 1 to 4; the tests use higher serials, such as 50 and 77, for resources the
// model does not manage.
constexpr uint32_t MEMBERS = 4;

// Builds a handle from class and serial alone, with the other parts zero, so a test can write the
// same handle again instead of keeping it.
zv_resource_handle_t handleOf(wqt_resource_class_id_t classId, uint64_t serial) {
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(classId, 0, 0, serial, &handle);
  return handle;
}

// The model is built in the constructor and taken down in the destructor, so each test starts with
// "g", "r1" to "r4" and no relationships. Between the two, a test can drop and rebuild the model
// with restart() while the rows stay, then read them back with loadAtStart().
class ManagedRelationshipClass : public ClassWorld<ManagedRelationshipRccp> {
 protected:
  ManagedRelationshipClass() {
    // Set for every test because this is a global: the test of refused defines lowers it to get
    // STOPSAFTER refused.
    gActiveTOLVA_VN = 0x01020007;
    // The global points into this fixture, so the destructor clears it before the member goes
    // away.
    gpKARVQ = &queue;
    central.setHasClsInfo(true);
    appClass.setMyClass(true);
    for (ClassInfo *info : {&nodeClass, &appClass}) {
      // Each class is entered under its id and under its name, so that a lookup by either key
      // finds the same object.
      central.mapInsert(info->getClassId(), info);
      central.mapInsert(info->getClsName(), info);
    }
    central.setTOLVAclass(LISTNODE, NODE_CLASS_ID);
    central.setTOLVAclass(LISTRG, RG_CLASS_ID);
    central.setTOLVAclass(LISTMGDRSRC, MGDRSRC_CLASS_ID);
    central.setTOLVAclass(LISTEQU, EQU_CLASS_ID);
    // The relationship list takes its class id from the class under test rather than from a
    // constant here; modelOf() searches this list.
    central.setTOLVAclass(LISTMGDREL, rccp->getClassId());
    defaultNodes = new Equivalency(central.modelHost(), nullptr, "defaultNodeList", "VEK.PeerNode", nullptr, ANY, 1,
                                   nullptr, nullptr);
    defaultNodes->setTOLVAObj(true);
    central.setDefaultEqu(defaultNodes);
    // The managed resources must exist before a test defines a relationship, since a source
    // outside them is refused with 3174-150. The ASSERTs inside return from the helper only, so a
    // failure there does not stop the constructor.
    buildMembers();
  }
  ~ManagedRelationshipClass() override {
    // The model is emptied while the default node list is still registered; only then is the list
    // detached from the central object and deleted, so that no pointer to a deleted list stays
    // behind.
    undefineModel(central, defaultNodes);
    central.setDefaultEqu(nullptr);
    defaultNodes->deleteSelf();
    gpKARVQ = nullptr;
  }

  // The group "g" with the managed resources of the app class 1 to MEMBERS (but those
  // `missing`), as a new start builds them before the relationships.
  void buildMembers(const std::vector<uint32_t> &missing = {}) {
    const zv_resource_handle_t own = handleOf(RG_CLASS_ID, 1);
    RG *group = nullptr;
    // A null return means success here, and the new group comes back through `group`, which
    // manage() then needs as the parent of each resource.
    ASSERT_EQ(central.createRGObj(&own, nullptr, "g", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, group, nullptr, nullptr,
                                  nullptr, false),
              nullptr);
    for (uint32_t i = 1; i <= MEMBERS; ++i)
      if (std::find(missing.begin(), missing.end(), i) == missing.end()) manage(group, i);
  }
  void manage(RG *group, uint32_t i) {
    // Two handles share the serial i: `real` is the application resource, which relationships name
    // as source or target, and `definition` is the managed resource's own handle in its class.
    const zv_resource_handle_t real = member(i), definition = handleOf(MGDRSRC_CLASS_ID, i);
    auto *found = new Resource(central.modelHost(), nullptr, &definition, &real, 1, &appClass, RESOURCE, nullptr, false,
                               ANYPOLICY, nullptr, nullptr);
    // The names "r1" to "r4" follow the serials.
    found->setName(("r" + std::to_string(i)).c_str());
    found->setType(WQT_TYPE_FLOATING);
    Resource *managed = nullptr;
    ASSERT_EQ(central.createRsrcObj(&definition, "g", &real, 1, RESOURCE, nullptr, group, ANYPOLICY, nullptr, nullptr,
                                    found, managed, false),
              nullptr);
  }
  // A new start: the model knows nothing; rows and control points stay.
  void restart(const std::vector<uint32_t> &missing = {}) {
    // The default node list is made once in the constructor and serves the rebuilt model too.
    // Pointers to model objects taken before this call must not be used after it; handles stay
    // good, as the rows keep them.
    undefineModel(central, defaultNodes);
    buildMembers(missing);
  }
  static zv_resource_handle_t member(uint32_t i) { return handleOf(APP_CLASS_ID, i); }

  static void addHandle(RMAttrList &values, int32_t id, const zv_resource_handle_t &handle) {
    zv_value_t v{};
    // The value only points at the caller's handle, which is often a temporary such as member(1)
    // and lives no longer than the calling statement.
    v.handle = const_cast<zv_resource_handle_t *>(&handle);
    values.add(id, ZV_RSRC_HANDLE_PTR, v);
  }
  // Adds the target attribute even for an empty list: the request then carries an array of 0
  // elements, which asks for no targets. Leaving the attribute out says nothing about targets.
  static void addTargets(RMAttrList &values, const std::vector<zv_resource_handle_t> &handles) {
    zv_value_t v{};
    v.array = cu_new_array_1(static_cast<uint32_t>(handles.size()));
    for (size_t i = 0; i < handles.size(); ++i) {
      // Each element gets its own heap block rather than a pointer into `handles`, because the
      // array is freed below as an array of handle pointers.
      auto *copy = static_cast<zv_resource_handle_t *>(std::malloc(sizeof(zv_resource_handle_t)));
      *copy = handles[i];
      v.array->elements[i].handle = copy;
    }
    values.add(REL_TARGET, ZV_RSRC_HANDLE_PTR_ARRAY, v);
    // The array is released only after it was handed to the list; the order must stay.
    cu_free_array_1(ZV_RSRC_HANDLE_PTR_ARRAY, v.array);
  }
  static void addName(RMAttrList &values, const char *name) {
    zv_value_t v{};
    v.text = const_cast<char *>(name);
    values.add(REL_NAME, ZV_CHAR_PTR, v);
  }
  // Source member `source` to the members `targets`, of the kind and condition given.
  static RMAttrList relation(uint32_t source, const std::vector<uint32_t> &targets, uint32_t kind,
                             const char *name = nullptr, uint32_t condition = NOCONDITION) {
    // What is left at its default is left out of the request, not sent as an empty value:
    // relation(4, {}, AFFINITY) carries two attributes, source and kind, while relation(1, {2, 3},
    // DEPENDSON, "rel1", IFONLINE) carries five.
    RMAttrList values;
    addHandle(values, REL_SOURCE, member(source));
    std::vector<zv_resource_handle_t> handles;
    for (uint32_t t : targets) handles.push_back(member(t));
    if (!targets.empty()) addTargets(values, handles);
    // The kind is added even when it is NONE, so that the case "kind 0" reaches the check of the
    // value and not the one for a missing attribute.
    addU32(values, REL_RELATIONSHIP, kind);
    if (condition != NOCONDITION) addU32(values, REL_CONDITIONAL, condition);
    if (name != nullptr) addName(values, name);
    return values;
  }
  // Gives the text of the single answer, empty for a define that succeeded. Any other number of
  // answers yields a text that matches no expected message and shows the count in the failure.
  std::string defineText(const RMAttrList &values) {
    std::vector<RMAnswer> answers = define(values);
    return answers.size() == 1 ? text(answers[0]) : "answers: " + std::to_string(answers.size());
  }
  // Defines and answers the new relationship's handle.
  zv_resource_handle_t defined(const RMAttrList &values) {
    std::vector<RMAnswer> answers = define(values);
    // EXPECT and not ASSERT, since an ASSERT cannot leave a function that returns a value; without
    // an answer the caller gets a zeroed handle and the test goes on as failed.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.empty() ? -1 : answers[0].errorId(), 0) << (answers.empty() ? "" : text(answers[0]));
    return answers.empty() ? zv_resource_handle_t{} : answers[0].handle;
  }
  // Null when there is no control point, as the cast passes a null through.
  ManagedRelationshipRcp *rcpOf(const zv_resource_handle_t &handle) {
    return dynamic_cast<ManagedRelationshipRcp *>(rccp->findRcpByHandle(&handle));
  }
  // May be null while rcpOf() is not: a row waiting for its source, or a define recorded during a
  // replacement, has a control point but no model object.
  ManagedRelationship *modelOf(const zv_resource_handle_t &handle) {
    return static_cast<ManagedRelationship *>(central.findRsrcByRH(LISTMGDREL, &handle));
  }
  // A change as the framework runs it: the control point reserved for the request.
  std::string change(const zv_resource_handle_t &handle, const RMAttrList &values) {
    RMRcp *rcp = rccp->findAndReserveRcp(&handle);
    if (rcp == nullptr) return "no control point";
    // The reservation made by the lookup is handed to this guard and covers the whole of setOn().
    RMRcpReservation reservation(rcp);
    std::string answers;
    // Texts of all answers are joined, so an empty result means that no answer carried a message.
    for (const RMAnswer &answer : setOn(rcp, values)) answers += text(answer);
    return answers;
  }
  uint32_t rowU32(const zv_resource_handle_t &handle, int32_t id) {
    rm_attribute_value_t value{};
    // 999 stands for "no such row or value"; the tests use no kind or condition with that number.
    // It lets a caller tell a missing value from a stored 0.
    if (!rccp->getAttributeValue(&handle, id, value)) return 999;
    // The number is copied out before the value is freed.
    const uint32_t number = value.value.u32;
    cu_free_attribute_values_1(&value, 1);
    return number;
  }
  uint32_t rowTargets(const zv_resource_handle_t &handle) {
    rm_attribute_value_t value{};
    if (!rccp->getAttributeValue(&handle, REL_TARGET, value)) return 999;
    // A stored value without an array counts as 0 targets, which differs from the 999 of a value
    // that cannot be read.
    const uint32_t count = value.value.array != nullptr ? value.value.array->element_count : 0;
    cu_free_attribute_values_1(&value, 1);
    return count;
  }
  // The kind serves as the sign of a row because a define without it is refused, so each defined
  // row has one.
  bool hasRelationshipRow(const zv_resource_handle_t &handle) { return rowU32(handle, REL_RELATIONSHIP) != 999; }
  // The start-up reading inside the verification's update, as the start does it.
  void loadAtStart(bool updatesInvalid = false) {
    // The update object is owned here until it is sent: endUpdate() answering UPD_SENT_RC means it
    // was passed on, and release() then keeps the pointer from deleting it a second time.
    auto update = std::make_unique<UpdObj>(WQT_UPD);
    ASSERT_EQ(controller.bgnUpdate(update.get()), UPD_OWNED_RC);
    // Marked invalid after the update has begun and before the rows are read, so the reading runs
    // inside an update that may not write.
    if (updatesInvalid) central.setUpdInvalid();
    // True is the reading at start-up; the tests pass false for a rescan.
    rccp->createRsrc(true);
    if (controller.endUpdate(update.get()) == UPD_SENT_RC) update.release();
  }

  KARVQ queue;  // off: trees are locked and reported locally
  ClassInfo nodeClass{NODE_CLASS_ID, 0, "VEK.PeerNode", &central.directory()};
  ClassInfo appClass{APP_CLASS_ID, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "VEK.App", &central.directory()};
  Equivalency *defaultNodes = nullptr;
};

}  // namespace

TEST_F(ManagedRelationshipClass, EveryRefusedDefineAnswersItsMessageAndLeavesNothing) {
  // These two relationships are what the later cases collide with: 1 collocated with 2 if online
  // under the name "taken", and 2 starting after 3.
  defined(relation(1, {2}, COLLOCATE, "taken", IFONLINE));
  defined(relation(2, {3}, STARTAFTER));
  // The last three lists start as a valid define of 1 with 3, so what is added to them below is
  // the one reason for the refusal.
  RMAttrList noSource, noKind, neither, handleGiven = relation(1, {3}, COLLOCATE), twice = relation(1, {3}, COLLOCATE),
                                      wrongType = relation(1, {3}, COLLOCATE);
  addU32(noSource, REL_RELATIONSHIP, COLLOCATE);
  addHandle(noKind, REL_SOURCE, member(1));
  // With source and kind both missing, the answer names the source.
  addName(neither, "x");
  addHandle(handleGiven, REL_HANDLE, member(1));
  addU32(twice, REL_CONDITIONAL, 1);
  // The second value differs from the first: the repeated attribute is refused whatever the values
  // are.
  addU32(twice, REL_CONDITIONAL, 2);
  zv_value_t number{};
  number.u32 = 7;
  wrongType.add(REL_NAME, ZV_UINT32, number);
  RMAttrList unmanaged;
  // The class is known to the daemon, but serial 77 was never made a managed resource.
  addHandle(unmanaged, REL_SOURCE, handleOf(APP_CLASS_ID, 77));
  addU32(unmanaged, REL_RELATIONSHIP, COLLOCATE);
  const struct {
    const char *what;
    RMAttrList values;
    std::string answer;
  } kCases[] = {
      {"no source", noSource, "3174-005 Attribute \"Source\" must be specified when defining a new resource.\n"},
      {"no kind", noKind, "3174-005 Attribute \"Relationship\" must be specified when defining a new resource.\n"},
      {"neither", neither, "3174-005 Attribute \"Source\" must be specified when defining a new resource.\n"},
      {"a handle given", handleGiven, "3174-001 Attribute \"ResourceHandle\" cannot be specified when defining a new resource.\n"},
      {"a value twice", twice, "3174-002 Attribute \"Conditional\" appears in request more than once.\n"},
      {"kind 0", relation(1, {3}, NONE), "3174-154 Managed relationship has an invalid value 0 for attribute - Relationship.\n"},
      {"name taken", relation(1, {3}, COLLOCATE, "taken"), "3174-152 Managed relationship name \"taken\" already defined.\n"},
      {"source unmanaged", unmanaged, "3174-150 Managed relationship has a source resource that is not a managed resource.\n"},
      {"source as target", relation(1, {1}, COLLOCATE), "3174-155 Managed relationship source defined as target resource.\n"},
      {"target twice", relation(1, {3, 3}, COLLOCATE), "3174-153 Managed relationship target specified more than once.\n"},
      {"duplicate", relation(1, {2}, COLLOCATE, nullptr, IFONLINE),
       "3174-157 Managed relationship duplicates a previously defined relationship.\n"},
      {"conflict", relation(1, {2}, ANTICOLLOCATE, nullptr, IFONLINE),
       "3174-156 Managed relationship conflicts with a previously defined relationship.\n"},
      {"circle", relation(3, {2}, STARTAFTER),
       "3174-160 Managed relationship introduces circular relationship from a resource back to itself.\n"},
  };
  // The cases share one state, which holds because each is refused. "Duplicate" repeats "taken"
  // without its name, so the name does not matter; "conflict" sets ANTICOLLOCATE against COLLOCATE
  // for the same pair and condition; "circle" adds 3 after 2 to the existing 2 after 3, giving 2,
  // 3, 2.
  for (const auto &c : kCases) EXPECT_EQ(defineText(c.values), c.answer) << c.what;
  // Checked by error id, as the table compares only texts.
  const std::vector<RMAnswer> typed = define(wrongType);
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].errorId(), RM_ERR_WRONG_TYPE);
  // Lowered last, since the older level would hold for the cases above as well. At this level
  // STOPSAFTER is refused; rfind with position 0 compares just the start of the message.
  gActiveTOLVA_VN = 0x01010000;
  EXPECT_EQ(defineText(relation(1, {4}, STOPSAFTER)).rfind("3174-161 ", 0), 0u);
  // Model, rows and control points each still hold the two relationships from the start, so no
  // refused define left a part behind.
  EXPECT_EQ(central.getCount(LISTMGDREL), 2);
  EXPECT_EQ(rccp->getResourceTable()->getRowCount(), 2u);
  EXPECT_EQ(rccp->enumerateRcps([](RMRcp *, void *) { return 1; }, nullptr), 2u);
}

TEST_F(ManagedRelationshipClass, ADefinedRelationshipIsInTheModelUntilItsUndefine) {
  const zv_resource_handle_t full = defined(relation(1, {2, 3}, DEPENDSON, "rel1", IFONLINE));
  ManagedRelationship *relationship = modelOf(full);
  ASSERT_NE(relationship, nullptr);
  // The control point and the model list must lead to the same object, not to two equal ones.
  EXPECT_EQ(rcpOf(full)->getpRel(), relationship);
  EXPECT_EQ(rcpOf(full)->getName(), "rel1");
  EXPECT_TRUE(rcpOf(full)->getValidSource());
  EXPECT_EQ(relationship->getSupporterCnt(), 2u);
  const zv_resource_handle_t source = member(1);
  // The source is the application resource's handle, not that of its managed resource definition.
  EXPECT_TRUE(cu_rsrcs_are_same_1(relationship->getSourceRH(), &source));
  EXPECT_EQ(relationship->getRelType().Rel, DEPENDSON);
  EXPECT_EQ(relationship->getRelType().Cond, IFONLINE);
  EXPECT_EQ(rowTargets(full), 2u);
  rm_attribute_value_t validity{};
  ASSERT_TRUE(rcpOf(full)->getDynAttrValue(REL_DYN_CONFIGVALIDITY, validity)) << "ConfigValidity starts empty";
  EXPECT_STREQ(validity.value.text, "");
  cu_free_attribute_values_1(&validity, 1);

  // Source and kind alone: a dangling relationship without condition or name.
  const zv_resource_handle_t bare = defined(relation(4, {}, AFFINITY));
  ManagedRelationship *dangling = modelOf(bare);
  ASSERT_NE(dangling, nullptr);
  EXPECT_EQ(dangling->getRelType().Cond, NOCONDITION);
  EXPECT_EQ(dangling->getSupporterCnt(), 0u);
  EXPECT_TRUE(dangling->MgdRelDangling);
  // 0 and not 999: the target attribute can be read from the row and is empty.
  EXPECT_EQ(rowTargets(bare), 0u);

  // Both go in one request, which gives one answer for each handle.
  const std::vector<RMAnswer> answers = undefine({full, bare});
  ASSERT_EQ(answers.size(), 2u);
  for (const RMAnswer &answer : answers) EXPECT_EQ(answer.errorId(), 0) << text(answer);
  EXPECT_EQ(central.getCount(LISTMGDREL), 0);
  EXPECT_FALSE(rccp->dataInRegistry());
  EXPECT_EQ(rccp->findRcpByHandle(&full), nullptr);
}

// A new kind among STARTABLE to FORCEDOWN, given without a condition, resets a condition;
// another kind, or a condition given with it, keeps what the request or the row says.
TEST_F(ManagedRelationshipClass, ANewKindThatTakesNoConditionResetsIt) {
  const struct {
    // newCondition counts only where conditionGiven is true. For example, COLLOCATE with IFONLINE
    // changed to DEPENDSON loses the condition, but keeps IFONLINE if the request gives it again.
    uint32_t kind, condition, newKind;
    bool conditionGiven;
    uint32_t newCondition, expected;
  } kCases[] = {
      {COLLOCATE, IFONLINE, DEPENDSON, false, 0, NOCONDITION},     {COLLOCATE, IFONLINE, DEPENDSON, true, IFONLINE, IFONLINE},
      {STARTAFTER, IFONLINE, COLLOCATE, false, 0, IFONLINE},       {COLLOCATE, IFOFFLINE, ANTIAFFINITY, false, 0, IFOFFLINE},
      {COLLOCATE, IFNOTONLINE, STARTABLE, false, 0, NOCONDITION},  {COLLOCATE, IFOFFLINE, STARTAFTER, false, 0, NOCONDITION},
      {AFFINITY, IFNOTOFFLINE, DEPENDSONANY, false, 0, NOCONDITION}, {COLLOCATE, IFONLINE, STOPSAFTER, false, 0, NOCONDITION},
      {COLLOCATE, IFONLINE, FORCEDOWN, false, 0, NOCONDITION},     {COLLOCATE, NOCONDITION, DEPENDSON, false, 0, NOCONDITION},
      {DEPENDSON, IFONLINE, FORCEDOWN, true, IFOFFLINE, IFOFFLINE},
  };
  for (const auto &c : kCases) {
    const std::string what = std::to_string(c.kind) + "/" + std::to_string(c.condition) + " -> " +
                             std::to_string(c.newKind) + (c.conditionGiven ? " with a condition" : "");
    // Each case defines its own relationship between 1 and 2 and undefines it at the end; one left
    // over would make a later define of the same pair a duplicate or a conflict.
    const zv_resource_handle_t handle = defined(relation(1, {2}, c.kind, nullptr, c.condition));
    RMAttrList values;
    addU32(values, REL_RELATIONSHIP, c.newKind);
    if (c.conditionGiven) addU32(values, REL_CONDITIONAL, c.newCondition);
    EXPECT_EQ(change(handle, values), "") << what;
    EXPECT_EQ(rowU32(handle, REL_RELATIONSHIP), c.newKind) << what;
    const uint32_t stored = rowU32(handle, REL_CONDITIONAL);
    // A reset condition may be absent from the row or stored as NOCONDITION; both count as none.
    EXPECT_EQ(stored == 999 ? NOCONDITION : stored, c.expected) << what;
    ASSERT_NE(modelOf(handle), nullptr) << what;
    EXPECT_EQ(modelOf(handle)->getRelType().Rel, c.newKind) << what;
    EXPECT_EQ(modelOf(handle)->getRelType().Cond, c.expected) << what;
    ASSERT_EQ(undefine({handle}).size(), 1u);
  }
}

TEST_F(ManagedRelationshipClass, AChangeIsCheckedAgainstTheOtherRelationshipsButNotItself) {
  const zv_resource_handle_t rel1 = defined(relation(1, {2, 3}, STARTAFTER, "rel1"));
  defined(relation(4, {2}, COLLOCATE, "rel2"));
  // Kept to show below that changes work on the same model object and do not replace it.
  ManagedRelationship *relationship = modelOf(rel1);
  RMAttrList taken, own, renamed, none, retargeted;
  addName(taken, "rel2");
  // Its own name must pass, as the check of names leaves out the relationship being changed.
  addName(own, "rel1");
  addName(renamed, "first");
  addU32(none, REL_RELATIONSHIP, NONE);
  // The new list replaces the old one: targets 2 and 3 become 4 alone, hence the count of 1 below.
  addTargets(retargeted, {member(4)});
  const struct {
    const char *what;
    RMAttrList values;
    std::string answer;
  } kCases[] = {
      {"another's name", taken, "3174-152 Managed relationship name \"rel2\" already defined.\n"},
      {"kind 0", none, "3174-154 Managed relationship has an invalid value 0 for attribute - Relationship.\n"},
      {"its own targets again", relation(1, {2, 3}, STARTAFTER), ""},
      {"its own name", own, ""},
      {"a new name", renamed, ""},
      {"a target that starts after its source", retargeted, ""},
  };
  // The order matters, since accepted changes stay: "its own name" has to come before the rename
  // to "first", and the retarget comes last. The checks after the loop read the sum of these
  // changes.
  for (const auto &c : kCases) EXPECT_EQ(change(rel1, c.values), c.answer) << c.what;
  RMAttrList handle;
  addHandle(handle, REL_HANDLE, member(1));
  RMRcpReservation reservation(rccp->findAndReserveRcp(&rel1));
  // Goes through setOn() directly because the error id is wanted, which change() drops.
  const std::vector<RMAnswer> refused = setOn(reservation.get(), handle);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(modelOf(rel1), relationship);
  EXPECT_STREQ(relationship->rsrcName, "first");
  EXPECT_EQ(rcpOf(rel1)->getName(), "first");
  EXPECT_EQ(relationship->getRelType().Rel, STARTAFTER);
  EXPECT_EQ(relationship->getSupporterCnt(), 1u);
  EXPECT_EQ(rowTargets(rel1), 1u);
  // Source, targets and kind restated at once; a circle back through them is refused.
  EXPECT_EQ(change(rel1, relation(1, {4}, STARTAFTER)), "");
  // After the line above, 1 starts after 4; a new 4 after 1 would close the circle 4, 1, 4.
  EXPECT_EQ(defineText(relation(4, {1}, STARTAFTER)).rfind("3174-160 ", 0), 0u);
}

// The notifications the class sends: the undefined handles, and the class events.
struct Notifications : RMNotificationSink {
  void notify(const RMNotification &n) override {
    // The lock covers both fields; the test reads them only after it has taken the sink away.
    dorv_base::MutexLock lock(mutex);
    if (n.kind == RMNotificationKind::ResourcesUndefined) undefined.insert(undefined.end(), n.handles.begin(), n.handles.end());
    // Counts a notification that carries attribute 1 alone, the id the test below monitors.
    if (n.kind == RMNotificationKind::DynamicClassAttrs && n.values.count() == 1 && n.values[0].attribute_id == 1)
      ++classUndefined;
  }
  dorv_base::AnnotatedMutex mutex;
  std::vector<zv_resource_handle_t> undefined;
  int classUndefined = 0;
};

// A change that leaves a relationship without targets removes it: its row, its model
// object and its control point go, reported as an undefine; a change of a dangling
// relationship too.
TEST_F(ManagedRelationshipClass, AChangeLeavingNoTargetsRemovesTheRelationship) {
  const zv_resource_handle_t emptied = defined(relation(1, {2}, COLLOCATE, "emptied"));
  const zv_resource_handle_t dangling = defined(relation(3, {}, AFFINITY, "dangling"));
  Notifications seen;
  // Set after the defines, so that what is recorded comes from the two changes; it is cleared
  // again before `seen` is read and goes out of scope.
  rmcp.setNotificationSink(&seen);
  Answers a;
  RMAttributeValueResponse monitoring(a.request, a.sink, nullptr);
  const int32_t resourceUndefined = 1;
  rccp->startMonitoringClassAttrs(&monitoring, &resourceUndefined, 1);
  RMAttrList noTargets, renamed;
  // An empty array takes the target away from "emptied". The other request leaves targets out, and
  // "dangling" is removed because its row has none either.
  addTargets(noTargets, {});
  addName(renamed, "still dangling");
  // The removal is no error for the requester: the change answers without a message.
  EXPECT_EQ(change(emptied, noTargets), "");
  EXPECT_EQ(change(dangling, renamed), "");
  rmcp.setNotificationSink(nullptr);
  for (const zv_resource_handle_t &gone : {emptied, dangling}) {
    EXPECT_EQ(modelOf(gone), nullptr);
    EXPECT_FALSE(hasRelationshipRow(gone));
    EXPECT_EQ(rccp->findRcpByHandle(&gone), nullptr);
  }
  EXPECT_EQ(central.getCount(LISTMGDREL), 0);
  // One handle for each removal, in the order of the changes, and one class event for each.
  ASSERT_EQ(seen.undefined.size(), 2u);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&seen.undefined[0], &emptied));
  EXPECT_EQ(seen.classUndefined, 2);
  EXPECT_EQ(defineText(relation(1, {2}, COLLOCATE, "emptied")), "") << "the name is free again";
}

// The start-up reading: a row whose source is known yields its relationship (in error,
// with the targets that still resolve written back on the master), a row whose source is
// known not to exist is deleted, and a row whose source is unknown waits for the rescan
// without model object: its change answers 3174-150 and its undefine deletes its row.
TEST_F(ManagedRelationshipClass, TheStartUpReadingAndTheRescan) {
  // Five rows for the outcomes of the reading: "whole" and "partial" have source 1, which the new
  // start knows; the two waiting ones have source 4 and "gone" has source 3, both left out of the
  // rebuilt model.
  const zv_resource_handle_t whole = defined(relation(1, {2}, COLLOCATE, "whole"));
  const zv_resource_handle_t partial = defined(relation(1, {2, 3}, DEPENDSON, "partial"));
  const zv_resource_handle_t waiting = defined(relation(4, {2}, COLLOCATE, "waiting"));
  const zv_resource_handle_t waiting2 = defined(relation(4, {3}, AFFINITY, "waiting2"));
  const zv_resource_handle_t gone = defined(relation(3, {2}, COLLOCATE, "gone"));
  // A target of "partial" that no longer exists: a group handle the model lacks.
  RMAttrList ghost;
  addTargets(ghost, {member(2), handleOf(RG_CLASS_ID, 99)});
  zv_value_t key{};
  key.handle = const_cast<zv_resource_handle_t *>(&partial);
  // Written straight to the table, past the checks of a change, as a request could not be relied
  // on to store a target the model lacks.
  ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, ghost.data(), ghost.count()));

  restart({3, 4});
  // Sources 3 and 4 are both missing from the model; this entry alone makes the difference between
  // deleting the row of "gone" and keeping those of source 4.
  central.directory().addToNotExist(member(3));
  loadAtStart();
  ASSERT_NE(modelOf(whole), nullptr);
  EXPECT_FALSE(modelOf(whole)->getInError());
  EXPECT_TRUE(rcpOf(whole)->getValidSource());
  EXPECT_EQ(rcpOf(whole)->getName(), "whole");
  ASSERT_NE(modelOf(partial), nullptr);
  // Losing one target puts the relationship in error even though the other, member 2, still
  // resolves.
  EXPECT_TRUE(modelOf(partial)->getInError());
  EXPECT_EQ(modelOf(partial)->getSupporterCnt(), 1u);
  EXPECT_EQ(rowTargets(partial), 1u) << "rewritten on the master";
  EXPECT_FALSE(hasRelationshipRow(gone)) << "its source is known not to exist";
  EXPECT_EQ(rccp->findRcpByHandle(&gone), nullptr);
  for (const zv_resource_handle_t &h : {waiting, waiting2}) {
    EXPECT_EQ(modelOf(h), nullptr);
    ASSERT_NE(rcpOf(h), nullptr);
    // The control point exists, so the relationship can be listed and undefined, but it is marked
    // as without a valid source.
    EXPECT_FALSE(rcpOf(h)->getValidSource());
  }
  RMAttrList renamed;
  addName(renamed, "renamed");
  EXPECT_EQ(change(waiting2, renamed),
            "3174-150 Managed relationship has a source resource that is not a managed resource.\n");
  // The undefine needs no model object; the row and its control point are enough.
  const std::vector<RMAnswer> answers = undefine({waiting2});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].errorId(), 0) << text(answers[0]);
  EXPECT_FALSE(hasRelationshipRow(waiting2));

  // The source is registered later: the rescan completes the waiting row and leaves the
  // others as they are.
  ManagedRelationship *before = modelOf(whole);
  manage(static_cast<RG *>(central.findRsrcByName(LISTRG, "g")), 4);
  // No update is open here, unlike at start-up.
  rccp->createRsrc(false);
  ASSERT_NE(modelOf(waiting), nullptr);
  EXPECT_TRUE(rcpOf(waiting)->getValidSource());
  // The same pointer as before the rescan: an existing object is kept, not built anew.
  EXPECT_EQ(modelOf(whole), before);
  // "whole", "partial" and "waiting"; "gone" and "waiting2" were deleted above.
  EXPECT_EQ(central.getCount(LISTMGDREL), 3);
  EXPECT_FALSE(controller.heldByThisThread());

  // Elsewhere than on a master that may write, nothing is rewritten.
  restart();
  RMAttrList again;
  addTargets(again, {member(2), handleOf(RG_CLASS_ID, 99)});
  // The earlier reading had cut this row to one target, so the unknown group is put back before
  // the next start.
  ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, again.data(), again.count()));
  loadAtStart(true);
  ASSERT_NE(modelOf(partial), nullptr);
  // The model again takes just the target that resolves, while the row keeps both.
  EXPECT_EQ(modelOf(partial)->getSupporterCnt(), 1u);
  EXPECT_EQ(rowTargets(partial), 2u);
}

// A rescan deletes the row of a source known not to exist in an update of its own.
TEST_F(ManagedRelationshipClass, ARescanDeletesTheRowOfAGoneSourceInItsOwnUpdate) {
  const zv_resource_handle_t waiting = defined(relation(4, {2}, COLLOCATE, "waiting"));
  restart({4});
  loadAtStart();
  // The precondition of this test: after the start-up the row waits, because source 4 is unknown
  // but not yet known to be gone.
  ASSERT_FALSE(rcpOf(waiting)->getValidSource());
  central.directory().addToNotExist(member(4));
  // Called without an update around it, so the deletion has to open and close its own; the last
  // check makes sure this thread holds nothing afterwards.
  rccp->createRsrc(false);
  EXPECT_FALSE(hasRelationshipRow(waiting));
  EXPECT_EQ(rccp->findRcpByHandle(&waiting), nullptr);
  EXPECT_FALSE(controller.heldByThisThread());
}

// On the lead of a replacement a define is checked against the replacement's records alone
// and recorded, its reads answer the record, the selections answer from the rows, and a
// change is refused without ending the replacement; a refused define ends it.
TEST_F(ManagedRelationshipClass, DuringAReplacementDefinesAreRecordedAndSelectionsReadTheRows) {
  const zv_resource_handle_t stored = defined(relation(1, {2}, COLLOCATE, "stored"));
  ReplacementLead lead(host, controller);
  ReplaceConfig &replace = lead.replace;
  // Needed more than once, as a refused define below ends the replacement.
  auto begin = [&] { lead.begin(); };
  begin();
  // The source is no managed resource of the model: the records alone decide.
  RMAttrList values;
  // Outside a replacement a source like this is refused with 3174-150.
  addHandle(values, REL_SOURCE, handleOf(APP_CLASS_ID, 50));
  addU32(values, REL_RELATIONSHIP, DEPENDSON);
  addU32(values, REL_CONDITIONAL, IFOFFLINE);
  addName(values, "new");
  const zv_resource_handle_t recorded = defined(values);
  ReplaceInfo record;
  ASSERT_TRUE(replace.records().findReplaceInfoMap(RLMAP, "new", &record));
  EXPECT_TRUE(cu_rsrcs_are_same_1(&record.rh, &recorded));
  // A recorded define has a control point and a record, but neither a row nor a model object.
  EXPECT_FALSE(hasRelationshipRow(recorded));
  ASSERT_NE(rcpOf(recorded), nullptr);
  EXPECT_EQ(modelOf(recorded), nullptr);

  // Reads through the control point and flattens the answers in the order of the ids asked for;
  // taking u32 is right because both attributes are numbers.
  auto read = [&](const zv_resource_handle_t &handle) {
    const std::vector<int32_t> ids = {REL_RELATIONSHIP, REL_CONDITIONAL};
    Answers a;
    RMAttributeValueResponse response(a.request, a.sink, nullptr);
    RMRequest request;
    RMRequestScope scope(request);
    rccp->findRcpByHandle(&handle)->getAttributeValues(&response, ids.data(), static_cast<uint32_t>(ids.size()));
    std::vector<uint32_t> numbers;
    for (const RMAnswer &answer : a.sink->answers())
      for (uint32_t i = 0; i < answer.values.count(); ++i) numbers.push_back(answer.values[i].value.u32);
    return numbers;
  };
  EXPECT_EQ(read(recorded), (std::vector<uint32_t>{DEPENDSON, IFOFFLINE}));
  auto select = [&](const char *selectString) {
    Answers a;
    RMEnumResourcesResponse response(a.request, a.sink, nullptr);
    RMRequest request;
    RMRequestScope scope(request);
    rccp->enumerateSelectResources(&response, selectString);
    return a.sink->answers();
  };
  const std::vector<RMAnswer> rows = select("Name == \"stored\"");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(cu_rsrcs_are_same_1(&rows[0].handle, &stored));
  EXPECT_TRUE(select("Name == \"new\"").empty()) << "the record is no row";

  RMAttrList renamed;
  addName(renamed, "other");
  EXPECT_EQ(change(stored, renamed),
            "3174-313 Configuration command not allowed - daemon is in replace configuration mode.\n");
  EXPECT_TRUE(replace.isInReplaceConfigMode()) << "a master refuses without leaving the replacement";

  // Kind 0 is wrong in itself, whatever the records hold, and unlike the refused change above it
  // ends the replacement.
  EXPECT_EQ(defineText(relation(1, {2}, NONE, "zero")),
            "3174-154 Managed relationship has an invalid value 0 for attribute - Relationship.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode());
  begin();
  // The same define as before is accepted although "new" was recorded earlier: the new replacement
  // does not see the records of the one that ended. The next define then meets this fresh record.
  ASSERT_EQ(defineText(values), "");
  EXPECT_EQ(defineText(relation(1, {2}, COLLOCATE, "new")), "3174-152 Managed relationship name \"new\" already defined.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode());
}

// A target that only could not be reached when the rows were read stays in the row: the
// row is not rewritten, and a change does not take the relationship for one without targets.
TEST_F(ManagedRelationshipClass, ATargetNotReachedAtTheReadingStaysInTheRow) {
  const zv_resource_handle_t handle = defined(relation(1, {2}, COLLOCATE, "reaching"));
  RMAttrList unreached;
  // A resource of the application class that the directory does not list as gone, so it counts as
  // not reached; the unknown group in the start-up test is the opposite case and is dropped from
  // its row.
  addTargets(unreached, {handleOf(APP_CLASS_ID, 77)});
  zv_value_t key{};
  key.handle = const_cast<zv_resource_handle_t *>(&handle);
  ASSERT_TRUE(rccp->getResourceTable()->changeRowByKey(key, ZV_RSRC_HANDLE_PTR, unreached.data(), unreached.count()));
  restart();
  loadAtStart();
  ASSERT_NE(modelOf(handle), nullptr);
  EXPECT_TRUE(modelOf(handle)->getInError());
  // The model has no target while the row still has one, so the model's count alone must not
  // decide whether a relationship is left without targets.
  EXPECT_EQ(modelOf(handle)->getSupporterCnt(), 0u);
  EXPECT_EQ(rowTargets(handle), 1u);
  RMAttrList renamed;
  addName(renamed, "still reaching");
  // The rename must not remove the relationship, although one with an empty target list in its row
  // is removed by the same kind of change.
  EXPECT_EQ(change(handle, renamed), "");
  ASSERT_NE(modelOf(handle), nullptr);
  EXPECT_EQ(rowTargets(handle), 1u);
}
