// Reverse-link lists: replacing, adding and removing entries, the member count that follows
// MBRS, and the display names.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "daemon/model/testing/TestKinds.h"

namespace {

// Checks the lists that model objects keep of one another, one list for each ObjChg_t value, using
// test groups, equivalencies and resources that live on the stack. Changes go in through
// chgResinList, chgList, addMember, rmvMember or setPtr and are read back through hasPtr, getPtr
// and getMemberCnt. Because the objects are locals, the tests unlink members before those go out
// of scope. The lists retired resources wait in are shared between tests, so they are emptied
// after each one.
class ReverseLinks : public ::testing::Test {
 protected:
  void TearDown() override { clearRetired(); }
};

TEST_F(ReverseLinks, AnEmptyNewListLeavesNoList) {
  TestGroup group("g");
  // An empty list is treated like no list: hasPtr is false and getPtr gives null, so callers need
  // not tell the two apart.
  group.setPtr(TGTS_OF, new ResList, false, false);
  EXPECT_FALSE(group.hasPtr(TGTS_OF));
  EXPECT_EQ(group.getPtr(TGTS_OF, false, false), nullptr);

  auto *list = new ResList;
  TestGroup other("o");
  list->push_back(&other);
  group.setPtr(TGTS_OF, list, false, false);
  EXPECT_TRUE(group.hasPtr(TGTS_OF));
  // With true as the last argument getPtr returns the stored list itself, here the very pointer
  // that was set; with false it returns a copy.
  EXPECT_EQ(group.getPtr(TGTS_OF, false, true), list);
  group.setPtr(TGTS_OF, nullptr, false, false);
  EXPECT_FALSE(group.hasPtr(TGTS_OF));
}

TEST_F(ReverseLinks, ListsOutsideTheEnumerationAreRefused) {
  TestGroup group("g");
  // Values cast from outside the enumeration must not index a list: getPtr answers null, hasPtr
  // answers false and setPtr simply returns.
  EXPECT_EQ(group.getPtr(static_cast<ObjChg_t>(15), false, false), nullptr);
  EXPECT_EQ(group.getPtr(static_cast<ObjChg_t>(-1), false, false), nullptr);
  EXPECT_FALSE(group.hasPtr(static_cast<ObjChg_t>(99)));
  group.setPtr(static_cast<ObjChg_t>(99), nullptr, false, false);
}

TEST_F(ReverseLinks, AddingTwiceOrToTheRetiredListChangesNothing) {
  TestGroup group("g");
  TestResource fixed("r", WQT_TYPE_FIXED);
  EXPECT_TRUE(group.chgResinList(CHG_ADD, MBRS, &fixed, false));
  // The return value says whether the list changed. The refused second add must leave both the
  // count and the list at 1, or one later removal would not bring them back to 0.
  EXPECT_FALSE(group.chgResinList(CHG_ADD, MBRS, &fixed, false));
  EXPECT_EQ(group.getMemberCnt(), 1u);
  EXPECT_EQ(group.getPtr(MBRS, false, true)->size(), 1u);
  EXPECT_FALSE(group.chgResinList(CHG_ADD, DELETE_LIST, &fixed, false));
  // Replace and the event-bit change are not list edits, so chgResinList returns false and the
  // entry stays, as the successful removal below confirms.
  EXPECT_FALSE(group.chgResinList(CHG_REPLACE, MBRS, &fixed, false));
  EXPECT_FALSE(group.chgResinList(CHG_SUBSEVENTBIT, MBRS, &fixed, false));
  EXPECT_TRUE(group.chgResinList(CHG_REMOVE, MBRS, &fixed, false));
}

TEST_F(ReverseLinks, RemovingTheLastEntryDropsTheList) {
  TestEquivalency equivalency("e");
  TestResource a("a", WQT_TYPE_FIXED), b("b", WQT_TYPE_FIXED);
  equivalency.addMember(&a);
  // b was never a member, so removing it reports false and leaves a in place. Once a goes too
  // there is no list at all, and a further delete also reports false.
  EXPECT_FALSE(equivalency.chgResinList(CHG_REMOVE, MBRS, &b, false));
  equivalency.rmvMember(&a);
  EXPECT_FALSE(equivalency.hasPtr(MBRS));
  EXPECT_FALSE(equivalency.chgResinList(CHG_DELETE, MBRS, &a, false));
}

// Whether adding a member changes the holder's member count, and that removing it undoes
// exactly that.
TEST_F(ReverseLinks, MemberCountsAddAndRemoveSymmetrically) {
  // Each case makes a fresh member through its factory. A fixed resource counts 1; a group, an
  // equivalency or a floating resource counts 1 only when it holds a member itself, and otherwise
  // 0.
  struct Case {
    const char *what;
    std::function<std::unique_ptr<CountingKind>()> make;
    bool withMembers;
    unsigned expected;
  };
  const Case cases[] = {
      {"empty group", [] { return std::make_unique<TestGroup>("m"); }, false, 0},
      {"group with members", [] { return std::make_unique<TestGroup>("m"); }, true, 1},
      {"empty equivalency", [] { return std::make_unique<TestEquivalency>("m"); }, false, 0},
      {"equivalency with members", [] { return std::make_unique<TestEquivalency>("m"); }, true, 1},
      {"empty floating resource", [] { return std::make_unique<TestResource>("m", WQT_TYPE_FLOATING); }, false, 0},
      {"floating resource with constituents", [] { return std::make_unique<TestResource>("m", WQT_TYPE_FLOATING); },
       true, 1},
      {"fixed resource", [] { return std::make_unique<TestResource>("m", WQT_TYPE_FIXED); }, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestGroup holder("holder");
    std::unique_ptr<CountingKind> member = c.make();
    TestResource inner("inner", WQT_TYPE_FIXED);
    // The inner member goes in before the holder takes the member, and comes out only after the
    // holder has let it go, so the member contributes the same amount at the add and at the
    // removal.
    if (c.withMembers) member->addMember(&inner);
    holder.addMember(member.get());
    EXPECT_EQ(holder.getMemberCnt(), c.expected);
    holder.rmvMember(member.get());
    EXPECT_EQ(holder.getMemberCnt(), 0u);
    // inner is declared after member and so is destroyed first; without this removal member would
    // still list a destroyed object.
    if (c.withMembers) member->rmvMember(&inner);
  }
}

TEST_F(ReverseLinks, ChgListChangesEveryObjectOrThisOne) {
  TestEquivalency equivalency("e");
  TestResource a("a", WQT_TYPE_FIXED), b("b", WQT_TYPE_FIXED);
  ResList members;
  members.push_back(&a);
  members.push_back(&b);
  // With true the equivalency's own list takes a and b, giving a count of 2. With false the
  // direction turns round: a and b each get the equivalency in their EQUIVS list.
  equivalency.chgList(CHG_ADD, MBRS, &members, true);
  EXPECT_EQ(equivalency.getMemberCnt(), 2u);
  equivalency.chgList(CHG_ADD, EQUIVS, &members, false);
  EXPECT_TRUE(a.hasPtr(EQUIVS));
  EXPECT_TRUE(b.hasPtr(EQUIVS));
  equivalency.chgList(CHG_REMOVE, EQUIVS, &members, false);
  equivalency.chgList(CHG_REMOVE, MBRS, &members, true);
  EXPECT_EQ(equivalency.getMemberCnt(), 0u);
}

TEST_F(ReverseLinks, ContainersByKind) {
  TestResource r("r", WQT_TYPE_FIXED);
  TestGroup group("g");
  TestEquivalency equivalency("e");
  r.addContainer(RESGROUP, &group);
  r.addContainer(EQUIVALENCY, &equivalency);
  r.addContainer(NODE, &group);  // no list for this kind
  // The list returned belongs to the caller. It is released below before the group is unlinked.
  std::unique_ptr<ResList> groups(r.getContainer(RESGROUP));
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->front(), &group);
  EXPECT_EQ(r.getContainer(NODE), nullptr);
  groups.reset();
  r.rmvContainer(RESGROUP, &group);
  EXPECT_FALSE(r.hasPtr(RG_ALLOWEDNODES));
  r.rmvContainer(EQUIVALENCY, &equivalency);
}

// The groups allowed on an equivalency are kept with an index of their places: adds, removes
// and a replaced list must leave it naming exactly the list's entries.
TEST_F(ReverseLinks, AllowedGroupsStayUniqueThroughAddsRemovesAndReplacement) {
  TestEquivalency equivalency("e");
  TestGroup a("a"), b("b"), c("c");
  // Reads the stored list in order; when the list has been dropped getPtr gives null and the
  // result is empty.
  auto entries = [&equivalency] {
    std::vector<ResBase *> seen;
    if (ResList *list = equivalency.getPtr(RG_ALLOWEDNODES, false, true)) seen.assign(list->begin(), list->end());
    return seen;
  };
  for (TestGroup *group : {&a, &b, &c}) EXPECT_TRUE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, group, false));
  EXPECT_FALSE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &b, false));
  EXPECT_TRUE(equivalency.chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, &b, false));
  EXPECT_FALSE(equivalency.chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, &b, false));
  EXPECT_TRUE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &b, false));
  // b was removed from the middle and added again, so it now stands at the end: a, b, c became a,
  // c, then a, c, b.
  EXPECT_EQ(entries(), (std::vector<ResBase *>{&a, &c, &b}));

  auto *replacement = new ResList;
  replacement->push_back(&c);
  equivalency.setPtr(RG_ALLOWEDNODES, replacement, false, false);
  // c came in with the replacement list and not through an add, yet it must count as present,
  // while a from the old list must count as absent. An index left over from the old list would get
  // both wrong.
  EXPECT_FALSE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &c, false));
  EXPECT_FALSE(equivalency.chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, &a, false));
  EXPECT_TRUE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &a, false));
  EXPECT_EQ(entries(), (std::vector<ResBase *>{&c, &a}));

  for (TestGroup *group : {&c, &a}) EXPECT_TRUE(equivalency.chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, group, false));
  EXPECT_FALSE(equivalency.hasPtr(RG_ALLOWEDNODES));
  // After the list was emptied and dropped, a must be accepted once and refused the second time,
  // so no old place may survive the drop.
  EXPECT_TRUE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &a, false));
  EXPECT_FALSE(equivalency.chgResinList(CHG_ADD, RG_ALLOWEDNODES, &a, false));
  EXPECT_TRUE(equivalency.chgResinList(CHG_REMOVE, RG_ALLOWEDNODES, &a, false));
}

