// What a group tells its control point of its state, and what it answers about itself: its
// operational state and move status published, the four numbers of its attributes, and
// whether a real resource is anywhere among its members.
#include <gtest/gtest.h>

#include <vector>

#include "daemon/model/tests/ModelFixture.h"
#include "daemon/support/OmbrelClassDefs.h"

namespace {

class GroupState : public ModelFixture {
 protected:
  ~GroupState() override { undefineAll(); }  // while the control point lives
  RecordingRcp rcp;
};

TEST_F(GroupState, StatesArePublishedThroughItsControlPoint) {
  RG *g = group("g", nullptr, 1, &rcp);
  EXPECT_EQ(rcp.servedGroup, g);
  rcp.published.clear();
  g->setRGState(WQT_OPSTATE_ONLINE);
  const token_t token{};
  g->setRGMoveStatus(3, token);
  ASSERT_EQ(rcp.published.size(), 2u);
  EXPECT_EQ(rcp.published[0].id, RG_DYN_OPSTATE);
  EXPECT_EQ(rcp.published[0].number, static_cast<uint32_t>(WQT_OPSTATE_ONLINE));
  EXPECT_EQ(rcp.published[1].id, RG_DYN_MOVESTATUS);
  // The elements are those the class declares, so that a registration names them as fields.
  const dorv_rmf::RMSdDef *declared = resourceGroupClassDef.pDynResAttrs[RG_DYN_MOVESTATUS].pSdDef;
  ASSERT_NE(declared, nullptr);
  std::vector<zv_data_type_t> types;
  for (uint32_t i = 0; i < declared->count; ++i) types.push_back(declared->pElements[i].dataType);
  EXPECT_EQ(rcp.published[1].fields, types);
  const RGAttr_t attr = g->getAttr();
  EXPECT_EQ(attr.MemberLocation, 1u);
  EXPECT_EQ(attr.Priority, 0u);
  EXPECT_EQ(attr.NominalState, static_cast<uint32_t>(WQT_OPSTATE_OFFLINE));
}

TEST_F(GroupState, ARealResourceAnywhereInTheTreeCounts) {
  Node *node = up(1);
  RG *top = group("top", node), *nested = group("nested", node), *inner = group("inner", node);
  nest(nested, top);
  nest(inner, nested);
  EXPECT_FALSE(top->MbrRsrcExist()) << "only empty nested groups";
  resource(inner, dbClass);
  EXPECT_TRUE(top->MbrRsrcExist());
  EXPECT_TRUE(nested->MbrRsrcExist());
}

}  // namespace
