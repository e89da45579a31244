#pragma once
// A registry of dependents by target name, which lets references by name survive the
// deletion and redefinition of their targets: a target that goes away tells every
// dependent to let go (breakAll); a dependent whose target is missing waits under the
// target's name in the structure's registry of broken dependencies; a target that comes
// into existence hands itself to every dependent waiting for its name (restore).
//
// The protocol that ends the walks: breakDependency takes the dependent out of the
// target's registry (and usually puts it into the broken registry under the target's
// name), restoreDependency takes it out of the broken registry. Each walk asks for the
// first remaining dependent until its record is gone; a walk that stops progressing stops
// the engine.
//
// An empty registry is one word. Records are ordered by the address of their name's
// handle; a record without dependents never exists.
#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelDependentOn.h"
#include "engine/foundation/ZelDeps.h"
#include "engine/foundation/ZelObjectCollByIdKeyOps.h"
#include "engine/foundation/ZelPoolKeySet.h"

template <class Part, class Target, class Dependent>
class ZelDependencies {
 public:
  class Deps : public ZelDeps<Part, Target, Dependent>, public ZelGlobClassPool<Part, Deps, 256>::Element {
   public:
    using ZelDeps<Part, Target, Dependent>::ZelDeps;
  };
  class CollOfDeps : public ZelGlobClassPool<Part, CollOfDeps, 32>::Element,
                     public ZelGlobPoolPtrKeySet<ZelObjectCollByIdKeyOps<Deps>, Part, 64, 16, 32, 8> {};
  // The dependents of one record, in address order.
  class Cursor : public ZelDeps<Part, Target, Dependent>::CollOfDependents::Cursor {
   public:
    explicit Cursor(Deps *deps) : ZelDeps<Part, Target, Dependent>::CollOfDependents::Cursor(deps->getCollOfDependents()) {}
  };
  using IterateFunc = int (*)(ZelImmStr::Handle *name, void *param);

  ZelDependencies() = default;
  ZelDependencies(const ZelDependencies &) = delete;
  ZelDependencies &operator=(const ZelDependencies &) = delete;
  // Deletes the records without telling the dependents.
  ~ZelDependencies() { cleanupDeps(); }

  // Registers the dependent under the name; nothing changes when it is there already.
  void add(ZelImmStr::Handle *name, Dependent *dependent) {
    if (iv_pCollOfDeps == nullptr) iv_pCollOfDeps = new CollOfDeps;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    Deps *deps;
    if (iv_pCollOfDeps->locateElementWithKey(name, cursor)) {
      deps = cursor.element();
    } else {
      deps = new Deps(name);
      iv_pCollOfDeps->addAt(deps, cursor);
    }
    deps->add(dependent);
  }

  // Unregisters the dependent from the name; 1 when it was registered there.
  int remove(ZelImmStr::Handle *name, Dependent *dependent) {
    if (iv_pCollOfDeps == nullptr) return 0;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    if (!iv_pCollOfDeps->locateElementWithKey(name, cursor)) return 0;
    Deps *deps = cursor.element();
    if (deps->remove(dependent) == 0) return 0;
    if (deps->isEmpty() != 0) {
      iv_pCollOfDeps->removeAt(cursor);
      delete deps;
      dropEmptyColl();
    }
    return 1;
  }

  // Unregisters the dependent from every name.
  void remove(Dependent *dependent) {
    if (iv_pCollOfDeps == nullptr) return;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    cursor.setToFirst();
    while (cursor.isValid()) {
      Deps *deps = cursor.element();
      const bool emptied = deps->remove(dependent) != 0 && deps->isEmpty() != 0;
      cursor.setToNext();
      if (!emptied) continue;
      // The tree changes under the cursor: note where the walk goes on and find it again.
      const bool more = cursor.isValid();
      ZelImmStr::Handle *next = more ? cursor.element()->getId().getHandle() : nullptr;
      iv_pCollOfDeps->remove(deps);
      delete deps;
      if (more) iv_pCollOfDeps->locateElementWithKey(next, cursor);
    }
    dropEmptyColl();
  }

  Deps *locate(ZelImmStr::Handle *name) const {
    if (iv_pCollOfDeps == nullptr) return nullptr;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    return iv_pCollOfDeps->locateElementWithKey(name, cursor) ? cursor.element() : nullptr;
  }
  int isEmpty() const { return iv_pCollOfDeps == nullptr ? 1 : 0; }

  // The target is going away: every dependent of every name is told.
  void breakAll(Target *target) {
    while (iv_pCollOfDeps != nullptr) firstRecord()->breakAll(target);
  }

  // A target of the name has come into existence: every dependent waiting under it is told.
  void restore(Target *target, ZelImmStr::Handle *name) {
    if (Deps *deps = locate(name)) deps->restoreDependency(target);
  }

  // Calls the function with the name of every record that holds the dependent, in key
  // order; 0 from it ends the walk with 0, else 1.
  int iterateDependencies(IterateFunc func, Dependent *dependent, void *param) const {
    if (iv_pCollOfDeps == nullptr) return 1;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      Deps *deps = cursor.element();
      if (deps->contains(dependent) != 0 && func(deps->getId().getHandle(), param) == 0) return 0;
    }
    return 1;
  }

 private:
  // The record a walk of the whole registry goes on with. It cannot be empty: an empty
  // record means the last walk ended without its record going away, and would repeat.
  Deps *firstRecord() const {
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    cursor.setToFirst();
    Deps *deps = cursor.element();
    ZEL_ASSERT(deps->isEmpty() == 0);
    return deps;
  }

  void dropEmptyColl() {
    if (iv_pCollOfDeps != nullptr && iv_pCollOfDeps->isEmpty()) {
      delete iv_pCollOfDeps;
      iv_pCollOfDeps = nullptr;
    }
  }

  void cleanupDeps() {
    if (iv_pCollOfDeps == nullptr) return;
    typename CollOfDeps::Cursor cursor(*iv_pCollOfDeps);
    while (cursor.setToFirst()) {
      Deps *deps = cursor.element();
      iv_pCollOfDeps->removeAt(cursor);
      delete deps;
    }
    delete iv_pCollOfDeps;
    iv_pCollOfDeps = nullptr;
  }

  CollOfDeps *iv_pCollOfDeps = nullptr;
};
