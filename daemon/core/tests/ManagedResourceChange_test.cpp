// A managed resource's control point: the refusals of a change (each leaving the row and the
// member as they were), the define's value checks applied to a change, a value changed alone
// keeping the others, a move to another group with both groups' trees handed to the engine
// queue, and the request actions.
#include <algorithm>
#include <string>

#include "daemon/core/testing/ManagedResourceWorld.h"
#include "daemon/core/tests/SubscriptionValues.h"
#include "daemon/engineq/testing/FakeBridge.h"
#include "daemon/model/Request.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/model/Root.h"

using namespace managed_test;

namespace {

// Exercises one managed resource through its control point, comparing two views after each step:
// the stored row, read back as attributes, and the model member the control point is tied to. The
// constructor makes both groups and defines the member in rg1, so a test starts from an accepted
// define. Changes go in as attribute lists and answer with a message text, empty when accepted.
// The tests on moves, requests and automation details go past the row, to the engine queue, the
// member's request list and the dynamic attributes.
class ManagedResourceChange : public ManagedResourceWorld {
 protected:
  // The order matters: the group has to exist before the define names it, and the define fills in
  // the handle that rcpOf needs. The member is looked up by the real resource's handle instead. A
  // constructor cannot use the ASSERT macros, so a failed setup only records a failure here, and
  // the tests check the pointers before using them.
  ManagedResourceChange() {
    rg1 = group("rg1");
    rg2 = group("rg2");
    app = realApp("app1");
    EXPECT_EQ(defineMember(member(app, "rg1"), &handle), "");
    rcp = rcpOf(handle);
    resource = memberOf(app);
  }
  // A failed read gives "(none)" and a null text gives "", so the two can be told apart. The text
  // is copied into the string before the attribute value that holds it is freed.
  std::string rowText(int32_t id) {
    rm_attribute_value_t value{};
    if (!managed->getAttributeValue(&handle, id, value)) return "(none)";
    const std::string out = value.value.text != nullptr ? value.value.text : "";
    cu_free_attribute_values_1(&value, 1);
    return out;
  }
  // 99 stands for a failed read: it lies outside the 0 and 1 these attributes take, so it cannot
  // pass for a stored value. The number sits in the value itself, so there is nothing to free.
  uint32_t rowNumber(int32_t id) {
    rm_attribute_value_t value{};
    if (!managed->getAttributeValue(&handle, id, value)) return 99;
    return value.value.u32;
  }
  // Builds a change naming a single attribute, so that whatever else moves in the row or the
  // member is a side effect the tests can catch.
  static RMAttrList one(int32_t id, uint32_t number) {
    RMAttrList values;
    addU32(values, id, number);
    return values;
  }

  RG *rg1 = nullptr, *rg2 = nullptr;
  // app is the real resource being managed, handle the managed resource's own row. Row reads take
  // handle, model lookups take app.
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
  // Each case has one reason to be refused. The hold case uses Mandatory 0, a legal value, so only
  // the hold can stop it. The last case uses SelectFromPolicy 0, also legal, so only the active
  // version 0x01010000 can. Giving the handle the member already has is refused too: naming the
  // attribute is enough, whether or not the value differs.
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
    // Version and hold are set afresh for each case, so no case inherits the conditions of the one
    // before.
    gActiveTOLVA_VN = c.activeVersion;
    rcp->setOnHold(c.held);
    EXPECT_EQ(changeText(rcp, c.values), c.message);
    EXPECT_EQ(rowText(MR_MEMBEROF), "rg1");
    EXPECT_EQ(resource->getRG(), rg1);
    // Mandatory 1 and the ordered policy are what the fixture's define left. The cases ask for
    // other values, so a refusal that came after a partial update would show here.
    EXPECT_EQ(resource->getMandatory(), 1u);
    EXPECT_EQ(resource->getRsrcPolicy(), ORDEREDPOLICY);
  }
  rcp->setOnHold(false);
  // The last case leaves the older version in this global, so it is put back before the closing
  // change. That change is the same one the first case saw refused on hold.
  gActiveTOLVA_VN = 0x01020007;
  EXPECT_EQ(changeText(rcp, one(MR_MANDATORY, 0)), "") << "the next change is accepted";
}

