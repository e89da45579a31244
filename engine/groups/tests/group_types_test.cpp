/*
 * Checks which group types a structure offers, and what becomes of a resource when the same name
 * is asked for again as another kind. The tests create through the fixture's group() and
 * resource() and read the kind back from "group/nature".
 */
#include "engine/groups/tests/GroupFixture.h"

namespace {

class GroupTypesTest : public GroupFixture {};

TEST_F(GroupTypesTest, TheStructureKnowsTheFourTypesByNameWithTheirNatures) {
  EXPECT_EQ(4U, structure->getNumberOfResourceGroupFactories());
  // Each nature is a single bit, so the third type reads 4 and the fourth 8.
  const std::pair<const char *, std::uint32_t> types[] = {{"Basic", 1}, {"Move", 2}, {"Server", 4}, {"Tolva", 8}};
  for (const auto &[type, nature] : types) {
    ZelResourceGroup *created = group(type, (std::string("g-") + type).c_str());
    ASSERT_NE(nullptr, created) << type;
    EXPECT_EQ(nature, value(created, "group/nature")) << type;
    EXPECT_STREQ(type, created->getVarStr("group/nature"));
    EXPECT_STREQ(type, created->getTypeId().getText().c_str());
    EXPECT_EQ(created->getResourceGroupFactory(), created->getConfigObjectFactory());
    EXPECT_EQ(created, created->castToResource());
  }
  EXPECT_EQ(nullptr, structure->locateResourceGroupFactory("Plain"));
}

TEST_F(GroupTypesTest, AResourceOfAnotherKindIsMadeAnewAndOneOfTheSameKindStays) {
  ZelResource *plain = resource("r");
  EXPECT_EQ(nullptr, ZelResourceGroup::fromResource(plain));
  ZelResourceGroup *basic = group("Basic", "r");
  ASSERT_NE(nullptr, basic);
  EXPECT_EQ(1U, value(basic, "group/nature"));
  EXPECT_EQ(basic, group("Basic", "r"));
  // "r" already names a Basic group, so the Server group takes its place and the count stays 1.
  // The pointer basic is not used after this.
  ZelResourceGroup *server = group("Server", "r");
  EXPECT_EQ(4U, value(server, "group/nature"));
  EXPECT_EQ(1U, structure->getNumberOfResources());
  ZelResource *again = resource("r");
  EXPECT_EQ(nullptr, ZelResourceGroup::fromResource(again));
  // Deleting no resource does nothing.
  structure->locateResourceGroupFactory("Move")->deleteResource(nullptr);
}

TEST_F(GroupTypesTest, InstallingTheTypesAgainAddsNone) {
  // A second installation must leave the count at 4, not 8.
  ZelResourceGroup::Factory::installGroupTypes();
  EXPECT_EQ(4U, structure->getNumberOfResourceGroupFactories());
}

}  // namespace
