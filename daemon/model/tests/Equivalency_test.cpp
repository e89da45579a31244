// Equivalencies: validity by the minimum, the members' reverse links and invalid members,
// the trees of the groups that use one, the static Membership attribute and its handle
// array; the lookup by managed handle and the priority rule of nested groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "daemon/model/GroupPriority.h"
#include "daemon/model/testing/TestKinds.h"
#include "daemon/model/tests/ModelFixture.h"

namespace {

class Equivalencies : public ModelFixture {};

// With a minimum of 2, the second node makes the pair valid and removing either one makes it
// invalid again. Repeating an add or a delete changes neither the count nor the validity.
TEST_F(Equivalencies, ValidFromTheMinimumOfMembersOn) {
  Equivalency *pair = nodeEquivalency("pair", nullptr, 2);
  Node *one = newNode(1);
  Node *two = newNode(2);
  const struct {
    chgd_t chg;
    Node *node;
    unsigned members;
    bool valid;
  } steps[] = {{CHG_ADD, one, 1, false}, {CHG_ADD, two, 2, true},  {CHG_ADD, two, 2, true},
               {CHG_DELETE, one, 1, false}, {CHG_DELETE, one, 1, false}, {CHG_DELETE, two, 0, false}};
  for (const auto &s : steps) {
    pair->updMbr(s.chg, s.node, false, true);
    EXPECT_EQ(pair->getMemberCnt(), s.members) << getChgName(s.chg) << " " << s.node->getNodeNum();
    EXPECT_EQ(pair->isValid(), s.valid) << getChgName(s.chg) << " " << s.node->getNodeNum();
    // The reverse link follows membership and not validity: after the first step the node already
    // lists the pair, although the pair is still invalid.
    EXPECT_EQ(listsEquivalency(s.node, EQUIVS, pair), s.chg == CHG_ADD);
  }
  // Four steps end invalid, but the pair goes from valid to invalid just once, at the first
  // delete.
  EXPECT_EQ(pair->getInvalidCt(), 1);
  release(pair);
}

TEST_F(Equivalencies, AnInvalidMemberLeavesBothInvalidListsWhenDeleted) {
  // A resource of another class than the equivalency's members. ResDef does not count it as a
  // member but records it as invalid, both in the equivalency's list and on the resource itself,
  // and the delete has to undo both.
  Node *stranger = newNode(9, NODE_CLASS_ID + 1);
  defaultNodes->ResDef(stranger);
  EXPECT_EQ(defaultNodes->getMemberCnt(), 0u);
  EXPECT_EQ(defaultNodes->findInvalidMbrByRH(stranger->getRsrcHndl()), stranger);
  RG *user = group("user");  // allowed on the default node equivalency
  // Cleared here so that the last expectation sees just what the delete does, not a mark left from
  // setting up the group.
  user->getRoot()->its_Changed = false;
  defaultNodes->updMbr(CHG_DELETE, stranger, false, true);
  EXPECT_EQ(defaultNodes->findInvalidMbrByRH(stranger->getRsrcHndl()), nullptr);
  EXPECT_FALSE(stranger->hasPtr(EQUIV_INVALID_RES));
  EXPECT_FALSE(user->getRoot()->isChanged()) << "the groups are not told";
}

// Both groups hang under one root, so walking the groups reaches that root twice. It must be
// listed once and referenced once, or the caller, who gives back one reference for each entry,
// would leave one behind.
TEST_F(Equivalencies, TheTreesOfTwoGroupsOfOneTreeAreCollectedOnce) {
  Root root(nullptr);
  TestGroup first("first", &root), second("second", &root);
  defaultNodes->chgResinList(CHG_ADD, RG_ALLOWEDNODES, &first, false);
  defaultNodes->chgResinList(CHG_ADD, RG_ALLOWEDNODES, &second, false);
  ResList trees;
  defaultNodes->getTrees(trees, nullptr);
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees.front(), &root);
  EXPECT_EQ(root.getRefCt(), 1u) << "one list reference";
  ResList none;
  // The second argument names a resource to leave out of the search; given the equivalency itself,
  // nothing is collected.
  defaultNodes->getTrees(none, defaultNodes);
  EXPECT_TRUE(none.empty()) << "not from itself";
  trees.front()->decRef(false);
  trees.clear();
  // The groups are locals and go before the fixture's equivalency does, so their links must be
  // taken out of it first.
  for (TestGroup *group : {&first, &second}) defaultNodes->chgResinList(CHG_DELETE, RG_ALLOWEDNODES, group, false);
}

TEST_F(Equivalencies, TextsAndKind) {
  Equivalency *empty = nodeEquivalency("empty", "");
  EXPECT_FALSE(empty->isSelect()) << "an empty select string is none";
  EXPECT_EQ(empty->getMbrClass(), "VEK.PeerNode");
  EXPECT_EQ(empty->getClassId(), NODE_CLASS_ID);
  EXPECT_EQ(empty->getKind(), EQUIVALENCY);
  // getClassName returns an allocated string that the caller must free.
  std::unique_ptr<char, decltype(&std::free)> name(empty->getClassName(), &std::free);
  EXPECT_STREQ(name.get(), "VEK.Equivalency");
  EXPECT_EQ(central.findRsrcByName(LISTEQU, "empty"), empty);
  release(empty);
  EXPECT_EQ(central.findRsrcByName(LISTEQU, "empty"), nullptr) << "out of its list when destroyed";
}

