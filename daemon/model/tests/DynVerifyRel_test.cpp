// The check of a resource whose node list changed at run time: its group's reason 157 set
// and cleared, 160 on the group and every enclosing group and kept, and the relationships'
// 158 and 159.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "daemon/model/tests/ModelFixture.h"

namespace {

using Ids = std::vector<uint32_t>;

// Nodes 1 to 3 are up for each test, with node n at index n - 1. Tests limit groups with on() and
// resources with runsOn(), then compare the reasons that dynVerifyRel leaves.
class DynamicCheck : public ModelFixture {
 protected:
  DynamicCheck() {
    for (uint32_t n = 1; n <= 3; ++n) nodes.push_back(up(n));
  }
  // The resource can run on nodes with these numbers.
  static void runsOn(Resource *r, std::initializer_list<uint32_t> numbers) {
    // setNodeList takes node ids, not numbers: node 2 is passed as 0x102.
    std::vector<uint64_t> ids;
    for (uint32_t n : numbers) ids.push_back(0x100 + n);
    r->setNodeList(ids.data(), static_cast<uint32_t>(ids.size()));
  }
  Equivalency *on(std::initializer_list<uint32_t> numbers) {
    std::vector<ResBase *> members;
    for (uint32_t n : numbers) members.push_back(nodes[n - 1]);
    ResList list;
    for (ResBase *m : members) list.push_back(m);
    // The counter gives each equivalency of a test its own handle, 800 first and then 801, so two
    // groups' node sets are not mistaken for one.
    const zv_resource_handle_t own = handle(EQU_CLASS, 800 + static_cast<uint32_t>(equivalencies_++));
    Equivalency *made = nullptr;
    EXPECT_EQ(builder().createEquObj(&own, "nodes", "VEK.PeerNode", nullptr, ANY, 1, nullptr, nullptr, &list, made,
                                     false),
              nullptr);
    return made;
  }

  // A floating resource of `inner`, nested in `top`, that can run on `numbers`.
  Resource *floatingIn(RG *inner, RG *top, std::initializer_list<uint32_t> numbers) {
    resource(inner, dbClass);
    nest(inner, top);
    Resource *r = resource(inner, floatClass);
    r->setType(WQT_TYPE_FLOATING);
    runsOn(r, numbers);
    return r;
  }

  std::vector<Node *> nodes;

 private:
  int equivalencies_ = 0;
};

// The inner group allows node 1 and the resource just node 2, so nothing is left and the group
// gets 157. Once the resource can also use node 1, which both groups allow, 157 is cleared.
TEST_F(DynamicCheck, AGroupWithoutACommonNodeIsMarkedUpToTheTop) {
  RG *top = group("top", on({1, 2}));
  RG *inner = group("inner", on({1}));
  Resource *r = floatingIn(inner, top, {2});
  r->dynVerifyRel();
  EXPECT_EQ(inner->getConfigValidityIds(), (Ids{157, 160}));
  EXPECT_EQ(top->getConfigValidityIds(), (Ids{160}));

  runsOn(r, {1, 2});
  r->dynVerifyRel();
  EXPECT_EQ(inner->getConfigValidityIds(), (Ids{160})) << "157 goes, 160 stays";
  EXPECT_EQ(top->getConfigValidityIds(), (Ids{160}));
}

// The resource runs on node 1 and the top group allows just node 3, so applying the outer nodes
// would leave nothing in common. Neither 157 nor 160 appears because the check stops at the inner
// group.
TEST_F(DynamicCheck, AGroupWithoutAllowedNodesEndsTheOutwardFiltering) {
  RG *top = group("top", on({3}));
  RG *inner = group("inner", nullptr);
  inner->setAllowedNode(nullptr, false);
  floatingIn(inner, top, {1})->dynVerifyRel();
  EXPECT_EQ(inner->getConfigValidityIds(), (Ids{155})) << "the outer group's nodes are not applied";
}

// Collocation and dependency need at least one shared node, or 158 is set. Anti-collocation counts
// the shared nodes: {1,2} against {2} shares one and gets 159, while {1,2} against {1,2} shares
// two and gets nothing.
TEST_F(DynamicCheck, RelationshipsWhosePartnersCannotMeet) {
  const struct {
    const char *what;
    uint32_t kind;
    std::initializer_list<uint32_t> source, target;
    Ids expected;
  } cases[] = {
      {"collocated, no shared node", COLLOCATE, {1}, {2}, {158}},
      {"collocated, a shared node", COLLOCATE, {1, 2}, {2}, {}},
      {"depends on, no shared node", DEPENDSON, {1}, {3}, {158}},
      {"anti-collocated, one node both can use", ANTICOLLOCATE, {1, 2}, {2}, {159}},
      {"anti-collocated, two such nodes", ANTICOLLOCATE, {1, 2}, {1, 2}, {}},
  };
  for (const auto &c : cases) {
    // The group allows all three nodes, so a reason can come just from the two resources' own
    // lists.
    RG *g = group("g", on({1, 2, 3}));
    Resource *source = resource(g, floatClass), *target = resource(g, floatClass);
    for (Resource *r : {source, target}) r->setType(WQT_TYPE_FLOATING);
    runsOn(source, c.source);
    runsOn(target, c.target);
    ManagedRelationship *rel = relationship(source, {target}, c.kind);
    source->dynVerifyRel();
    EXPECT_EQ(rel->getConfigValidityIds(), c.expected) << c.what << ", checked from the source";
    // Both reasons are cleared so that the check from the target has to find them again. Otherwise
    // one left by the source's check would satisfy the second expectation.
    rel->setConfigValidity(RELATIONSHIP, 158, false);
    rel->setConfigValidity(RELATIONSHIP, 159, false);
    target->dynVerifyRel();
    EXPECT_EQ(rel->getConfigValidityIds(), c.expected) << c.what << ", checked from the target";
  }
}

}  // namespace