TEST_F(ManagedResourceChange, AValueChangedAloneKeepsTheOthers) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  EXPECT_EQ(changeText(rcp, one(MR_MANDATORY, 0)), "");
  EXPECT_EQ(resource->getMandatory(), 0u);
  EXPECT_EQ(resource->getRsrcPolicy(), ORDEREDPOLICY);
  EXPECT_EQ(rowNumber(MR_MANDATORY), 0u);
  // Mandatory was first moved off its starting 1, so this change of the policy alone must leave it
  // at 0. Had the change filled unnamed attributes with defaults, Mandatory would be 1 again.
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
  // Set up before the change, so that the calls the move queues are served and recorded.
  ServedQueue served;
  RMAttrList moved;
  addText(moved, MR_MEMBEROF, "rg2");
  EXPECT_EQ(changeText(rcp, moved), "");
  EXPECT_EQ(resource->getRG(), rg2);
  EXPECT_EQ(rowText(MR_MEMBEROF), "rg2");
  // Looks for the tree's root by pointer among the objects of each served call. The two trees may
  // therefore arrive in one call or in separate ones, in either order.
  auto reported = [&](Root *root) {
    for (karv_calls_t call : served.calls()) {
      const std::vector<void *> objects = served.objectsOf(call);
      if (std::find(objects.begin(), objects.end(), root) != objects.end()) return true;
    }
    return false;
  };
  // The change can answer before the queue has been served, so the check is repeated until both
  // roots have turned up or the wait ends.
  EXPECT_TRUE(waitFor([&] { return reported(from) && reported(to); })) << served.calls().size() << " calls";
  // The model is undefined without the engine: it forgets the trees it was given.
  for (Root *root : {from, to}) root->setDefinedToKARV(false);
}

// The init bit (bit 0) of a subscription's filter is the model's alone: the row stores the
// filter without it, the model member keeps it.
TEST_F(ManagedResourceChange, ASubscriptionsInitBitReachesTheMemberButNotTheRow) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  RMAttrList values;
  // Filter 7 is binary 111. Without bit 0 the row holds 110, which is 6, while the member still
  // has 7.
  subscription_test::addSubscription(values, MR_SUBSCRIPTION, 7);
  EXPECT_EQ(changeText(rcp, values), "");
  EXPECT_EQ(subscription_test::storedFilters(*managed, handle, MR_SUBSCRIPTION), std::vector<uint64_t>{6});
  const std::vector<ResBase::subscription> kept = resource->getSubscriptions();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].EventFilter, 7u);
}

