// VEK.ManagedResource's define and undefine: the refusals with their messages (each leaving
// no row and the next define accepted), the row a define writes, the model member linked to
// its control point, a nested group, and the undefine.
#include <string>

#include "daemon/support/HandleText.h"
#include "daemon/core/testing/ManagedResourceWorld.h"
#include "daemon/model/Root.h"

using namespace managed_test;

namespace {

// Sends defines and undefines to the class and checks what each leaves in the stored rows, in the
// model's members and in the group tree. A refused define must leave all three alone, while an
// accepted one ties a control point to its member and can hang one group below another. Groups and
// real resources are set up first, because a define refers to both. Control points are found by
// the handle the define returns, members by the handle of the real resource.
class ManagedResourceClass : public ManagedResourceWorld {};

}  // namespace

TEST_F(ManagedResourceClass, RefusedDefinesAnswerTheirMessagesAndLeaveNothing) {
  RG *rg1 = group("rg1");
  group("rg2");
  ASSERT_NE(rg1, nullptr);
  // The resource taken is put into rg2 up front, so the later case that wants it in rg1 is refused
  // with rg2 named in the message.
  const zv_resource_handle_t app = realApp("app1"), taken = realApp("taken");
  ASSERT_EQ(defineMember(member(taken, "rg2")), "");
  zv_resource_handle_t missingGroup{}, peerNode{};
  // The handle has the class of a resource group, but no group was made for it, so the refusal
  // comes from the missing group and not from its class.
  cu_make_rsrc_hndl_1(groups->getClassId(), 0, 0, 777, &missingGroup);
  peerNode = addNode(1);
  zv_array_t *badSubscription = cu_new_array_1(1);
  badSubscription->elements[0].sd =
      RMMakeSdImm(3, {RMImmText("NoSuchPublisher"), RMImmU32(1), {ZV_UINT64, zv_value_t{.u64 = 0}}});
  struct Case {
    const char *what;
    RMAttrList values;
    uint32_t activeVersion;
    std::string message;
  };
  // Takes the list by value, lets add extend it and returns it, so that a case can be written in
  // place as a base define plus the one attribute that spoils it.
  auto with = [](RMAttrList values, auto add) {
    add(values);
    return values;
  };
  // A handle of the managed resource class itself. It serves two cases: as a ResourceHandle the
  // caller may not give, and as a member whose class cannot be managed.
  zv_resource_handle_t own{};
  cu_make_rsrc_hndl_1(managed->getClassId(), 0, 0, 5, &own);
  const Case cases[] = {
      {"no ManagedResource", with(RMAttrList{}, [](RMAttrList &v) { addText(v, MR_MEMBEROF, "rg1"); }), 0x01020007,
       "3174-005 Attribute \"ManagedResource\" must be specified when defining a new resource."},
      {"no MemberOf", member(app, nullptr), 0x01020007, "3174-104 Managed resource's resource group \"\" does not exist."},
      {"unknown group", member(app, "nope"), 0x01020007,
       "3174-104 Managed resource's resource group \"nope\" does not exist."},
      {"Mandatory 2", with(member(app, "rg1"), [](RMAttrList &v) { addU32(v, MR_MANDATORY, 2); }), 0x01020007,
       "3174-112 Value of attribute Mandatory: 2 for managed resource is not valid."},
      {"SelectFromPolicy 2", with(member(app, "rg1"), [](RMAttrList &v) { addU32(v, MR_SELECTFROMPOLICY, 2); }),
       0x01020007, "3174-121 Value of attribute SelectFromPolicy: 2 for managed resource is not valid."},
      {"SelectFromPolicy below 1.2.0.0, even its default",
       with(member(app, "rg1"), [](RMAttrList &v) { addU32(v, MR_SELECTFROMPOLICY, 1); }), 0x01010000,
       "3174-122 SelectFromPolicy is not supported for Managed resources in the current active version of the "
       "cluster."},
      {"Subscription below 1.2.0.4",
       with(member(app, "rg1"),
            [&](RMAttrList &v) {
              zv_value_t s{};
              s.array = badSubscription;
              v.add(MR_SUBSCRIPTION, ZV_SD_PTR_ARRAY, s);
            }),
       0x01020003,
       "3174-123 Subscription is not supported for Managed Resource in the current active version of the cluster."},
      {"ResourceHandle given", with(member(app, "rg1"), [&](RMAttrList &v) { addHandle(v, MR_HANDLE, own); }),
       0x01020007, "3174-001 Attribute \"ResourceHandle\" cannot be specified when defining a new resource."},
      {"a class that cannot be managed", member(own, "rg1"), 0x01020007,
       "3174-115 Managed resource is from an invalid class."},
      {"a class without control", member(peerNode, "rg1"), 0x01020007,
       "3174-103 Managed resource \"VEK.PeerNode\" does not have control interface."},
      {"a group that does not exist", member(missingGroup, "rg1"), 0x01020007, "3174-119 Resource group does not exist."},
      {"a member of another group", member(taken, "rg1"), 0x01020007,
       "3174-101 Managed resource cannot be in more than one resource group, already in \"rg2\"."},
      {"a group into itself", member(*rg1->getRsrcHndl(), "rg1"), 0x01020007,
       "3174-111 Resource group can not be a member of itself."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gActiveTOLVA_VN = c.activeVersion;
    // Counted anew for each case, because the row of taken already exists and the total is never
    // zero.
    const size_t before = rows();
    const std::string got = defineMember(c.values);
    // Only the start of the answer is compared, so a message may carry further text after the
    // expected part. An accepted define answers an empty text and still fails the comparison.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << got;
    EXPECT_EQ(rows(), before) << "no row is left behind";
    EXPECT_EQ(memberOf(app), nullptr) << "no member is made";
    EXPECT_EQ(rg1->getParent(), nullptr);
  }
  gActiveTOLVA_VN = 0x01020007;
  cu_free_array_1(ZV_SD_PTR_ARRAY, badSubscription);
  // Many refused cases named this same resource and group. Its acceptance now shows that none of
  // them left a claim on either.
  EXPECT_EQ(defineMember(member(app, "rg1")), "") << "the next define is accepted";
}

TEST_F(ManagedResourceClass, ADefineWritesTheRowAndLinksTheMemberUntilItsUndefine) {
  RG *rg1 = group("rg1");
  ASSERT_NE(rg1, nullptr);
  const zv_resource_handle_t app = realApp("app1");
  zv_resource_handle_t handle{};
  ASSERT_EQ(defineMember(member(app, "rg1"), &handle), "");
  for (int32_t id : {MR_HANDLE, MR_VARIETY, MR_MANAGEDRESOURCE, MR_MEMBEROF}) EXPECT_TRUE(hasRow(handle, id)) << id;
  rm_attribute_value_t variety{};
  ASSERT_TRUE(managed->getAttributeValue(&handle, MR_VARIETY, variety));
  EXPECT_EQ(variety.value.u32, 1u);

  ManagedResourceRcp *rcp = rcpOf(handle);
  ASSERT_NE(rcp, nullptr);
  Resource *resource = memberOf(app);
  ASSERT_NE(resource, nullptr);
  // The control point was found by the row's handle and the member by the real resource's, so this
  // ties the two lookups together. The control point's name is the text of the real resource's
  // handle, not of its own.
  EXPECT_EQ(rcp->getpRsrc(), resource);
  EXPECT_EQ(rcp->getName(), handleText(app));
  EXPECT_EQ(resource->getRG(), rg1);
  // The test adds neither attribute to the define, so these are the values a member gets by
  // default.
  EXPECT_EQ(resource->getMandatory(), 1u);
  EXPECT_EQ(resource->getRsrcPolicy(), ORDEREDPOLICY);

  std::vector<RMAnswer> answers = undefine(handle);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text(answers[0]), "");
  EXPECT_FALSE(hasRow(handle));
  // The member is looked up again by handle, since the pointer taken earlier must not be relied on
  // once the undefine has run.
  EXPECT_EQ(memberOf(app), nullptr);
}

