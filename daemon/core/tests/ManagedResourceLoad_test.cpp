// The start-up load of stored managed resources: each row loaded (in error when a stored
// value fails the define's checks or its resource joined an equivalency), deleted (its group gone, its member in another group, or
// its real resource reported unknown), or kept on hold and loaded again by a retry on the
// virtual clock, which deletes a row in an update of its own.
#include <memory>
#include <string>

#include "daemon/core/RelationshipRescan.h"
#include "daemon/core/testing/ManagedResourceWorld.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/wqt/WqtErrors.h"

using namespace managed_test;

namespace {

// Stores rows before the load runs, then checks what became of each: its row, its control point's
// hold state, and its member or placeholder in the model. The retry tests begin from heldRow,
// where a refused registration has left one row on hold, and then change one condition before
// letting virtual time pass. passUntil advances that time until its condition holds or the given
// seconds run out, so a false result means the state lasted throughout.
class ManagedResourceLoad : public ManagedResourceWorld {
 protected:
  // Also false when there is no control point at all, so a deleted row reads as not on hold. Tests
  // waiting for a hold to end therefore check the member as well.
  bool onHold(const zv_resource_handle_t &handle) { return rcpOf(handle) != nullptr && rcpOf(handle)->isOnHold(); }
  zv_resource_handle_t late{};
  // Searches the model's LISTINVALID list by the real resource's handle. While a row is on hold
  // its resource is found there, and once the row is loaded it no longer is.
  bool placeholderFor(const zv_resource_handle_t &real) { return tolva->findRsrcByRH(LISTINVALID, &real) != nullptr; }
  // The row of a member "late" of rg1 whose registration was refused at the load; the
  // registrations are accepted again.
  zv_resource_handle_t heldRow() {
    group("rg1");
    late = realApp("late");
    const zv_resource_handle_t handle = store(late, "rg1");
    // The refusal has to be in place before the load and lifted after it: the load then leaves the
    // row on hold, and the next retry can succeed.
    server.refuseRegistrationsOf("ConfigChanged", MC_ERR_UNKNOWN_RESOURCE);
    loadAll();
    server.refuseRegistrationsOf("ConfigChanged", 0);
    return handle;
  }
  // A legal change, so a refusal can only come from the state of the row. It also replaces a bad
  // stored Mandatory.
  static RMAttrList optional() {
    RMAttrList values;
    addU32(values, MR_MANDATORY, 0);
    return values;
  }
};

}  // namespace

TEST_F(ManagedResourceLoad, EveryRowIsLoadedDeletedOrKeptForARetry) {
  RG *rg1 = group("rg1");
  group("rg2");
  ASSERT_NE(rg1, nullptr);
  zv_resource_handle_t unknownApp{}, unreadClass{};
  // Two kinds of unknown with different outcomes. Instance 4242 belongs to a class that is known,
  // so the handle can be ruled out and its row deleted. Class 0x77 has not been read, so nothing
  // can be decided and its row waits for a retry.
  cu_make_rsrc_hndl_1(cluster_unit::APP_ID, 0, 0, 4242, &unknownApp);
  cu_make_rsrc_hndl_1(0x77, 0, 0, 1, &unreadClass);
  const zv_resource_handle_t app = realApp("a"), inError = realApp("e"), twice = realApp("twice");
  // One row for each outcome. The 5 is a stored value that the define would refuse. The resource
  // twice has rows in both rg1 and rg2, and only the first can keep it.
  const zv_resource_handle_t loaded = store(app, "rg1"), badValue = store(inError, "rg1", 5),
                             gone = store(unknownApp, "rg1"), noGroup = store(realApp("n"), "missing"),
                             first = store(twice, "rg1"), second = store(twice, "rg2"),
                             retried = store(unreadClass, "rg1");
  // A resource made a member of an equivalency meanwhile.
  const zv_resource_handle_t shared = realApp("shared");
  // The equivalency is built directly in the model before the load, so the resource shared is
  // already its member when the row is read.
  auto *equivalent = new Resource(tolva->modelHost(), nullptr, nullptr, &shared, 1,
                                  tolva->getClsInfo(cluster_unit::APP_ID), RESOURCE, nullptr, false, ANYPOLICY,
                                  nullptr, nullptr);
  ResList equivalencyMembers;
  equivalencyMembers.push_back(equivalent);
  zv_resource_handle_t equivalencyHandle{};
  cu_make_rsrc_hndl_1(cluster_unit::EQU_ID, 0, 0, 77, &equivalencyHandle);
  Equivalency *equivalency = nullptr;
  // A null return means no error.
  ASSERT_EQ(tolva->createEquObj(&equivalencyHandle, "apps", "VEK.App", nullptr, ANY, 1, nullptr, nullptr,
                                &equivalencyMembers, equivalency, false),
            nullptr);
  const zv_resource_handle_t inEquivalency = store(shared, "rg1");
  loadAll();

  ASSERT_NE(rcpOf(loaded), nullptr);
  EXPECT_EQ(rcpOf(loaded)->getpRsrc(), memberOf(app));
  ASSERT_NE(memberOf(app), nullptr);
  EXPECT_EQ(memberOf(app)->getRG(), rg1);
  EXPECT_FALSE(memberOf(app)->getInError());
  // A stored value the define refuses loads the row in error, so that a change mends it.
  ASSERT_NE(memberOf(inError), nullptr);
  EXPECT_TRUE(memberOf(inError)->getInError());
  EXPECT_FALSE(onHold(badValue));
  // A row in error is not on hold, so it still takes changes. Setting Mandatory to 0 replaces the
  // stored 5 and clears the error.
  EXPECT_EQ(changeText(rcpOf(badValue), optional()), "");
  EXPECT_FALSE(memberOf(inError)->getInError()) << "the change mended it";

  // A member of an equivalency (3174-114) is loaded in error, not deleted.
  EXPECT_TRUE(hasRow(inEquivalency));
  ASSERT_NE(rcpOf(inEquivalency)->getpRsrc(), nullptr);
  EXPECT_TRUE(rcpOf(inEquivalency)->getpRsrc()->getInError());

  EXPECT_FALSE(hasRow(gone)) << "its resource manager does not know the handle";
  EXPECT_FALSE(hasRow(noGroup)) << "its group is gone";
  EXPECT_TRUE(hasRow(first));
  EXPECT_FALSE(hasRow(second)) << "its resource is a member of another group already";

  EXPECT_TRUE(hasRow(retried)) << "a member class not read yet is checked again later";
  EXPECT_TRUE(onHold(retried));
  EXPECT_TRUE(placeholderFor(unreadClass));
  EXPECT_EQ(changeText(rcpOf(retried), optional()),
            "3174-120 Operation temporarily disallowed, as resource registration is in progress.");
}

