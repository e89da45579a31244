#pragma once
// Undefines every object a central object's model holds, as the command order would
// (relationships, top-level groups with their trees, equivalencies but the default node
// equivalency, the resources left), and destroys what this model retired, so that tests
// and benchmarks end without leaks.
#include <set>

#include "daemon/core/TOLVA.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"

inline void undefineModel(TOLVA &central, ResBase *defaultNodes) {
  while (ResBase *relationship = central.findFirst(LISTMGDREL, [](ResBase *) { return true; }))
    relationship->objUnDef(false);
  const auto top = [](ResBase *object) {
    auto *g = static_cast<RG *>(object);
    return g->getRoot() == nullptr || g->getRoot()->getBase() == g;
  };
  while (ResBase *g = central.findFirst(LISTRG, top)) g->objUnDef(false);
  while (ResBase *e = central.findFirst(LISTEQU, [defaultNodes](ResBase *o) { return o != defaultNodes; }))
    e->objUnDef(false);
  for (int guard = 0; guard < 100000; ++guard) {
    ResBase *r = central.findFirst(LISTMGDRSRC, [](ResBase *o) { return !o->isDeleted(); });
    if (r == nullptr) break;
    static_cast<Resource *>(r)->ResUnDef(false, DEL_NONE);
    if (central.findFirst(LISTMGDRSRC, [r](ResBase *o) { return o == r; }) != nullptr) {
      central.removeThis(LISTMGDRSRC, r);
      r->deleteSelf();
    }
  }
  // The retired list is the process's: only this model's entries are taken.
  for (ResBase *entry : retiredResources().entries()) {
    if (entry->modelHost() != &central.modelHost() || !retiredResources().takeBack(entry)) continue;
    entry->setDeleteMe(true);
    entry->decRef(false);
  }
}

// Destroys the class descriptions a cluster reading made (a class mapped by several ids
// once); they live as long as the daemon does.
inline void deleteClassInfos(TOLVA &central) {
  std::set<ClassInfo *> classes;
  for (uint32_t id = 0; id <= 0xffff; ++id)
    if (ClassInfo *info = central.getClsInfo(static_cast<uint16_t>(id))) classes.insert(info);
  for (ClassInfo *info : classes) delete info;
}
