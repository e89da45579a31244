// The model's registry writes over a real registry and the real update controller on a
// lone master: undefines in two passes with exactly their deletions and rewrites, the
// rewrites of Target, Membership, ExcludedList and ExcludedNodes read back from the
// committed registry, and the reset of subscribers' initial-event bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "daemon/model/tests/RegistryModel.h"

namespace {

// This fixture adds only a builder for a subscription array. Storing rows, running an undefine,
// collecting its changes and reading committed values back are inherited from RegistryModel.
class RegistryWrites : public RegistryModel {
 protected:
  // Builds one subscription as a structured value of three elements. The filter sits at index 2,
  // which is where filterOf reads it back from the committed row. The caller has to release the
  // returned array.
  static zv_array_t *subscriptions(uint64_t filter) {
    zv_array_t *array = cu_new_array_1(1);
    zv_structured_data_t *sd = cu_new_sd_1(3);
    sd->elements[0] = {ZV_CHAR_PTR, {.text = strdup("console")}};
    sd->elements[1] = {ZV_UINT32, {.u32 = 2}};
    sd->elements[2] = {ZV_UINT64, {.u64 = filter}};
    array->elements[0].sd = sd;
    return array;
  }
};

// G holds NG through the standing resource, so undefining G has to reach r3 two levels down.
// Relationships are then split by their source: those starting inside the tree lose their row,
// while the one starting in H only loses targets.
TEST_F(RegistryWrites, UndefiningAGroupDeletesItsRowsAndRewritesOutsideTargetsOnce) {
  Node *node = up(1);
  RG *g = group("G", node), *nested = group("NG", node), *other = group("H", node);
  Resource *standing = nest(nested, g);
  Resource *r1 = resource(g, dbClass, nullptr, false, nullptr, "r1");
  Resource *r2 = resource(g, appClass, nullptr, false, nullptr, "r2");  // depends on r1 by its class
  Resource *r3 = resource(nested, dbClass, nullptr, false, nullptr, "r3");
  Resource *x = resource(other, dbClass, nullptr, false, nullptr, "x");
  Resource *o = resource(other, appClass, nullptr, false, nullptr, "o");
  ManagedRelationship *inside = relationship(r2, {r1}, COLLOCATE, nullptr, false, "inside");
  ManagedRelationship *fromInside = relationship(r2, {x}, COLLOCATE, nullptr, false, "fromInside");
  ManagedRelationship *outside = relationship(o, {r1, r3, x}, COLLOCATE, nullptr, false, "outside");
  store({g, nested, other, standing, r1, r2, r3, x, o, inside, fromInside, outside});
  // The name makes the standing resource recognisable in the change list below, as "NG's
  // resource".
  standing->setName("NG's resource");
  // The key is copied by value, because the relationship object is gone after the undefine and its
  // row can then be looked up only by this copy.
  const zv_resource_handle_t insideKey = *inside->getRsrcHndl();

  std::vector<std::string> changes;
  // An entry gives the action, the class number, the object's name and, for a change, the
  // attribute number. Nine objects are listed and nine entries expected: eight deletions and one
  // change. H, x and o are not expected to change.
  ASSERT_EQ(undefine({g}, &changes, {g, nested, standing, r1, r2, r3, inside, fromInside, outside}), nullptr);
  EXPECT_EQ(changes, (std::vector<std::string>{"change 4 outside 3", "delete 2 G", "delete 2 NG", "delete 3 NG's resource",
                                               "delete 3 r1", "delete 3 r2", "delete 3 r3", "delete 4 fromInside",
                                               "delete 4 inside"}))
      << "one update; the outside relationship's Target once, the inside ones deleted, not rewritten";
  // Target held r1, r3 and x. r1 leaves with G and r3 with NG, yet both disappear in the same
  // single rewrite, which leaves x.
  EXPECT_EQ(handleNames(committed(outside, 3).get(), {r1, r3, x}), (std::vector<std::string>{"x"}));
  EXPECT_EQ(committedRow(REG_MANAGED_RELATIONSHIP, &insideKey, 0), nullptr) << "the row is gone";
  EXPECT_EQ(central.findRsrcByName(LISTRG, "G"), nullptr) << "unlinked after the update succeeded";
  EXPECT_EQ(central.findRsrcByName(LISTRG, "NG"), nullptr);
  // The member list in the model must agree with the committed Target, not just the row.
  EXPECT_EQ(names(outside->ResBase::getPtr(MBRS, false, false)), (std::vector<std::string>{"x"}));
}

TEST_F(RegistryWrites, AFailedOrRefusedUndefineChangesNothing) {
  Node *node = up(1);
  RG *g = group("G", node);
  Resource *r = resource(g, dbClass, nullptr, false, nullptr, "r");
  Equivalency *e = equivalency("E", {node});
  ManagedRelationship *rel = relationship(resource(group("H", node), appClass), {r}, COLLOCATE);
  store({g, r, e, rel});

  // The commit fails: the model is as it was.
  master.updater.failNextApplies(1);
  // A null error is returned even though the commit fails, so a caller cannot tell from it that
  // the group went. The group, the supporter count and the row have to be checked separately.
  EXPECT_EQ(undefine({g}), nullptr);
  EXPECT_EQ(central.findRsrcByName(LISTRG, "G"), g);
  EXPECT_EQ(rel->getSupporterCnt(), 1u);
  EXPECT_NE(committed(g, 0), nullptr) << "the row stays";

  // Updates are not allowed: a command gets 3174-013 from every kind, nothing is written.
  beMaster(false);
  // One object of each kind is tried: a group, a resource, an equivalency and a relationship.
  // Every refusal hands over an error that the test must release, and must leave the change list
  // empty.
  for (ResBase *object : std::initializer_list<ResBase *>{g, r, e, rel}) {
    std::vector<std::string> changes;
    cu_error_t *error = undefine({object}, &changes);
    ASSERT_NE(error, nullptr) << object->rsrcName;
    EXPECT_NE(std::string(cu_get_errmsg_1(error)).find("3174-013"), std::string::npos);
    cu_rel_error_1(error);
    EXPECT_TRUE(changes.empty());
  }
  // A WQT-driven undefine gets no error and writes nothing; with Repl false neither.
  for (bool repl : {true, false}) {
    // Here the test opens and ends the update itself and calls delfromReg inside it, instead of
    // going through undefine. Beginning a WQT_UPD succeeds although the node is not the master, so
    // an empty collection shows that the deletions were held back and not that the begin was
    // refused.
    UpdObj update(WQT_UPD);
    ASSERT_EQ(controller.bgnUpdate(&update), UPD_OWNED_RC);
    EXPECT_EQ(g->delfromReg(repl, true, DEL_NONE, nullptr, nullptr), nullptr);
    EXPECT_EQ(r->delfromReg(repl, true, DEL_NONE, nullptr, nullptr), nullptr);
    EXPECT_TRUE(collected({}).empty());
    controller.endUpdate(&update);
  }
  EXPECT_EQ(central.findRsrcByName(LISTRG, "G"), g);
}

// An equivalency can be used in two ways, as the location of a group and as a target of a
// relationship. Undefining it must clear both uses in the same update that deletes its row.
TEST_F(RegistryWrites, UndefiningAnEquivalencyResetsItsGroupsAndTheTargetsIntoIt) {
  Node *node = up(1);
  Equivalency *nodes = equivalency("E", {node});
  RG *g = group("G", nodes);
  resource(g, dbClass);
  Resource *y = resource(group("H", node), dbClass, nullptr, false, nullptr, "y");
  Resource *source = resource(group("S", node), appClass);
  ManagedRelationship *intoBoth = relationship(source, {nodes, y}, COLLOCATE, nullptr, false, "intoBoth");
  // This relationship does not point at E, so it must be missing from the first change list. It is
  // used afterwards for the case of a last target.
  ManagedRelationship *onlyY = relationship(source, {y}, COLLOCATE, nullptr, false, "onlyY");
  store({nodes, g, y, intoBoth, onlyY});
  ASSERT_TRUE(g->isValid());

  std::vector<std::string> changes;
  ASSERT_EQ(undefine({nodes}, &changes, {nodes, g, intoBoth}), nullptr);
  // Attribute 5 of the group is its allowed node and attribute 3 of the relationship its Target.
  // Three objects change, with one entry each.
  EXPECT_EQ(changes, (std::vector<std::string>{"change 2 G 5", "change 4 intoBoth 3", "delete 5 E"}));
  auto allowed = committed(g, 5);
  ASSERT_NE(allowed, nullptr);
  // The attribute is written with the invalid handle rather than left out, so a reader of the row
  // finds a value that names no resource.
  EXPECT_TRUE(cu_rsrcs_are_same_1(allowed->value.handle, cu_ptr_invld_rsrc_hndl_1)) << "the invalid handle";
  EXPECT_EQ(handleNames(committed(intoBoth, 3).get(), {y}), (std::vector<std::string>{"y"}));
  EXPECT_FALSE(g->isValid()) << "no allowed node after the update";
  EXPECT_EQ(g->getConfigValidityIds(), (std::vector<uint32_t>{155}));

  // The only target of a relationship goes: its Target is the platform's empty array.
  ASSERT_EQ(undefine({y}), nullptr);
  auto empty = committed(onlyY, 3);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(empty->value.array, nullptr);
  EXPECT_EQ(empty->value.array->element_count, 0u);

  // The call has to return without unlinking this object, which the comparison by name and pointer
  // then confirms.
  defaultNodes->objUnDef(false);
  EXPECT_EQ(central.findRsrcByName(LISTEQU, "defaultNodeList"), defaultNodes) << "the default node equivalency stays";

  // The group that lost its equivalency keeps no trace of the node, which can go safely.
  domain(node, CHG_DELETE);
  EXPECT_FALSE(inNodeList(node));
  EXPECT_TRUE(names(g->getAllowedNodes()).empty());
  EXPECT_EQ(g->getConfigValidityIds(), (std::vector<uint32_t>{155}));
}

// One node deletion has to reach three stored lists that name the node: the equivalency's
// Membership, the group's ExcludedList and the control class's ExcludedNodes. Node 2 is in each of
// them too, and must remain.
TEST_F(RegistryWrites, MembershipAndExcludedListRewritesAreCommitted) {
  Node *one = up(1), *two = up(2);
  Equivalency *listed = equivalency("E", {one, two});
  RG *excluding = group("X");
  zv_array_t *excluded = cu_new_array_1(2);
  zv_resource_handle_t handles[] = {*one->getRsrcHndl(), *two->getRsrcHndl()};
  // The elements point into the local handles array and own nothing.
  excluded->elements[0].handle = &handles[0];
  excluded->elements[1].handle = &handles[1];
  excluding->setExcludedList(excluded);
  // The stored handles are turned into the group's list of excluded nodes here. The two forms are
  // checked separately below, since both have to follow the deletion.
  excluding->updExcludedNodes();
  central.setExcludedNodes(excluded);
  // Only the array block is released. Its handle pointers lead to stack memory, so a release that
  // also freed the elements would be wrong here.
  std::free(excluded);
  central.markNodeExcluded();
  store({listed, excluding});

  domain(one, CHG_DELETE);  // observed: one update of its own, committed at once
  EXPECT_EQ(handleNames(committed(listed, 4).get(), {two}), (std::vector<std::string>{"node2"}));
  EXPECT_EQ(handleNames(committed(excluding, 7).get(), {two}), (std::vector<std::string>{"node2"}));
  EXPECT_EQ(names(excluding->getExcludedNodes()), (std::vector<std::string>{"node2"}));
  ASSERT_NE(excluding->getExcludedList(), nullptr);
  EXPECT_EQ(excluding->getExcludedList()->element_count, 1u) << "the stored handles follow the registry";
  EXPECT_EQ(central.getExcludedList().size(), 1u);
  EXPECT_EQ(handleNames(committedClass(REG_TOLVA_CONTROL, 4).get(), {two}), (std::vector<std::string>{"node2"}))
      << "the control class's ExcludedNodes";
}

// The reset runs in an update of its own, so the bit in the model and the bit in the registry may
// only change together, once that update has begun.
TEST_F(RegistryWrites, TheSubscriptionResetWritesOnlyWhereItsUpdateMayBegin) {
  zv_array_t *given = subscriptions(1);
  RG *g = group("G");
  g->setSubscription(given);
  // The array is released right after the call, while the filter is still read from the group
  // later, so the group must not depend on this memory.
  cu_free_array_1(ZV_SD_PTR_ARRAY, given);
  store({g});
  // Yields the committed filter, or -1 when there is no value, no array or not exactly one
  // element. Since -1 differs from 0, a filter that was reset can be told from one that was never
  // written.
  const auto filterOf = [&] {
    auto value = committed(g, 8);
    return value != nullptr && value->value.array != nullptr && value->value.array->element_count == 1
               ? static_cast<int64_t>(value->value.array->elements[0].sd->elements[2].value.u64)
               : -1;
  };
  EXPECT_EQ(filterOf(), -1) << "no subscription stored yet";

  // Refused begin: nothing written, the model keeps its bit.
  central.role().setMaster(false);
  master.isMasterAnswer = false;
  // The begin is refused, so the filter stays 1 in the model and nothing reaches the registry.
  g->resetSubscriberInitBit();
  EXPECT_EQ(g->getSubscriptions().front().EventFilter, 1u);
  EXPECT_EQ(filterOf(), -1);
  master.isMasterAnswer = true;

  // Queued behind a command, then at once.
  UpdObj command(COMMAND_UPD);
  // The command owns the controller, so the reset requested next can only wait.
  ASSERT_EQ(controller.bgnUpdate(&command), UPD_OWNED_RC);
  g->resetSubscriberInitBit();
  EXPECT_EQ(g->getSubscriptions().front().EventFilter, 1u) << "performed when it begins, not at the call";
  controller.endUpdate(&command);
  controller.CMDComplete(&command);
  // Ending and completing the command frees the controller; the scheduled work must then be run
  // for the waiting reset to take place. The filter goes from 1 to 0 in the model and in the row.
  master.runScheduled();
  EXPECT_EQ(g->getSubscriptions().front().EventFilter, 0u);
  EXPECT_EQ(filterOf(), 0);
}

}  // namespace