TEST_F(ManagedResourceLoad, ARetryLoadsTheRowOnceTheRegistrationGoesThrough) {
  const zv_resource_handle_t handle = heldRow();
  EXPECT_TRUE(hasRow(handle)) << "a registration refused is no reason to delete";
  EXPECT_TRUE(onHold(handle));
  EXPECT_EQ(memberOf(late), nullptr);
  // Taken after the load, so that the later + 1 counts only what the retry itself caused.
  const unsigned rescans = relationshipRescans();
  EXPECT_TRUE(passUntil([&] { return !onHold(handle); }, 4 * ManagedResourceRccp::RETRY_SECONDS));
  ASSERT_NE(memberOf(late), nullptr);
  EXPECT_EQ(rcpOf(handle)->getpRsrc(), memberOf(late));
  EXPECT_FALSE(placeholderFor(late));
  EXPECT_EQ(relationshipRescans(), rescans + 1) << "the relationships are loaded again";
  EXPECT_EQ(changeText(rcpOf(handle), optional()), "") << "changes are accepted again";
}

TEST_F(ManagedResourceLoad, ARetryDeletesARowWhoseResourceIsGoneInAnUpdateOfItsOwn) {
  const zv_resource_handle_t handle = heldRow();
  ASSERT_TRUE(onHold(handle));
  // Removed only once the row is on hold, so it is the retry, not the load, that learns the
  // resource is unknown.
  server.remove(late);
  EXPECT_TRUE(passUntil([&] { return !hasRow(handle); }, 4 * ManagedResourceRccp::RETRY_SECONDS));
  EXPECT_EQ(memberOf(late), nullptr);
  EXPECT_FALSE(placeholderFor(late));
}

TEST_F(ManagedResourceLoad, ARetryWhileAnotherUpdateRunsIsArmedAgain) {
  const zv_resource_handle_t handle = heldRow();
  ASSERT_TRUE(onHold(handle));
  UpdObj busy(COMMAND_UPD);
  ASSERT_EQ(controller.bgnUpdate(&busy), UPD_OWNED_RC);
  // Three retry periods pass while the other update owns the controller, and the row must still be
  // on hold at the end. A retry that gave up for good would fail the second wait, after the
  // cancel.
  EXPECT_FALSE(passUntil([&] { return !onHold(handle); }, 3 * ManagedResourceRccp::RETRY_SECONDS))
      << "the worker does not wait for the update controller";
  controller.cancelUpd(&busy);
  EXPECT_TRUE(passUntil([&] { return !onHold(handle); }, 3 * ManagedResourceRccp::RETRY_SECONDS));
  EXPECT_NE(memberOf(late), nullptr);
}

TEST_F(ManagedResourceLoad, ACheckWithoutAnAnswerInTimeIsRetried) {
  group("rg1");
  const zv_resource_handle_t slow = realApp("slow");
  const zv_resource_handle_t handle = store(slow, "rg1");
  server.holdAnswers(true);
  // The load is run past the wait for handle validation, with the answers still held back. An
  // unanswered check counts as undecided, so the row stays, on hold and with a placeholder.
  timeOut([&] { loadAll(); }, static_cast<int>(daemonTimings().handleValidationWait.count()));
  EXPECT_TRUE(hasRow(handle));
  EXPECT_TRUE(onHold(handle));
  EXPECT_TRUE(placeholderFor(slow));
  // Holding is switched off before the held answers are released, so that the checks made by later
  // retries are answered as well.
  server.holdAnswers(false);
  server.releaseHeld();
  EXPECT_TRUE(passUntil([&] { return !onHold(handle); }, 4 * ManagedResourceRccp::RETRY_SECONDS));
  EXPECT_NE(memberOf(slow), nullptr);
}

TEST_F(ManagedResourceLoad, DataInRegistryTellsWhetherARowIsStored) {
  EXPECT_FALSE(managed->dataInRegistry());
  group("rg1");
  // Only the row is stored and no load follows, so the answer turns on stored data and not on
  // control points.
  store(realApp("a"), "rg1");
  EXPECT_TRUE(managed->dataInRegistry());
}
