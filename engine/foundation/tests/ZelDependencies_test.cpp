/*
 * Moves dependents between a target's own registry and a shared registry of broken names, and
 * checks under which key each one can be found afterwards. breakAll and restore call back each
 * Dependent, which takes itself out of the registry being walked and adds itself to the other one,
 * so both walks rely on the callbacks for their progress. Registries are given the addresses of
 * dependents, which therefore have to stay in place while they are registered. The remaining tests
 * cover registration, removal under every name, the null name and walks that stop early.
 */
#include "engine/foundation/ZelDependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "engine/foundation/ZelPart.h"

namespace {

struct Target;
struct Dependent;
using Registry = ZelDependencies<ZelPart::Structure, Target, Dependent>;

struct Target {
  ZelImmStr id;
  Registry dependents;
};

// Follows the protocol: a break moves it from the target's registry (under its own key)
// to the broken registry (under the target's name), a restore moves it back.
struct Dependent final : ZelDependentOn<Target> {
  Dependent(ZelImmStr::Handle *ownKey, Registry &brokenRegistry) : key(ownKey), broken(&brokenRegistry) {}
  void breakDependency(Target *target) override {
    ++breaks;
    // This removal is what moves breakAll forward. It finds the record only if key still equals
    // the name that was used when this dependent was added to the target.
    target->dependents.remove(key.getHandle(), this);
    broken->add(target->id.getHandle(), this);
  }
  void restoreDependency(Target *target) override {
    ++restores;
    target->dependents.add(key.getHandle(), this);
    // Mirrors the add in breakDependency: the target's name is the key here, so a redefined target
    // has to carry the same name handle as the deleted one.
    broken->remove(target->id.getHandle(), this);
  }
  ZelImmStr key;
  Registry *broken;
  int breaks = 0;
  int restores = 0;
};

class ZelDependenciesTest : public ::testing::Test {
 protected:
  // The string stays in names for the whole test, so the returned handle keeps one use even when
  // no registry holds it.
  ZelImmStr::Handle *name(const char *text) { return names.emplace_back(text, structure).getHandle(); }
  Dependent make(const char *key) { return Dependent(name(key), broken); }

  // Declared before names and broken, so it is destroyed after both of them; the strings in names
  // are built in it.
  ZelPart::Structure structure;
  std::vector<ZelImmStr> names = [] {
    std::vector<ZelImmStr> v;
    v.reserve(16);
    return v;
  }();
  Registry broken;
};

TEST_F(ZelDependenciesTest, RegisteringTwiceUnderOneNameIsOneRegistration) {
  Registry registry;
  Dependent d = make("d");
  ZelImmStr::Handle *n = name("n");
  EXPECT_EQ(registry.isEmpty(), 1);
  registry.add(n, &d);
  registry.add(n, &d);
  ASSERT_NE(registry.locate(n), nullptr);
  // One remove undoes both adds, because the second add found &d already registered. The next
  // remove therefore returns 0.
  EXPECT_EQ(registry.remove(n, &d), 1);
  EXPECT_EQ(registry.isEmpty(), 1);
  EXPECT_EQ(registry.remove(n, &d), 0);
  // The remaining use is the one held by names.
  EXPECT_EQ(ZelImmStr::getUsage(n), 1u) << "the record gave its use of the name back";
}

TEST_F(ZelDependenciesTest, RemoveEverywhere) {
  Registry registry;
  Dependent d = make("d");
  Dependent other = make("other");
  std::array<ZelImmStr::Handle *, 3> three = {name("n1"), name("n2"), name("n3")};
  // In address order, the two records of d lie on either side of the record of other, so the
  // removal has to pass over a record it must keep.
  std::sort(three.begin(), three.end(), std::less<ZelImmStr::Handle *>());
  registry.add(three[0], &d);
  registry.add(three[1], &other);
  registry.add(three[2], &d);
  registry.remove(&d);
  EXPECT_EQ(registry.locate(three[0]), nullptr);
  EXPECT_NE(registry.locate(three[1]), nullptr) << "only the middle record is left";
  EXPECT_EQ(registry.locate(three[2]), nullptr);
  registry.remove(&other);
  EXPECT_EQ(registry.isEmpty(), 1);

  // This time nothing separates or outlives the two records, so the same call has to drop the last
  // record while it is still looking for d.
  registry.add(three[0], &d);
  registry.add(three[2], &d);
  registry.remove(&d);
  EXPECT_EQ(registry.isEmpty(), 1) << "both records and the collection are gone";
}

TEST_F(ZelDependenciesTest, BreakAndRestoreAcrossDeleteAndRedefine) {
  Target target{ZelImmStr("res/a", structure), {}};
  std::vector<Dependent> dependents = {make("g1"), make("g2"), make("g3")};
  // Addresses are taken only once the vector is complete, since growing it would move the
  // dependents.
  for (Dependent &d : dependents) target.dependents.add(d.key.getHandle(), &d);

  target.dependents.breakAll(&target);  // the target is deleted
  EXPECT_EQ(target.dependents.isEmpty(), 1);
  for (const Dependent &d : dependents) EXPECT_EQ(d.breaks, 1);
  // Three records under g1, g2 and g3 have become one record under res/a that holds all three
  // dependents.
  Registry::Deps *waiting = broken.locate(target.id.getHandle());
  ASSERT_NE(waiting, nullptr);
  int count = 0;
  Registry::Cursor cursor(waiting);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) ++count;
  EXPECT_EQ(count, 3);

