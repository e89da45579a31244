/*
 * Checks the policy texts of the group types from input to output: what the parser takes or
 * refuses, how a run-time passive setting and the configured one live side by side, what a query
 * returns, and how a member policy is tied to the observer link. The fixture's query() writes a
 * group's policy into a table, encodes and decodes it, and gives plain strings, so expected rows
 * can be written out in full.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "engine/groups/tests/GroupFixture.h"
#include "engine/language/TableCursor.h"
#include "engine/language/testing/DecodedVector.h"

namespace {

using ZelDataVector::Word;
using Rows = std::vector<std::vector<std::string>>;

// The group-policy query written into a table and read back: per row the group id, the
// member id, the flags and the texts of the blocks.
class GroupPolicyTest : public GroupFixture {
 protected:
  Rows query(const ZelResourceGroup *g) {
    ZelDataVector::OutMsg out{nullptr, nullptr, false, false};
    ZelDataVector::TableDefinition spec;
    spec.uTableId = spec.uScopeId = 0x300;
    // The order matters below: cells 0, 1 and 2 are read back as group id, member id and flags.
    for (Word column : {0xC011U, 0xC021U, 0xC040U}) spec.fixedColumns.push_back({column, false, ""});
    spec.blockColumns = {0xC031};
    ZelDataVector::OutMsg::Table *table = out.addTable(spec);
    g->queryPolicy(*table);
    const ZelDataVector::testing::Decoded decoded = ZelDataVector::testing::decode(out.externalizeVector(0, 0));
    Rows rows;
    for (const auto &[layout, sub] : decoded.tables) {
      ZelDataVector::TableCursor cursor(sub, layout, false);
      for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
        // The first two cells are keys into the decoded texts, while the third is the number
        // itself.
        std::vector<std::string> cells = {decoded.texts.at(cursor.getFixed(0)), decoded.texts.at(cursor.getFixed(1)),
                                          std::to_string(cursor.getFixed(2))};
        // Rows differ in their number of blocks: a Basic group has one, a Server group seven.
        for (Word b = 0; b < cursor.getBlockCount(); ++b) cells.push_back(decoded.texts.at(cursor.getBlock(b, 0)));
        rows.push_back(cells);
      }
    }
    return rows;
  }
};

TEST_F(GroupPolicyTest, PolicyTextsAreParsedExactly) {
  struct Case {
    const char *type;
    const char *policy;
    int applied;
  };
  // Blanks before the key and around the equals sign are accepted, but one after the value is not.
  // Keys are case-sensitive and need an equals sign. RESET works for Basic but not for Tolva,
  // which keeps the default acceptsPassiveReset(). A number is not checked, so "SATTGTADJ=x" is
  // applied.
  const Case cases[] = {
      {"Basic", " PASSIVE = YES", 1}, {"Basic", "PASSIVE=YES ", 0},  {"Basic", "passive=YES", 0},
      {"Basic", "PASSIVE", 0},        {"Basic", "PASSIVE=MAYBE", 0}, {"Basic", "PASSIVE=RESET", 1},
      {"Tolva", "PASSIVE=NO", 1},     {"Tolva", "PASSIVE=RESET", 0}, {"Tolva", "AVOID=sysA", 0},
      {"Move", "AVOID=sysA", 1},      {"Move", "PASSIVE=YES", 1},    {"Move", "AVTGT=1", 0},
      {"Server", "AVTGT=1", 1},       {"Server", "SATTGTADJ=x", 1},  {"Server", "PASSIVE=YES", 1},
      {"Server", "TARGET=1", 0},      {"Server", "AVTGT", 0},
  };
  int n = 0;
  for (const Case &c : cases) {
    ZelResourceGroup *g = group(c.type, ("g" + std::to_string(++n)).c_str());
    EXPECT_EQ(c.applied, g->setGroupPolicy(c.policy)) << c.type << " '" << c.policy << "'";
  }
  ZelResourceGroup *basic = group("Basic", "basic");
  // A Basic group takes no member policies, so setting and removing both give 0.
  EXPECT_EQ(0, basic->setGroupMemberPolicy("a", "PREF=1"));
  EXPECT_EQ(0, basic->removeGroupMemberPolicy(name("a")));
  ZelResourceGroup *move = group("Move", "move");
  EXPECT_EQ(0, move->setGroupMemberPolicy("a", "PREF"));
  EXPECT_EQ(0, move->setGroupMemberPolicy("a", "WEIGHT=1"));
  // The number is read up to the first character that is not a digit, so "12abc" gives 12.
  EXPECT_EQ(1, move->setGroupMemberPolicy("a", " PREF =12abc"));
  EXPECT_EQ(12, static_cast<ZelMoveGroup *>(move)->locateGroupMemberPolicy(name("a"))->getPref());
}

TEST_F(GroupPolicyTest, TheRunTimePassiveSettingKeepsTheConfiguredValue) {
  auto *g = groupOf<ZelBasicGroup>("Basic", "g");
  // Set outside a configuration update, so this is the run-time value.
  ASSERT_EQ(1, g->setGroupPolicy("PASSIVE=YES"));
  EXPECT_EQ(1, g->isPassive());
  EXPECT_EQ(1U, value(g, "group/passive"));
  // A configuration update changes only the saved value while the run-time one is in force.
  structure->prepareConfigUpdate("policy", ZelConfig::PartialUpdate);
  // Within the update the text goes to the saved value, so the group stays passive although it
  // says NO.
  g->setGroupPolicy("PASSIVE=NO");
  EXPECT_EQ(1, g->isPassive());
  // The saved value is now YES as well. The variable moves from 1 to 2, while isPassive() would
  // look the same before and after.
  g->setGroupPolicy("PASSIVE=YES");
  EXPECT_EQ(2U, value(g, "group/passive"));
  structure->completeConfigUpdate();
  // The reset drops the run-time value and falls back to the saved YES: the group is still
  // passive, but the variable returns to 0.
  ASSERT_EQ(1, g->setGroupPolicy("PASSIVE=RESET"));
  EXPECT_EQ(1, g->isPassive());
  EXPECT_EQ(0U, value(g, "group/passive"));
  // A second reset has nothing to drop. It is still accepted and changes nothing.
  EXPECT_EQ(1, g->setGroupPolicy("PASSIVE=RESET"));
  EXPECT_EQ(1, g->isPassive());
}

TEST_F(GroupPolicyTest, GroupAndMemberPoliciesAreQueriedAsTheyStand) {
  // The second cell, the member id, is empty in a group's own row.
  EXPECT_EQ(query(group("Basic", "basic")), (Rows{{"basic", "", "4", "PASSIVE = NO"}}));
  EXPECT_EQ(query(group("Tolva", "tolva")), (Rows{{"tolva", "", "4", "PASSIVE = NO"}}));
  ZelResourceGroup *move = group("Move", "move");
  move->setGroupPolicy("AVOID=sysA sysB");
  move->setGroupPolicy("EXCLUDE=sysB");
  move->setGroupPolicy("PASSIVE=YES");
  member(move, "m", Bit::SoftDown);
  move->setGroupMemberPolicy("m", "PREF=-5");
  move->setGroupMemberPolicy("m", "SYSTEMS=sysA");
  // A policy may name a member the group does not have. It gets a row too, with flags 3 where the
  // real member has 0.
  move->setGroupMemberPolicy("ghost", "PREFADJ=7");
  Rows rows = query(move);
  ASSERT_EQ(3U, rows.size());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"move", "", "4", "PASSIVE = YES", "AVOID = sysA", "EXCLUDE = sysB"}));
  // The group's row comes first. The member rows are sorted because the test does not rely on
  // their order.
  std::sort(rows.begin() + 1, rows.end());
  EXPECT_EQ(rows[1], (std::vector<std::string>{"move", "ghost", "3", "PREF = 0", "PREFADJ = 7", "SYSTEMS = "}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"move", "m", "0", "PREF = -5", "PREFADJ = 0", "SYSTEMS = sysA"}));
  ZelResourceGroup *server = group("Server", "server");
  server->setGroupPolicy("AVTGT=-1");
  // Too large for an int, so it is stored as the largest one, 2147483647. The negative AVTGT is
  // kept as given.
  server->setGroupPolicy("SATTGT=99999999999");
  EXPECT_EQ(query(server), (Rows{{"server", "", "4", "PASSIVE = NO", "AVOID = ", "EXCLUDE = ", "AVTGT = -1",
                                  "AVTGTADJ = 0", "SATTGT = 2147483647", "SATTGTADJ = 0"}}));
}

TEST_F(GroupPolicyTest, AMemberPolicyReachesTheMembersObserverLinkAndGoesWithIt) {
  auto *g = groupOf<ZelMoveGroup>("Move", "g");
  ZelResource *m = member(g, "m", Bit::SoftDown);
  evaluate();
  auto *link = static_cast<ZelMoveGroupObserverLink *>(g->locateOrAddLink(observer, m, 1));
  ASSERT_NE(nullptr, link);
  EXPECT_TRUE(link->isPassive());
  g->setGroupMemberPolicy("m", "PREF=700");
  // Compares pointers: the link refers to the policy object the group holds and has no copy of its
  // own.
  EXPECT_EQ(g->locateGroupMemberPolicy(m->getId().getHandle()), link->getGroupMemberPolicy());
  // A new preference takes effect only through an evaluation, so setting it has to queue the
  // group.
  EXPECT_TRUE(structure->isQueuedForGroupEvaluation(g));
  EXPECT_EQ(1, g->removeGroupMemberPolicy(m->getId().getHandle()));
  // The link must let go of the policy when the group removes it, or it would keep a pointer to
  // something the group no longer holds.
  EXPECT_EQ(nullptr, link->getGroupMemberPolicy());
  EXPECT_EQ(0, g->removeGroupMemberPolicy(m->getId().getHandle()));
}

}  // namespace