// A change to be replicated needs either the master role or the wqt flag; with neither, the first
// row gets an error. The row order matters because the switch to master is never undone.
TEST_F(Equivalencies, TheMembershipAttributeIsWrittenOnlyWhereUpdatesMayRun) {
  Equivalency *listed = nodeEquivalency("listed", nullptr);
  const struct {
    bool master, repl, wqt;
    bool error;
  } cases[] = {{false, true, false, true},   // not allowed: message 13 for a command
               {false, true, true, false},   // released for an observed change
               {false, false, false, false}, // nothing to replicate
               {true, true, false, false}};
  for (const auto &c : cases) {
    if (c.master) {  // the cases that are not come first
      central.role().startConfiguration();
      central.role().setMaster(true);
      central.role().enterConfig();
    }
    cu_error_t *error = listed->setAttrMbrs(nullptr, c.repl, c.wqt);
    EXPECT_EQ(error != nullptr, c.error) << c.master << c.repl << c.wqt;
    // The caller owns a returned error, so its text is copied into a string before the release.
    if (error != nullptr) {
      EXPECT_NE(std::string(cu_get_errmsg_1(error)).find("3174-013"), std::string::npos);
      cu_rel_error_1(error);
    }
  }
  release(listed);
}

TEST_F(Equivalencies, TheHandleArrayListsTheMembersInOrder) {
  Node *one = newNode(1);
  Node *two = newNode(2);
  ResList members;
  // Added in reverse node order, so the test can tell list order from an order by node number.
  members.push_back(two);
  members.push_back(one);
  zv_array_t *array = Equivalency::bldArray(&members);
  ASSERT_EQ(array->element_count, 2u);
  // This compares pointers: the array refers to the members' own handles instead of copying them,
  // so it must not be used after the members are gone.
  EXPECT_EQ(array->elements[0].handle, two->getRsrcHndl());
  EXPECT_EQ(array->elements[1].handle, one->getRsrcHndl());
  std::free(array);
  members.clear();
  // An empty or null list yields the library's shared empty array, which must not be freed, unlike
  // the allocated array above.
  EXPECT_EQ(Equivalency::bldArray(&members), cu_ptr_empty_array_1);
  EXPECT_EQ(Equivalency::bldArray(nullptr), cu_ptr_empty_array_1);
}

// A managed resource standing for another handle, and a group with a priority in another.
class ManagedKind : public CountingKind {
 public:
  explicit ManagedKind(uint32_t serial) { cu_make_rsrc_hndl_1(0x30, 0, 0, serial, &managed_); }
  const zv_resource_handle_t *getMgdResHndl() override { return &managed_; }
  zv_resource_handle_t managed_{};
};

// outer_ is borrowed, and the chain of enclosing groups ends at the one whose outer_ is null.
class PriorityGroup : public CountingKind {
 public:
  PriorityGroup(unsigned priority, ResBase *outer) : priority_(priority), outer_(outer) {}
  unsigned getPriority() override { return priority_; }
  ResBase *enclosingGroup() override { return outer_; }
  unsigned priority_;
  ResBase *outer_;
};

TEST_F(Equivalencies, ManagedResourcesAreFoundByTheHandleTheyStandFor) {
  ManagedKind first(1), second(2);
  central.enqueue(LISTMGDRSRC, &first);
  central.enqueue(LISTMGDRSRC, &second);
  // Built separately from the same parts as the second resource's handle, so a match proves that
  // the lookup compares contents and not addresses.
  zv_resource_handle_t wanted{}, unknown{};
  cu_make_rsrc_hndl_1(0x30, 0, 0, 2, &wanted);
  cu_make_rsrc_hndl_1(0x30, 0, 0, 3, &unknown);
  EXPECT_EQ(central.findRsrcByMgdRH(&wanted), &second);
  EXPECT_EQ(central.findRsrcByMgdRH(&unknown), nullptr);
  EXPECT_EQ(central.findRsrcByMgdRH(nullptr), nullptr);
  // The list would otherwise keep pointers to these locals after the test body ends.
  central.removeThis(LISTMGDRSRC, &first);
  central.removeThis(LISTMGDRSRC, &second);
}

// The whole chain counts, not just the nearest group: 120 is below the inner 150 and the middle
// 200 but fails on the outer 100. An equal priority passes, and without a group there is no limit.
TEST(GroupPriorities, APriorityMayNotExceedAnyEnclosingGroup) {
  PriorityGroup outer(100, nullptr), middle(200, &outer), inner(150, &middle);
  const struct {
    unsigned priority;
    ResBase *group;
    bool ok;
  } cases[] = {{150, &outer, false}, {100, &outer, true}, {120, &inner, false},
               {100, &inner, true},  {0, &inner, true},   {500, nullptr, true}};
  for (const auto &c : cases) EXPECT_EQ(priorityOk(c.priority, c.group), c.ok) << c.priority;
}

}  // namespace
