/*
 * Runs small programs of group instructions against the real group types and checks two things
 * after each run: the problem rows of the reply and the state left in the groups. The structure
 * outlives a run, so a later program in the same test works on the groups made earlier, but it has
 * to select them again.
 */
#include <string>
#include <vector>

#include "engine/groups/ZelResourceGroup.h"
#include "engine/interpreters/tests/InterpreterFixture.h"

namespace {

using Strings = std::vector<std::string>;

// The group instructions on the engine's group types, with the two group roles defined.
class GroupInstructionsTest : public InterpreterFixture {
 protected:
  // Runs after the base constructor has built the structure, which the roles and the resources "a"
  // and "b" need.
  void SetUp() override {
    ZelResourceGroup::Factory::installGroupTypes();
    structure->createRole("GroupObserver", 1, 0);
    structure->createRole("GroupAutomater", 1, 0);
    for (const char *id : {"a", "b"}) resource(id);
  }
  // The hook is static and would otherwise outlast the test.
  void TearDown() override { ZelStructure::cv_pfnRegisterGroupTypes = nullptr; }
  ZelResourceGroup *group(const char *id) {
    return ZelResourceGroup::fromResource(structure->locateResource(id));
  }
  // Opens the update that the group definitions need; it is put in front of a program's other
  // instructions.
  static constexpr const char *cv_szOpen = "  UpdateConfiguration update-mode=COMPLETE config-source-id=\"S\"\n";
};

TEST_F(GroupInstructionsTest, MembersAreAddedByIdAlsoBeforeTheyExist) {
  ASSERT_TRUE(runMain(std::string(cv_szOpen) + R"(  CreateGroup group-type-id="Basic" group-resource-id="g"
  AddGroupMember group-member-id=["a", "later"])"));
  // "later" has no resource yet: a warning, but it becomes a member all the same.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4188, "later"}}));
  ZelResourceGroup *g = group("g");
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->hasMember(structure->dictionary().locateHandle("a")), 0);
  EXPECT_NE(g->hasMember(structure->dictionary().locateHandle("later")), 0);

  ASSERT_TRUE(runMain(R"(  SelectAgentByName agent-id="g"
  RemoveGroupMember group-member-id=["a", "b", "never"])"));
  // "b" exists but is no member, which gives one warning; "never" is neither a resource nor a
  // member and gets two.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4192, "b"}, {4, 4188, "never"}, {4, 4192, "never"}}));
  EXPECT_EQ(g->hasMember(structure->dictionary().locateHandle("a")), 0);
}

TEST_F(GroupInstructionsTest, GroupInstructionsNeedGroupsSelected) {
  ASSERT_TRUE(runMain(std::string(cv_szOpen) + R"(  AddGroupMember group-member-id=["a"]
  CreateAgent agent-id="ag"
  AddGroupMember group-member-id=["a"]
  SetGroupPolicy group-policy=["PASSIVE=YES"]
  CompleteConfiguration
  AddGroupMember group-member-id=["a"])"));
  // Nothing selected gives 4112, and the plain agent "ag" gives 4184 for each of two instructions.
  // After CompleteConfiguration the closed update is reported instead, though "ag" is still no
  // group.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4112, ""}, {8, 4184, "ag"}, {8, 4184, "ag"}, {8, 4204, ""}}));
}

TEST_F(GroupInstructionsTest, PoliciesAreAppliedTextByTextAndQueried) {
  ASSERT_TRUE(runMain(std::string(cv_szOpen) + R"(  CreateGroup group-type-id="Move" group-resource-id="m"
  AddGroupMember group-member-id=["a"]
  SetGroupPolicy group-policy=["PASSIVE=YES", "BOGUS=1", "AVOID=sysA"]
  SetGroupMemberPolicy group-member-id="a" group-member-policy=["PREF=5", "WEIGHT=1"]
  SetGroupMemberPolicy group-member-id="b" group-member-policy=["PREF=7"]
  SetGroupMemberPolicy group-member-id="ghost" group-member-policy=["PREF=1"]
  QueryData table=(0x70, 0x80000501, 0, [(0xC011, null), (0xC021, null), (0xC040, null)], [0xC031]))"));
  // A refused text is reported by itself, so "BOGUS=1" does not stop the texts around it. "ghost"
  // gets only the missing-resource warning here, not the second one that RemoveGroupMember adds.
  EXPECT_EQ(reports(), (std::vector<Report>{{8, 4196, "BOGUS=1 for m"},
                                           {8, 4200, "WEIGHT=1 for a in m"},
                                           {4, 4192, "b"},
                                           {4, 4188, "ghost"}}));
  const Rows rows = this->rows(0x70);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].at(0), "m");
}

TEST_F(GroupInstructionsTest, GroupPolicyTablesWarnForOtherAgents) {
  ASSERT_TRUE(runMain(R"(  QueryData table=(0x71, 0x80000501, 0, [(0xC011, null)], [])
  CreateAgent agent-id="ag"
  QueryMoreData table-id=0x71)"));
  // The query meets an empty selection first and then an agent that is no group; both are
  // warnings, and the table stays without rows.
  EXPECT_EQ(reports(), (std::vector<Report>{{4, 4112, ""}, {4, 4184, "ag"}}));
  EXPECT_TRUE(rows(0x71).empty());
}

}  // namespace