namespace {

// A rename spreads in two ways. Direct members get the new group name in their rows, while nested
// groups only learn the new name of their top group.
TEST_F(RegistryWrites, ARenamedTopGroupRewritesItsMembersAndNamesItsTreeDownward) {
  Node *node = up(1);
  // The control point is a local of this test and would be destroyed before the fixture's objects,
  // which is why the test undefines everything itself at its end.
  RecordingRcp nestedRcp;
  RG *top = group("T", node), *nested = group("N", node, 0, &nestedRcp);
  Resource *standing = nest(nested, top);
  Resource *r = resource(top, dbClass, nullptr, false, nullptr, "r");
  Resource *inner = resource(nested, dbClass, nullptr, false, nullptr, "inner");
  store({top, nested, standing, r, inner});
  // Reads attribute 4, the group name kept in a managed resource's row. A missing value or a null
  // text is shown as "-".
  const auto memberOf = [&](Resource *member) {
    auto value = committedRow(REG_MANAGED_RESOURCE, member->getMgdResHndl(), 4);
    return value != nullptr && value->value.text != nullptr ? std::string(value->value.text) : std::string("-");
  };

  top->modifyName("T2");  // after the rename's own update, as the group class calls it
  EXPECT_EQ(memberOf(r), "T2");
  // The standing resource of N is itself a member of T, so it is rewritten like r.
  EXPECT_EQ(memberOf(standing), "T2");
  EXPECT_EQ(memberOf(inner), "-") << "a nested group's members keep their group";
  EXPECT_EQ(std::string(r->getRGName()), "T2");
  EXPECT_EQ(nested->getRGTopGroup(), "T2");
  EXPECT_EQ(nestedRcp.texts(RG_DYN_TOPGROUP).back(), "T2") << "published by the nested group";

  // Refused: the model takes the name, the registry keeps the old one, nothing is thrown.
  central.role().setMaster(false);
  master.isMasterAnswer = false;
  // The model moves on to T3 while the row stays at T2, so after a refused update the two differ.
  top->modifyName("T3");
  EXPECT_EQ(std::string(r->getRGName()), "T3");
  EXPECT_EQ(memberOf(r), "T2");
  undefineAll();  // while the control point lives
}

}  // namespace

namespace {

// The deletion of a node is an observed fact, so the model must follow it even when the registry
// cannot. This is unlike an undefine, where a failed commit leaves the model as it was.
TEST_F(RegistryWrites, AnObservedChangeWhoseWriteFailsStillChangesTheModel) {
  Node *one = up(1), *two = up(2);
  Equivalency *rowless = equivalency("E", {one, two});  // no row: the rewrite cannot apply
  domain(one, CHG_DELETE);
  EXPECT_EQ(names(rowless->ResBase::getPtr(MBRS, false, false)), (std::vector<std::string>{"node2"}));
  EXPECT_FALSE(inNodeList(one));
  // Beginning another command is the probe: a failed update that still owned the controller would
  // keep this one from being granted at once.
  UpdObj next(COMMAND_UPD);
  EXPECT_EQ(controller.bgnUpdate(&next), UPD_OWNED_RC) << "the failed update left the controller free";
  controller.endUpdate(&next);
  controller.CMDComplete(&next);
}

}  // namespace