// The request actions go to the model member with no node list: its refusals as the action's
// error, and its requests listed in the text form without nodes, with the user and comments
// fields.
TEST_F(ManagedResourceChange, TheRequestActionsServeTheMemberWithoutANodeList) {
  ASSERT_TRUE(rcp != nullptr && resource != nullptr);
  // Runs one action to completion and returns its answer. Anything but exactly one answer becomes
  // an empty RMAnswer, so a missing or doubled answer fails the caller's comparison. The input is
  // taken over by owned, so each structure can be passed in only once.
  auto action = [&](int32_t id, zv_structured_data_t *input) {
    RMSdPtr owned(input);
    Answers a;
    RMActionResponse response(a.request, a.sink, nullptr);
    rcp->invokeAction(&response, id, owned.get());
    EXPECT_TRUE(a.sink->isComplete());
    std::vector<RMAnswer> got = a.sink->answers();
    return got.size() == 1 ? std::move(got[0]) : RMAnswer{};
  };
  // Fills the five input fields in their fixed order: priority, action, source, then two texts
  // left empty.
  auto submission = [](uint32_t priority, uint32_t requested, const char *source) {
    return RMMakeSdImm(5, {RMImmU32(priority), RMImmU32(requested), RMImmText(source), RMImmText(""), RMImmText("")});
  };
  // The first three fail on a single input value; an empty source is reported as "NULL". The
  // cancel has valid values but finds no earlier request from Operator, since nothing before it
  // was accepted. The last move passes the value checks and fails only at replication.
  const struct {
    const char *what;
    zv_structured_data_t *input;
    std::string message;
  } kRefused[] = {
      {"priority 3", submission(3, REQUEST_MOVE, "Operator"),
       "3174-025 Value \"3\" provided for input parameter \"Priority\" in SubmitRequest action is not valid."},
      {"action 6", submission(0, 6, "Operator"),
       "3174-025 Value \"6\" provided for input parameter \"Action\" in SubmitRequest action is not valid."},
      {"no source", submission(0, REQUEST_MOVE, ""),
       "3174-025 Value \"NULL\" provided for input parameter \"Source\" in SubmitRequest action is not valid."},
      {"a cancel without a request", submission(0, REQUEST_CANCEL, "Operator"),
       "3174-027 There is no previous request from source [Operator]. Cancellation failed."},
      {"a move, without group checks, with no peer group to replicate to", submission(1, REQUEST_MOVE, "Operator"),
       "3174-008 Failed to update resource because of configuration data replication errors."},
  };
  for (const auto &c : kRefused) EXPECT_EQ(text(action(RESOURCE_ACTION_SUBMIT_REQUEST, c.input)), c.message) << c.what;

  RequestMessage applied;
  applied.handle = resource->rsrcHndl;
  applied.priority = 2;
  applied.action = REQUEST_START;
  applied.token = {7, 8, 9};
  applied.source = "Operator";
  // A submitted request fails at replication here, so the body is written by hand and given
  // straight to the member. That leaves one known request to list.
  const std::vector<char> body = writeRequestBody(applied, false, REQUEST_SPARE_WITH_USER);
  resource->modifyRequest(body.data(), static_cast<unsigned>(body.size()), true);
  const RMAnswer listed = action(RESOURCE_ACTION_LIST_REQUEST, RMMakeSdImm(1, {RMImmU32(1)}));
  ASSERT_NE(listed.output, nullptr) << text(listed);
  const zv_binary_t *results = listed.output->elements[0].value.binary;
  // The result is binary data with a length, so the string is built from both and does not rely on
  // a terminating zero.
  const std::string listing(reinterpret_cast<const char *>(results->data), results->length);
  // rfind from position 0 matches only at the start, which makes this a prefix check. The first
  // token value, 7, is listed as 07.
  EXPECT_EQ(listing.rfind("priority::2::action::0::source::Operator::flag::00000000::token::07", 0), 0u) << listing;
  EXPECT_NE(listing.find("::UserID::"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("nodes"), std::string::npos) << listing;
  resource->getRequestsAndClear();
}

// The engine's automation details: seven values kept (more are ignored, fewer keep the rest),
// and the configuration validity the empty text.
TEST_F(ManagedResourceChange, TheDynamicAttributesKeepSevenDetailsAndAnEmptyValidity) {
  ASSERT_NE(rcp, nullptr);
  // Reads the details as plain numbers, copying them before the value is freed. A failed read
  // gives an empty vector, which matches none of the expected lists.
  auto details = [&] {
    std::vector<uint32_t> values;
    rm_attribute_value_t value{};
    if (!rcp->getDynAttrValue(MR_DYN_AUTODETAILS, value)) return values;
    for (uint32_t i = 0; i < value.value.sd->element_count; ++i) values.push_back(value.value.sd->elements[i].value.u32);
    cu_free_attribute_values_1(&value, 1);
    return values;
  };
  // These seven values are there before any details have been set.
  EXPECT_EQ(details(), (std::vector<uint32_t>{16, 0, 1, 1, 1, 0, 4}));
  const uint32_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rcp->setAutoDetails(nine, 9);
  EXPECT_EQ(details(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // nine + 7 points at the 8 and 9 that the previous call left out. With a count of 2 they replace
  // the first two details, and 3 to 7 stay from that call.
  rcp->setAutoDetails(nine + 7, 2);
  EXPECT_EQ(details(), (std::vector<uint32_t>{8, 9, 3, 4, 5, 6, 7}));
  rm_attribute_value_t validity{};
  ASSERT_TRUE(rcp->getDynAttrValue(MR_DYN_CONFIGVALIDITY, validity));
  EXPECT_STREQ(validity.value.text, "");
  cu_free_attribute_values_1(&validity, 1);
}