  Target redefined{ZelImmStr("res/a", structure), {}};
  // Equal text in the same structure gives the same handle, so the record filed under target.id is
  // found through redefined.id.
  broken.restore(&redefined, redefined.id.getHandle());
  for (const Dependent &d : dependents) EXPECT_EQ(d.restores, 1);
  EXPECT_EQ(broken.locate(redefined.id.getHandle()), nullptr);
  EXPECT_EQ(broken.isEmpty(), 1);
  for (Dependent &d : dependents) EXPECT_NE(redefined.dependents.locate(d.key.getHandle()), nullptr);
  broken.restore(&redefined, name("nobody"));  // nobody waits: nothing happens
  redefined.dependents.breakAll(&redefined);
  // The second breakAll put all three back into broken, which belongs to the fixture and outlives
  // these local dependents, so they are taken out by address.
  broken.remove(&dependents[0]);
  broken.remove(&dependents[1]);
  broken.remove(&dependents[2]);
}

TEST_F(ZelDependenciesTest, NullHandleIsAName) {
  Target target{ZelImmStr(), {}};
  Dependent d = make("d");
  target.dependents.add(nullptr, &d);
  EXPECT_NE(target.dependents.locate(nullptr), nullptr);
  // breakDependency removes under key, so key has to become null like the name used in the add
  // above; with "d" it would miss the null record.
  d.key.setToNull();
  target.dependents.breakAll(&target);
  EXPECT_EQ(d.breaks, 1);
  EXPECT_EQ(target.dependents.isEmpty(), 1);
  // The target's id is null as well, so the broken dependent waits under the null name.
  EXPECT_NE(broken.locate(nullptr), nullptr);
  EXPECT_EQ(broken.remove(nullptr, &d), 1);
}

TEST_F(ZelDependenciesTest, IterateDependencies) {
  Registry registry;
  Dependent d = make("d");
  // Returns 1 on the first call and 0 on the second, so with three names registered the walk ends
  // at calls == 2.
  auto count = [](ZelImmStr::Handle *, void *param) { return ++*static_cast<int *>(param) < 2 ? 1 : 0; };
  int calls = 0;
  EXPECT_EQ(registry.iterateDependencies(count, &d, &calls), 1);
  EXPECT_EQ(calls, 0);
  registry.add(name("t1"), &d);
  registry.add(name("t2"), &d);
  registry.add(name("t3"), &d);
  EXPECT_EQ(registry.iterateDependencies(count, &d, &calls), 0) << "the function's 0 stops the walk";
  EXPECT_EQ(calls, 2);
}

TEST_F(ZelDependenciesTest, DestroyingARegistryTellsNoDependent) {
  Dependent d = make("d");
  {
    Registry registry;
    registry.add(name("t"), &d);
  }
  EXPECT_EQ(d.breaks, 0);
}

TEST_F(ZelDependenciesTest, AWalkThatDoesNotProgressStopsTheEngine) {
  Target target{ZelImmStr("t", structure), {}};
  Dependent d = make("d");
  target.dependents.add(d.key.getHandle(), &d);
  // Taking the dependent out of its record behind the registry's back leaves an empty
  // record that no walk can get rid of.
  target.dependents.locate(d.key.getHandle())->remove(&d);
  EXPECT_DEATH(target.dependents.breakAll(&target), "engine contract violated");
  // The death test ran breakAll in a child process, so the record here is still empty. Putting d
  // back lets the ordinary remove drop the record.
  target.dependents.locate(d.key.getHandle())->add(&d);
  target.dependents.remove(&d);
}

}  // namespace
