// Names, kinds, members and attributes of the model object base.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "daemon/model/ClassInfo.h"
#include "daemon/model/testing/ModelHostFake.h"
#include "daemon/model/testing/TestKinds.h"

namespace {

TEST(ResBaseNames, CopiesAndOldNames) {
  TestGroup object("first");
  ResBase nameless(nullptr);
  EXPECT_EQ(nameless.getName(false), nullptr);
  // With false, getName hands back a heap copy that the caller must free; with true it returns the
  // object's own string, which must not be freed.
  char *copy = object.getName(false);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "first");
  EXPECT_NE(copy, object.getName(true));
  std::free(copy);
  object.modifyName("second");
  // Only one earlier name is kept: after first, second, third the old name is "second", and
  // "first" is gone.
  object.modifyName("third");
  EXPECT_STREQ(object.getName(true), "third");
  EXPECT_STREQ(object.getOldName(true), "second");
  object.setName(nullptr);
  EXPECT_EQ(object.getName(true), nullptr);
}

TEST(ResBaseKinds, StoredResourceKindsReadAsResource) {
  for (ResKind stored : {AGGREGATE, TGTMBR, EQUMBR}) {
    ResBase object(nullptr);
    object.setKind(stored);
    EXPECT_EQ(object.getKind(), RESOURCE);
    // Passing true gives the stored kind; without it the three resource-like kinds all collapse to
    // RESOURCE, while NODE passes through unchanged.
    EXPECT_EQ(object.getKind(true), stored);
  }
  ResBase node(nullptr);
  node.setKind(NODE);
  EXPECT_EQ(node.getKind(), NODE);
}

// A resource standing for a nested group.
class NestedStandIn : public TestResource {
 public:
  NestedStandIn(const char *name, ResBase *group) : TestResource(name, WQT_TYPE_FLOATING), group_(group) {}
  // getMembers puts this group in the list in place of the resource itself.
  ResBase *nestedGroup() override { return group_; }

 private:
  ResBase *group_;
};

TEST(ResBaseMembers, GroupMembersLeaveOutErrorsAndShowNestedGroups) {
  TestGroup group("g"), nested("nested");
  TestResource plain("plain", WQT_TYPE_FIXED), broken("broken", WQT_TYPE_FIXED);
  NestedStandIn standIn("standIn", &nested);
  broken.setInError(true);
  group.addMember(&plain);
  group.addMember(&broken);
  group.addMember(&standIn);
  {
    // Three members go in and two come out: broken is skipped for its error, and standIn appears
    // as nested. The unique_ptr ends with this block, so the reference counts below are read after
    // the list is gone.
    std::unique_ptr<ResList> members(group.getMembers());
    ASSERT_NE(members, nullptr);
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ(members->front(), &plain);
    EXPECT_EQ(members->back(), &nested);
    // The underlying member list still holds all three, so the filtering happens only in
    // getMembers.
    EXPECT_EQ(group.getPtr(MBRS, false, true)->size(), 3u);
  }
  EXPECT_EQ(nested.getRefCt(), 0u);
  // standIn is still a member here, so membership alone does not show in this count.
  EXPECT_EQ(standIn.getRefCt(), 0u);
  // The members are declared after the group and so are destroyed before it; removing them first
  // keeps the group from holding pointers to dead objects.
  for (ResBase *m : {static_cast<ResBase *>(&plain), static_cast<ResBase *>(&broken), static_cast<ResBase *>(&standIn)})
    group.rmvMember(m);
}

TEST(ResBaseMembers, FindsMembersByHandle) {
  TestEquivalency equivalency("e");
  TestGroup group("g");
  TestResource member("m", WQT_TYPE_FIXED);
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(7, 1, 42, 9, &handle);
  member.setpRcp(nullptr, &handle);
  equivalency.addMember(&member);
  EXPECT_EQ(equivalency.findMbrByRH(&handle), &member);
  EXPECT_EQ(group.findInvalidMbrByRH(&handle), nullptr);
  // The member carries exactly this handle but is not invalid, so this lookup passes over it; the
  // group above simply has no members.
  EXPECT_EQ(equivalency.findInvalidMbrByRH(&handle), nullptr);
  equivalency.rmvMember(&member);
}

TEST(ResBaseAttributes, UncontrollableWinsAndShareCountIsOne) {
  ClassInfo controllable(5, MC_RSRC_CLASS_HAS_CTRL_INTERFACE, "C", nullptr);
  ResBase object(nullptr);
  object.pResClass = &controllable;
  EXPECT_TRUE(object.getAttr().Controllable);
  // This mark overrides the control interface flag of the class, but leaves Restartable set.
  object.setUncontrollable();
  ResAttr_t attr = object.getAttr();
  EXPECT_FALSE(attr.Controllable);
  EXPECT_TRUE(attr.Restartable);
  EXPECT_EQ(attr.ShareCount, 1u);
  object.resetUncontrollable();
  object.pResClass = nullptr;
  // The mark is cleared by now, so the false comes from having no class.
  EXPECT_FALSE(object.getAttr().Controllable);
}

TEST(ResBaseAttributes, ClassNameAndClassId) {
  ResBase object(nullptr);
  char *name = object.getClassName();
  EXPECT_STREQ(name, "Unknown");
  // Even the fallback text is a heap copy for the caller to free.
  std::free(name);
  EXPECT_EQ(object.getClassId(), 0xffff);
}

// A callback that records when it was made inert, and what the host had cancelled then.
struct InertRecorder : RegistrationCallback {
  explicit InertRecorder(ModelHostFake &host) : host_(host) {}
  void makeInert() override { cancelledWhenInert = static_cast<int>(host_.unregistered.size()); }
  ModelHostFake &host_;
  // Stays -1 if makeInert is never called; 0 means it ran before the host had cancelled anything.
  int cancelledWhenInert = -1;
};

TEST(ResBaseRegistrations, UnregMakesEveryCallbackInertFirstAndCancelsOnlyRealIds) {
  ModelHostFake host;
  ResBase object(&host);
  auto took = std::make_shared<InertRecorder>(host), refused = std::make_shared<InertRecorder>(host);
  object.setRegEvntID({OPSTATE_EVENT, true, 7, took});
  // A refused registration has no id to cancel, yet its kind and callback are kept, so unreg must
  // still make it inert.
  object.setRegEvntID({CONFIGCHG_EVENT, false, 0, refused});
  EXPECT_EQ(object.regEvntKinds(), (std::vector<RegEvent_t>{OPSTATE_EVENT, CONFIGCHG_EVENT}));
  object.unreg();
  EXPECT_EQ(took->cancelledWhenInert, 0) << "inert before any cancellation";
  EXPECT_EQ(refused->cancelledWhenInert, 0);
  EXPECT_EQ(host.unregistered, (std::vector<uint32_t>{7})) << "a refused registration has nothing to cancel";
  EXPECT_TRUE(object.regEvntId.empty());
  object.unreg();
  EXPECT_EQ(host.unregistered.size(), 1u) << "a second unreg finds nothing";
}

}  // namespace

TEST(ResBaseAttributes, ChangeMasksGatherUntilTheEngineSideTakesThem) {
  ResBase object(nullptr);
  object.setModified(128);
  object.setModified(1024);
  object.setModified(128);
  // Changes combine as bits, so the repeated 128 adds nothing: the result is 1152, and taking it
  // resets the mask to 0.
  EXPECT_EQ(object.takeModified(), 128 | 1024) << "a second change before the queue runs loses nothing";
  EXPECT_EQ(object.takeModified(), 0);
  EXPECT_EQ(object.getModified(), 0);
}
