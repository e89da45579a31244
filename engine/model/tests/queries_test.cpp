/*
 * Exercises the query methods that write parts of the model into reply tables. Each test builds a
 * small model, asks table() for a table with the wanted columns, runs a query on it and compares
 * the number of rows; cell contents are not checked. Fixed columns hold one value for each row,
 * while block columns hold lists inside a row, so the choice between them decides how many rows a
 * query makes. Some queries add their own rows and others only fill a row that the caller has
 * added.
 */
#include "engine/model/testing/ModelFixture.h"

namespace {

using C = ZelTrigger::Correlation;

class QueriesTest : public ModelFixture {
 protected:
  ZelDataVector::OutMsg::Table *table(std::initializer_list<ZelDataVector::Word> fixed,
                                      std::initializer_list<ZelDataVector::Word> blocks) {
    ZelDataVector::TableDefinition spec;
    // Several tables share one reply within a test, so each gets a fresh id. The counter is raised
    // first, which makes the first id 0x101.
    spec.uTableId = spec.uScopeId = ++tableId;
    for (ZelDataVector::Word column : fixed) spec.fixedColumns.push_back({column, false, {}});
    spec.blockColumns = blocks;
    return out.addTable(spec);
  }
  ZelDataVector::OutMsg out{nullptr, nullptr, false, false};
  ZelDataVector::Word tableId = 0x100;
};

TEST_F(QueriesTest, CorrelationsListOneRowEachWithTheResourceResultAndTheMissingRequiredTriggers) {
  ZelResource::Trigger *t = trigger("T");
  C *c = correlation(t, "c", C::threeStateCorrelation, C::opEquals, "x", nullptr, 1);
  correlation(t, "d", C::twoStateCorrelation, C::opEquals, "y", nullptr, 1);
  trigger("Req");
  c->addRequiredTrigger("Req");
  // No trigger of this name is ever created; the requirement is accepted all the same and stays as
  // a missing one.
  c->addRequiredTrigger("Missing");
  ZelResource *r = resource("r");
  r->setVarInt("x", 1);
  // The link puts the resource under the trigger's correlations, and the evaluation below gives
  // them results for the query to report.
  r->linkToTrigger(t, t->getId().getHandle(), nullptr);
  evaluate();
  ZelDataVector::OutMsg::Table *rows =
      table({0xD011, 0xD021, 0xE011, 0xE020, 0xE041, 0xE051, 0xE061, 0x1011, 0xE030}, {0xE071, 0xE080});
  t->queryCorrelations(*rows, r);
  // One row for each of c and d. The two required triggers of c add no rows.
  EXPECT_EQ(2U, rows->getNumberOfRows());
  // x equals 1, so the three-state correlation is true, which is 2.
  EXPECT_EQ(2U, value(r, "correlation/c"));
  ZelDataVector::OutMsg::Table *all = table({0xD011, 0xE011}, {0xE071});
  // Asked of the structure without a resource, the query still lists both correlations.
  structure->queryTriggersAndCorrelations(*all);
  EXPECT_EQ(2U, all->getNumberOfRows());
}

TEST_F(QueriesTest, RegistriesListTheirObjects) {
  structure->createTimeRef("Zone", "a zone", 0);
  structure->createVariableHistoryMap("status/observed")->addMessage(1, "up");
  ZelGlobalProcedure *p = procedure("p");
  ZelResource::Trigger *t = trigger("T");
  // Gives the procedure a user, which the usage query further down reports in one row.
  t->setAction(1, p, p->getActionId().getHandle());
  structure->setClusterName("cluster");
  ZelDataVector::OutMsg::Table *refs = table({0x15011, 0x15021, 0x15030, 0x15040}, {});
  structure->queryTimeRefs(*refs);
  EXPECT_EQ(1U, refs->getNumberOfRows());
  ZelDataVector::OutMsg::Table *maps = table({0x2011, 0x11011}, {0x2020, 0x2051});
  structure->queryVariableHistoryMaps(*maps);
  EXPECT_EQ(1U, maps->getNumberOfRows());
  ZelDataVector::OutMsg::Table *usage = table({0x12011, 0x11011}, {0x12021, 0x12030});
  structure->queryGlobalProcedureUsage(*usage);
  EXPECT_EQ(1U, usage->getNumberOfRows());
  ZelDataVector::OutMsg::Table *cluster = table({0x17011}, {});
  structure->queryClusterName(*cluster);
  EXPECT_EQ(1U, cluster->getNumberOfRows());
  EXPECT_STREQ("cluster", structure->getClusterName().getText().c_str());
}

TEST_F(QueriesTest, RelationshipsRolesRequestsAndPropagationsWriteTheirRowsAndBlocks) {
  ZelResource *a = resource("a");
  ZelResource *b = resource("b");
  a->addRelationship("DependsOn", b->getId().getHandle(), b);
  // A partner known by name only, which leaves a broken link beside the whole one to b.
  a->addRelationship("DependsOn", name("gone"), nullptr);
  ZelDataVector::OutMsg::Table *links = table({0x1011}, {0x3011, 0x3061, 0x3020, 0x3030});
  // queryRelationships() writes into the current row and adds none, so the row has to exist first.
  // Both directions then go into that one row.
  links->addRow();
  a->locateRelationship(ZelRelationship::FORWARD, "DependsOn")->queryRelationships(*links);
  b->locateRelationship(ZelRelationship::BACKWARD, "DependsOn")->queryRelationships(*links);
  EXPECT_EQ(1U, links->getNumberOfRows());

  structure->createRelationshipClass("Acyclic")->addRelationship("DependsOn", ZelRelationship::FORWARD, 1);
  ZelDataVector::OutMsg::Table *classes = table({0x3081, 0x11011}, {0x3011, 0x3020});
  structure->queryRelationshipClasses(*classes);
  EXPECT_EQ(1U, classes->getNumberOfRows());

  ZelAgent::Role *role = structure->createRole("ClusterManager", 0, 4096);
  role->createOrder(1, 0, "online", nullptr)->addOrderVariable("status/observed");
  role->createOrder(2, 0, "offline", nullptr);
  // A role without orders, which makes the two role queries below differ in what they count.
  structure->createRole("CMObserver", 1, 0);
  ZelDataVector::OutMsg::Table *details = table({0x6011, 0x6030, 0x6050, 0x7010, 0x7020, 0x7031}, {0x2011});
  structure->queryRolesAndOrderDetails(*details);
  // Here the order columns are fixed, so there is a row for each order: two from ClusterManager
  // and none from CMObserver.
  EXPECT_EQ(2U, details->getNumberOfRows());
  ZelDataVector::OutMsg::Table *roles = table({0x6011, 0x6030, 0x6050}, {0x7010, 0x7020, 0x7031});
  structure->queryRolesAndOrders(*roles);
  // With the order columns in blocks there is a row for each role instead. That also makes two,
  // the second one with no orders.
  EXPECT_EQ(2U, roles->getNumberOfRows());

  ZelResource::Request *request = a->createRequest("desiredStatus", "op", 1, 5, 0, 0, 0, 0, 0, nullptr);
  request->addVariable("request/flags", 1, "x");
  // Creating a request does not yet attach it to the resource; this separate step does, after its
  // variable is in place.
  a->addRequest(request);
  ZelDataVector::OutMsg::Table *requests =
      table({0x4011, 0x4090, 0x4051, 0x4021, 0x4030, 0x4040, 0x4080, 0x40F0, 0x4100}, {0x2011, 0x2020, 0x2031});
  structure->queryRequests(*requests);
  EXPECT_EQ(1U, requests->getNumberOfRows());

  // Matches the type of the request above and follows "DependsOn", the relationship that a has to
  // b.
  structure->createPropagation("desiredStatus", 1, "DependsOn", ZelRelationship::FORWARD, 1, 2);
  ZelDataVector::OutMsg::Table *propagations = table({0x4011, 0x4040}, {0x3011, 0x3020, 0x5010, 0x5020});
  structure->queryRequestPropagationDescriptors(*propagations);
  EXPECT_EQ(1U, propagations->getNumberOfRows());

  // The propagation has to run before the request can report where it went.
  evaluate();
  ZelDataVector::OutMsg::Table *usage = table({0x4011}, {0x1011, 0x5010, 0x5030, 0x4060, 0x4070});
  // As with the relationships, queryPropagation() fills the row added here and leaves the count at
  // 1.
  usage->addRow();
  request->queryPropagation(*usage);
  EXPECT_EQ(1U, usage->getNumberOfRows());

  structure->getRelConTrigger().createCondition("up", "DependsOn", ZelRelationship::FORWARD, C::twoStateCorrelation, 0);
  ZelDataVector::OutMsg::Table *conditions = table({0x3011, 0x3020, 0x3041, 0xE011}, {0xE071});
  // Null stands for no particular resource: the condition is listed although it has not been
  // evaluated since it was created.
  structure->getRelConTrigger().queryCorrelations(*conditions, nullptr);
  EXPECT_EQ(1U, conditions->getNumberOfRows());
}

}  // namespace
