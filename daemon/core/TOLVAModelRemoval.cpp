#include "daemon/core/TOLVA.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"

void TOLVA::removeAllObjects(ResBase *kept) {
  while (ResBase *relationship = findFirst(LISTMGDREL, [](ResBase *) { return true; })) relationship->objUnDef(false);
  const auto top = [](ResBase *object) {
    auto *g = static_cast<RG *>(object);
    return g->getRoot() == nullptr || g->getRoot()->getBase() == g;
  };
  while (ResBase *g = findFirst(LISTRG, top)) g->objUnDef(false);
  while (ResBase *e = findFirst(LISTEQU, [kept](ResBase *o) { return o != kept; })) e->objUnDef(false);
  // A resource that its undefine leaves on the list (still referenced) is taken off it here.
  for (int guard = 0; guard < 100000; ++guard) {
    ResBase *r = findFirst(LISTMGDRSRC, [](ResBase *o) { return !o->isDeleted(); });
    if (r == nullptr) break;
    static_cast<Resource *>(r)->ResUnDef(false, DEL_NONE);
    if (findFirst(LISTMGDRSRC, [r](ResBase *o) { return o == r; }) != nullptr) {
      removeThis(LISTMGDRSRC, r);
      r->deleteSelf();
    }
  }
  // The retired list is the process's: only this model's entries are taken.
  for (ResBase *entry : retiredResources().entries()) {
    if (entry->modelHost() != &modelHost() || !retiredResources().takeBack(entry)) continue;
    entry->setDeleteMe(true);
    entry->decRef(false);
  }
}