TEST_F(ReverseLinks, WalkCopiesHoldReferences) {
  TestEquivalency equivalency("e");
  TestResource a("a", WQT_TYPE_FIXED);
  equivalency.addMember(&a);
  {
    std::unique_ptr<ResList> copy(equivalency.getPtr(MBRS, false, false));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->holdsReferences());
    // Only the copy accounts for this reference: after the copy is destroyed the count is back to
    // 0 although a is still a member.
    EXPECT_EQ(a.getRefCt(), 1u);
  }
  EXPECT_EQ(a.getRefCt(), 0u);
  equivalency.rmvMember(&a);
}

TEST(ReverseLinkNames, DisplayNames) {
  EXPECT_STREQ(getListName(TGTS_OF), "Targets Of");
  EXPECT_STREQ(getListName(RG_ALLOWEDNODES), "referenced from RG Allowed Nodes");
  EXPECT_STREQ(getListName(DELETE_LIST), "Resources pending Deletion");
  EXPECT_STREQ(getListName(EQUIV_INVALID_RES), "Invalid Resource on Equivalency");
  // Numbers without a name get a fixed text instead of a null pointer, so the result can be
  // printed directly.
  for (int unknown : {10, 12, 13, 15, -1}) EXPECT_STREQ(getListName(unknown), "Unknown ObjChg_t");
  EXPECT_STREQ(getChgName(CHG_DELETE), "Delete");
  EXPECT_STREQ(getChgName(CHG_REPLACE), "Replace");
  for (int unknown : {4, 5, -1}) EXPECT_STREQ(getChgName(unknown), "Unknown chgd_t");
}

}  // namespace
