// A managed resource's changes: the refusals (each leaving the row and the member as they
// were), the define's value checks applied to a change, a value changed alone keeping the
// others, and a move to another group with both groups' trees handed to the engine queue.
#include <algorithm>
#include <string>

#include "daemon/core/tests/ManagedResourceFixture.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/Root.h"

using namespace managed_test;

namespace {

class ManagedResourceChange : public ManagedResourceWorld {
 protected:
  ManagedResourceChange() {
    rg1 = group("rg1");
    rg2 = group("rg2");
    app = realApp("app1");
    EXPECT_EQ(defineMember(member(app, "rg1"), &handle), "");
    rcp = rcpOf(handle);
    resource = memberOf(app);
  }
  std::string rowText(int32_t id) {
    rm_attribute_value_t value{};
    if (!managed->getAttributeValue(&handle, id, value)) return "(none)";
    const std::string out = value.value.text != nullptr ? value.value.text : "";
    cu_free_attribute_values_1(&value, 1);
    return out;
  }
  uint32_t rowNumber(int32_t id) {
    rm_attribute_value_t value{};
    if (!managed->getAttributeValue(&handle, id, value)) return 99;
    return value.value.u32;
  }
  static RMAttrList one(int32_t id, uint32_t number) {
    RMAttrList values;
    addU32(values, id, number);
    return values;
  }

  RG *rg1 = nullptr, *rg2 = nullptr;
  zv_resource_handle_t app{}, handle{};
  ManagedResourceRcp *rcp = nullptr;
  Resource *resource = nullptr;
};

}  // namespace

TEST_F(ManagedResourceChange, RefusedChangesLeaveTheRowAndTheMemberAsTheyWere) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  RMAttrList sameHandle, unknownGroup;
  addHandle(sameHandle, MR_MANAGEDRESOURCE, app);
  addText(unknownGroup, MR_MEMBEROF, "nope");
  const struct {
    const char *what;
    RMAttrList values;
    uint32_t activeVersion;
    bool held;
    std::string message;
  } cases[] = {
      {"on hold", one(MR_MANDATORY, 0), 0x01020007, true,
       "3174-120 Operation temporarily disallowed, as resource registration is in progress."},
      {"the very same handle", sameHandle, 0x01020007, false,
       "3174-118 Can not change the resource handle of a managed resource."},
      {"an unknown group", unknownGroup, 0x01020007, false,
       "3174-104 Managed resource's resource group \"nope\" does not exist."},
      {"Mandatory 5", one(MR_MANDATORY, 5), 0x01020007, false,
       "3174-112 Value of attribute Mandatory: 5 for managed resource is not valid."},
      {"SelectFromPolicy 3", one(MR_SELECTFROMPOLICY, 3), 0x01020007, false,
       "3174-121 Value of attribute SelectFromPolicy: 3 for managed resource is not valid."},
      {"SelectFromPolicy below 1.2.0.0", one(MR_SELECTFROMPOLICY, 0), 0x01010000, false,
       "3174-122 SelectFromPolicy is not supported for Managed resources in the current active version of the "
       "cluster."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gActiveTOLVA_VN = c.activeVersion;
    rcp->setOnHold(c.held);
    EXPECT_EQ(changeText(rcp, c.values), c.message);
    EXPECT_EQ(rowText(MR_MEMBEROF), "rg1");
    EXPECT_EQ(resource->getRG(), rg1);
    EXPECT_EQ(resource->getMandatory(), 1u);
    EXPECT_EQ(resource->getRsrcPolicy(), ORDEREDPOLICY);
  }
  rcp->setOnHold(false);
  gActiveTOLVA_VN = 0x01020007;
  EXPECT_EQ(changeText(rcp, one(MR_MANDATORY, 0)), "") << "the next change is accepted";
}

TEST_F(ManagedResourceChange, AValueChangedAloneKeepsTheOthers) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  EXPECT_EQ(changeText(rcp, one(MR_MANDATORY, 0)), "");
  EXPECT_EQ(resource->getMandatory(), 0u);
  EXPECT_EQ(resource->getRsrcPolicy(), ORDEREDPOLICY);
  EXPECT_EQ(rowNumber(MR_MANDATORY), 0u);
  EXPECT_EQ(changeText(rcp, one(MR_SELECTFROMPOLICY, 0)), "");
  EXPECT_EQ(resource->getRsrcPolicy(), ANYPOLICY);
  EXPECT_EQ(resource->getMandatory(), 0u);
  EXPECT_EQ(rowNumber(MR_SELECTFROMPOLICY), 0u);
}

TEST_F(ManagedResourceChange, AMoveHandsBothGroupsTreesToTheEngineQueue) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  Root *from = rg1->getRoot(), *to = rg2->getRoot();
  // Trees the engine takes (its members' states are not known here).
  from->setValid(true, false);
  to->setValid(true, false);
  ServedQueue served;
  RMAttrList moved;
  addText(moved, MR_MEMBEROF, "rg2");
  EXPECT_EQ(changeText(rcp, moved), "");
  EXPECT_EQ(resource->getRG(), rg2);
  EXPECT_EQ(rowText(MR_MEMBEROF), "rg2");
  auto reported = [&](Root *root) {
    for (karv_calls_t call : served.calls()) {
      const std::vector<void *> objects = served.objectsOf(call);
      if (std::find(objects.begin(), objects.end(), root) != objects.end()) return true;
    }
    return false;
  };
  EXPECT_TRUE(waitFor([&] { return reported(from) && reported(to); })) << served.calls().size() << " calls";
}
