// The resource classes' shared resource control point: the change frame (attribute pass,
// replicated row change, redirection) and the dynamic values the model publishes.
#include <cstdlib>
#include <cstring>

#include "daemon/core/tests/ResourceClassFixture.h"

using namespace dorv_rmf2v;
using namespace frame_test;

namespace {

// Gives each test one defined resource, "rg1", and the control point that serves it. The
// constructor defines it through the class, keeps the handle from the answer and looks the control
// point up by that handle; set() then sends a change through it and stored() reads the committed
// row back by the same handle.
class ResourceRcpFrame : public ResourceClassFrame {
 protected:
  ResourceRcpFrame() {
    std::vector<RMAnswer> answers = define(named("rg1"));
    // Without exactly one answer the handle stays zero. A constructor cannot use ASSERT macros, so
    // the tests check rcp for null first.
    if (answers.size() == 1) handle = answers[0].handle;
    rcp = static_cast<ResourceRcp *>(rccp->findRcpByHandle(&handle));
  }
  std::vector<RMAnswer> set(const RMAttrList &values, bool *redirected = nullptr) {
    return setOn(rcp, values, redirected);
  }
  uint32_t stored(int32_t id) {
    rm_attribute_value_t value{};
    EXPECT_TRUE(rccp->getAttributeValue(&handle, id, value));
    return value.value.u32;
  }

  zv_resource_handle_t handle{};
  ResourceRcp *rcp = nullptr;
};

}  // namespace

TEST_F(ResourceRcpFrame, AFailedValueIsAnsweredOnItsIdAndNothingChanges) {
  ASSERT_NE(rcp, nullptr);
  RMAttrList values;
  addU32(values, PRIORITY, 7);
  addU32(values, PRIORITY, 8);
  addU32(values, VARIETY, 2);
  addU32(values, 99, 1);
  std::vector<RMAnswer> answers = set(values);
  ASSERT_EQ(answers.size(), 3u) << "the first value gets no answer of its own";
  EXPECT_EQ(answers[0].attributeId, PRIORITY);
  EXPECT_EQ(text(answers[0]), "3174-002 Attribute \"Priority\" appears in request more than once.\n");
  EXPECT_EQ(answers[1].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(answers[2].errorId(), RM_ERR_ATTR_RANGE);
  // Still 0, not 7 or 8: one refused value holds back the whole change.
  EXPECT_EQ(stored(PRIORITY), 0u);
}

TEST_F(ResourceRcpFrame, AnAcceptedChangeIsCommittedAndOtherNodesRedirect) {
  ASSERT_NE(rcp, nullptr);
  RMAttrList values;
  addU32(values, PRIORITY, 7);
  EXPECT_TRUE(set(values).empty());
  EXPECT_EQ(stored(PRIORITY), 7u);

  central.role().setMaster(false);
  bool redirected = false;
  addU32(values, VARIETY + 2, 1);  // not looked at: the master checks it
  set(values, &redirected);
  EXPECT_TRUE(redirected);
}

TEST_F(ResourceRcpFrame, DynamicValuesAreCopiesAndUnknownIdsAreIgnored) {
  ASSERT_NE(rcp, nullptr);
  zv_value_t value{};
  value.u32 = 1;
  rcp->setDynAttrValue(-1, value);
  rcp->setDynAttrValue(1000, value);
  rm_attribute_value_t kept{};
  // Neither out-of-range write may land in slot 0, so reading id 0 still reports no value.
  EXPECT_FALSE(rcp->getDynAttrValue(0, kept));
}
