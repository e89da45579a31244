#pragma once
// The dependents registered under one name, in address order. The name holds one use of
// its interned entry; the null handle is a valid name.
#include "engine/foundation/ZelDynamicPtrColl.h"
#include "engine/foundation/ZelImmStr.h"

template <class Part, class Target, class Dependent>
class ZelDeps {
 public:
  using CollOfDependents = ZelDynamicPtrColl<Part, Dependent>;

  explicit ZelDeps(ZelImmStr::Handle *id) : iv_strId(id) {}
  ZelDeps(const ZelDeps &) = delete;
  ZelDeps &operator=(const ZelDeps &) = delete;

  const ZelImmStr &getId() const { return iv_strId; }
  void add(Dependent *dependent) { iv_collOfDependents.add(dependent); }
  int remove(Dependent *dependent) { return iv_collOfDependents.remove(dependent); }
  int contains(Dependent *dependent) const { return iv_collOfDependents.contains(dependent); }
  int isEmpty() const { return iv_collOfDependents.isEmpty(); }
  CollOfDependents &getCollOfDependents() { return iv_collOfDependents; }

  // Tell each dependent in turn; each call must take its dependent out of this record
  // (which is deleted, ending the walk, when the last one leaves).
  void breakAll(Target *target) {
    typename CollOfDependents::RemoveCursor cursor(iv_collOfDependents);
    while (cursor.setToFirst() != 0) cursor.element()->breakDependency(target);
  }
  void restoreDependency(Target *target) {
    typename CollOfDependents::RemoveCursor cursor(iv_collOfDependents);
    while (cursor.setToFirst() != 0) cursor.element()->restoreDependency(target);
  }

 private:
  ZelImmStr iv_strId;
  CollOfDependents iv_collOfDependents;
};
