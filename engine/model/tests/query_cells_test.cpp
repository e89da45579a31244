/*
 * Checks what the engine's query methods write into message tables. Each test builds a small
 * model, describes a table with table(), lets a query fill it and reads it back with rows(), which
 * externalizes and decodes the whole message before it walks the table's rows. The column ids
 * steer both ends: the query fills a cell by its column's id and qualifier, and the reader takes
 * the id's lowest bit to tell a text from a number. Some queries add their own rows, while others
 * write into the row that the test added just before.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/TableCursor.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/model/testing/ModelFixture.h"
#include "engine/model/testing/TestAgent.h"

namespace {

using ZelDataVector::Word;

// Queries written into tables of one vector, read back cell by cell.
class QueryCellsTest : public ModelFixture {
 protected:
  // A null qualifier makes a plain column; with a qualifier the same id can stand in a table
  // several times, once for each name asked for.
  struct Column {
    Word id;
    const char *qualifier = nullptr;
  };
  // The id is incremented before use, so the first table of a test gets 0x201 and the second
  // 0x202. That keeps the tables of one message apart when rows() looks for one of them.
  ZelDataVector::OutMsg::Table *table(std::vector<Column> fixed, std::vector<Word> blocks = {}) {
    ZelDataVector::TableDefinition spec;
    spec.uTableId = spec.uScopeId = ++tableId;
    // Whether a column is qualified goes into its own flag, because the definition needs some text
    // even when the pointer is null.
    for (const Column &column : fixed)
      spec.fixedColumns.push_back({column.id, column.qualifier != nullptr, column.qualifier ? column.qualifier : ""});
    spec.blockColumns = std::move(blocks);
    return out.addTable(spec);
  }
  // The table's rows after writing the vector: each fixed cell, then each block's cells,
  // with strings as their texts and numbers in decimal.
  std::vector<std::vector<std::string>> rows(Word id) {
    // The decoded message stays in a member because cell() resolves texts through it. Each call
    // decodes the message again, together with the tables that earlier steps of the same test left
    // in it.
    decoded = ZelDataVector::testing::decode(out.externalizeVector(0, 0));
    std::vector<std::vector<std::string>> result;
    for (const auto &[layout, sub] : decoded.tables) {
      if (layout.descriptor.uTableId != id) continue;
      ZelDataVector::TableCursor cursor(sub, layout, false);
      for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
        std::vector<std::string> cells;
        // A row is flattened: one fixed column and three blocks of four columns give 1 + 3 * 4 =
        // 13 cells.
        for (Word c = 0; c < layout.descriptor.uFixedCount; ++c)
          cells.push_back(cell(cursor.getFixedColumnId(c), cursor.getFixed(c)));
        // The block count is asked of the cursor for the current row, so rows of one table may
        // differ in length.
        for (Word b = 0; b < cursor.getBlockCount(); ++b)
          for (Word c = 0; c < layout.descriptor.uBlockCount; ++c)
            cells.push_back(cell(cursor.getBlockColumnId(c), cursor.getBlock(b, c)));
        result.push_back(cells);
      }
    }
    return result;
  }
  // An odd column id such as 0x1011 marks a text, and the cell's value is then its key in
  // decoded.texts. An even one such as 0x3020 marks a number.
  std::string cell(Word columnId, Word value) const {
    return (columnId & 1) != 0 ? decoded.texts.at(value) : std::to_string(value);
  }

  ZelDataVector::OutMsg out{nullptr, nullptr, false, false};
  ZelDataVector::testing::Decoded decoded;
  Word tableId = 0x200;
};

using Rows = std::vector<std::vector<std::string>>;

// Both queries write into the one row added here, each appending a block for every link: two
// forward links of a and one backward link of b.
TEST_F(QueryCellsTest, RelationshipsListEachLinkWithItsDirectionAndBrokenMark) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  // With a handle but no resource the link is made all the same and counts as broken, which the
  // last column shows as 1.
  a->addRelationship("DependsOn", name("gone"), nullptr);
  ZelDataVector::OutMsg::Table *links = table({{0x1011}}, {0x3011, 0x3061, 0x3020, 0x3030});
  links->addRow();
  a->locateRelationship(ZelRelationship::FORWARD, "DependsOn")->queryRelationships(*links);
  b->locateRelationship(ZelRelationship::BACKWARD, "DependsOn")->queryRelationships(*links);
  // The forward links come in the order of their handles: compared sorted.
  Rows got = rows(links->getId());
  ASSERT_EQ(1U, got.size());
  std::vector<std::string> &row = got[0];
  ASSERT_EQ(13U, row.size());
  // Cell 0 is the fixed column, which is not compared; the blocks start at cells 1, 5 and 9.
  std::vector<std::vector<std::string>> blocks = {{row.begin() + 1, row.begin() + 5},
                                                  {row.begin() + 5, row.begin() + 9},
                                                  {row.begin() + 9, row.end()}};
  // Only the first two blocks are sorted. The third comes from the backward query, which ran
  // second, so its place is certain.
  std::sort(blocks.begin(), blocks.begin() + 2);
  // The third cell of a block is the direction, 0 for forward and 1 for backward; the backward
  // block names a, the source, as b's partner.
  EXPECT_EQ(blocks, (std::vector<std::vector<std::string>>{
                        {"DependsOn", "b", "0", "0"}, {"DependsOn", "gone", "0", "1"}, {"DependsOn", "a", "1", "0"}}));
}

// Shows that a qualifier picks the partner a cell speaks of, and that the general and the
// qualified queries give the same values for the same columns.
TEST_F(QueryCellsTest, PartnersAndConditionsAreQualifiedByThePartnersId) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  ZelResource *c = resource("c");
  // Only b gets the variable, so the condition cell for c has to come out as 0.
  b->setVarInt("status/observed", 5);
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  a->addRelationship("DependsOn", c->getId().getHandle(), c);
  a->addRelationship("DependsOn", name("gone"), nullptr);
  ZelRelationship *forward = a->locateRelationship(ZelRelationship::FORWARD, "DependsOn");
  ZelImmStr::Handle *observed = name("status/observed");

  // Every partner; "other" names no partner and stays empty.
  ZelDataVector::OutMsg::Table *partners =
      table({{0x3070, "b"}, {0x3070, "gone"}, {0x3070, "c"}, {0x3070, "other"}});
  partners->addRow();
  forward->queryRelationshipPartners(*partners, 0);
  // The existing partners b and c give 1, the broken link gives 2, and a name without a link
  // leaves 0.
  EXPECT_EQ(rows(partners->getId()), (Rows{{"1", "2", "1", "0"}}));

  ZelDataVector::OutMsg::Table *conditions =
      table({{0x3050, "b"}, {0x3030, "gone"}, {0x3050, "c"}, {0x3050, "gone"}, {0x3030, "b"}});
  conditions->addRow();
  forward->queryConditions(*conditions, observed);
  // Column 0x3050 carries the partner's variable, 5 for b and 0 where there is none; 0x3030 is the
  // broken mark, 1 for "gone" and 0 for b.
  EXPECT_EQ(rows(conditions->getId()), (Rows{{"5", "1", "0", "0", "0"}}));

  // The qualified forms reach only the partners that the qualifiers name.
  ZelDataVector::OutMsg::Table *qualified = table({{0x3070, "gone"}, {0x3050, "b"}, {0x3030, "gone"}});
  qualified->addRow();
  // The two queries share one row: this one fills the 0x3070 cell and the next one the 0x3050 and
  // 0x3030 cells, neither disturbing the other's.
  forward->queryQualifiedRelationshipPartners(*qualified, 0);
  forward->queryQualifiedConditions(*qualified, observed);
  EXPECT_EQ(rows(qualified->getId()), (Rows{{"2", "5", "1"}}));
}

// No row is added here, since queryRequests adds one for each request itself; the request's
// variables become the blocks of that row.
TEST_F(QueryCellsTest, RequestsListTheirSourceAndCounters) {
  ZelResource *a = resource("a");
  ZelResource::Request *request = a->createRequest("desiredStatus", "op", 1, 5, 0, 0, 0, 0, 0, nullptr);
  request->addVariable("request/flags", 1, "x");
  a->addRequest(request);
  ZelDataVector::OutMsg::Table *requests = table({{0x4011}, {0x4051}, {0x4021}, {0x4030}, {0x4040}}, {0x2011, 0x2020, 0x2031});
  structure->queryRequests(*requests);
  // The numbers given to createRequest as 1 and 5 come back as 5 in column 0x4030 and 1 in 0x4040.
  EXPECT_EQ(rows(requests->getId()), (Rows{{"desiredStatus", "a", "op", "5", "1", "request/flags", "1", "x"}}));
}

// Reads the same two variables in two ways: as fixed cells picked by a qualifier, and as blocks of
// an event row.
TEST_F(QueryCellsTest, QualifiedRequestsAndEventParamsGiveTheRequestsVariables) {
  ZelResource *a = resource("a");
  ZelResource::Request *request = a->createRequest("desiredStatus", "op", 1, 5, 0, 0, 0, 0, 0, nullptr);
  request->addVariable("request/flags", 1, "x");
  request->addVariable("request/text", 0, "y");
  a->addRequest(request);
  // Here the qualifier is a variable's id: 0x2020 gives its number and 0x2031 its text. A variable
  // the request lacks leaves an empty text.
  ZelDataVector::OutMsg::Table *qualified = table(
      {{0x4011}, {0x2020, "request/text"}, {0x2031, "request/text"}, {0x2020, "request/flags"}, {0x2031, "absent"}});
  structure->queryQualifiedRequests(*qualified);
  EXPECT_EQ(rows(qualified->getId()), (Rows{{"desiredStatus", "0", "y", "1", ""}}));

  ZelDataVector::OutMsg::Table *events = table({}, {0x16040, 0x16051, 0x16060, 0x16071});
  // addVariablesEventParams writes blocks into a row that must already be there. The table has no
  // fixed columns, so the row consists of the blocks alone.
  events->addRow();
  request->addVariablesEventParams(*events);
  EXPECT_EQ(rows(events->getId()),
            (Rows{{"65575", "request/flags", "1", "x", "65575", "request/text", "0", "y"}}));
}

// A request on a spreads along the forward "DependsOn" link to b, and the query shows the votes on
// both resources.
TEST_F(QueryCellsTest, RequestPropagationGivesEachVotesUsageOnTheResourcesItReaches) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  resource("unused");
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  structure->createPropagation("desiredStatus", 1, "DependsOn", ZelRelationship::FORWARD, 1, 2);
  a->addRequest(a->createRequest("desiredStatus", "op", 1, 5, 0, 0, 0, 0, 0, nullptr));
  // The evaluation has to come before the query, because it carries the request from a to b.
  evaluate();
  ZelDataVector::OutMsg::Table *usage = table({{0x4011}}, {0x1011, 0x5010, 0x5030, 0x4070});
  structure->queryRequestPropagation(*usage);
  Rows got = rows(usage->getId());
  ASSERT_EQ(1U, got.size());
  EXPECT_EQ(std::vector<std::string>(got[0].begin(), got[0].begin() + 1), std::vector<std::string>{"desiredStatus"});
  // One vote for the order on a, one for the propagated order on b.
  EXPECT_EQ(9U, got[0].size());

  // Qualified by resource id: only the named resources the votes are used on.
  ZelDataVector::OutMsg::Table *qualified =
      table({{0x4011}, {0x4070, "b"}, {0x5010, "b"}, {0x4070, "unused"}, {0x4070, "nowhere"}});
  structure->queryQualifiedRequestPropagation(*qualified);
  // b has a vote, so its cells are filled. "unused" exists but no vote reaches it, and "nowhere"
  // does not exist; both leave 0.
  EXPECT_EQ(rows(qualified->getId()), (Rows{{"desiredStatus", "1", "2", "0", "0"}}));
}

// Both resources belong to one agent under different roles, so a query that ignored the role would
// list r and s in both rows.
TEST_F(QueryCellsTest, RolesAndResourcesListPerAgentOnlyTheResourcesLinkedUnderThatRole) {
  ZelAgent::Role *manager = structure->createRole("ClusterManager", 1, 0);
  ZelAgent::Role *observer = structure->createRole("CMObserver", 0, 3);
  ZelResource *r = resource("r");
  ZelResource *s = resource("s");
  TestAgent agent;
  agent.self = resource("agent");
  agent.typeId = ZelImmStr("TestAgent", structure->dictionary());
  r->linkToAgent(manager, &agent);
  s->linkToAgent(observer, &agent);
  ZelDataVector::OutMsg::Table *roles = table({{0x6011}, {0x6030}, {0x6050}}, {0x6021, 0x1011});
  structure->queryRolesAndResources(*roles);
  Rows got = rows(roles->getId());
  // The order of the rows is left open, so they are sorted; "CMObserver" goes before
  // "ClusterManager" because 'M' sorts before 'l'.
  std::sort(got.begin(), got.end());
  // Column 0x6030 shows the reverse of createRole's second argument: the 1 of the manager gives 0
  // and the 0 of the observer gives 1. Column 0x6050 shows the third argument, 0 and 3.
  EXPECT_EQ(got, (Rows{{"CMObserver", "1", "3", "agent", "s"}, {"ClusterManager", "0", "0", "agent", "r"}}));

  ZelDataVector::OutMsg::Table *resources = table({{0x6021}, {0x6041}}, {0x1011, 0x6011});
  agent.queryResources(*resources);
  got = rows(resources->getId());
  ASSERT_EQ(1U, got.size());
  EXPECT_EQ(std::vector<std::string>(got[0].begin(), got[0].begin() + 2), (std::vector<std::string>{"agent", "TestAgent"}));
  // After the two fixed cells come two blocks of two cells each, a resource and its role, again
  // sorted before they are compared.
  std::vector<std::vector<std::string>> blocks = {{got[0].begin() + 2, got[0].begin() + 4},
                                                  {got[0].begin() + 4, got[0].end()}};
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::vector<std::string>>{{"r", "ClusterManager"}, {"s", "CMObserver"}}));
  // The agent is a local object and the resources outlive it, so the links have to be undone
  // before the test returns.
  r->unlinkFromAgent(manager, &agent);
  s->unlinkFromAgent(observer, &agent);
}

// Expects two resources, a and b, and the one request on a.
TEST_F(QueryCellsTest, StatsCountTheResourcesAndRequests) {
  ZelResource *a = resource("a");
  resource("b");
  a->addRequest(a->createRequest("desiredStatus", "op", 1, 5, 0, 0, 0, 0, 0, nullptr));
  ZelDataVector::OutMsg::Table *stats = table({{0x14020}, {0x14030}});
  structure->queryStats(*stats);
  EXPECT_EQ(rows(stats->getId()), (Rows{{"2", "1"}}));
}

// Direction 1 is the backward one, as in the relationship blocks, although the condition was
// created with FORWARD.
TEST_F(QueryCellsTest, RelationshipConditionsGiveTheirRelationshipDirectionAndName) {
  // A condition created for the forward side is evaluated on the partners: its own
  // direction is the backward one.
  structure->getRelConTrigger().createCondition("up", "DependsOn", ZelRelationship::FORWARD,
                                                Correlation::twoStateCorrelation, 0);
  ZelDataVector::OutMsg::Table *conditions = table({{0x3011}, {0x3020}, {0x3041}, {0xE020}});
  structure->queryRelationshipConditions(*conditions);
  EXPECT_EQ(rows(conditions->getId()), (Rows{{"DependsOn", "1", "up", "0"}}));
}

}  // namespace