TEST_F(ManagedResourceClass, ANestedGroupJoinsItsParentOnlyWhenTheDefineSucceeds) {
  RG *rg1 = group("rg1");
  RG *rg2 = group("rg2");
  ASSERT_TRUE(rg1 != nullptr && rg2 != nullptr);
  // Refused after the nested group was found: it keeps no parent.
  RMAttrList refused = member(*rg2->getRsrcHndl(), "rg1");
  addU32(refused, MR_MANDATORY, 3);
  EXPECT_EQ(defineMember(refused), "3174-112 Value of attribute Mandatory: 3 for managed resource is not valid.");
  EXPECT_EQ(rg2->getParent(), nullptr);
  // A group whose root has the group itself as its base is the top of its own tree, so rg2 was not
  // joined to rg1.
  EXPECT_EQ(rg2->getRoot()->getBase(), rg2);

  zv_resource_handle_t handle{};
  ASSERT_EQ(defineMember(member(*rg2->getRsrcHndl(), "rg1"), &handle), "");
  EXPECT_EQ(rg2->getParent(), rg1);
  EXPECT_EQ(rg2->getRoot(), rg1->getRoot());
  // rg2 now lies below rg1, so putting rg1 into rg2 would close a loop. It is refused with the
  // same message as a group put directly into itself.
  EXPECT_EQ(defineMember(member(*rg1->getRsrcHndl(), "rg2")), "3174-111 Resource group can not be a member of itself.");

  ASSERT_EQ(undefine(handle).size(), 1u);
  EXPECT_EQ(rg2->getParent(), nullptr);
  EXPECT_EQ(rg2->getRoot()->getBase(), rg2) << "the nested group is a tree of its own again";
}
