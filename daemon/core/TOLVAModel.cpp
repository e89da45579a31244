// The central object's view of the model's retired resources and the managed resources'
// refresh after a migration.
#include "daemon/core/TOLVA.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"

void TOLVA::delRes(ResBase *resource, bool locked) { retiredResources().delRes(resource, locked); }

void TOLVA::releaseRsrcList(std::list<ResBase *> *resources) { retiredResources().releaseRsrcList(resources); }

void TOLVA::refreshManagedResources() {
  // Walked under the list's mutex, which comes before every model object's lock.
  findFirst(LISTMGDRSRC, [](ResBase *object) {
    auto *resource = static_cast<Resource *>(object);
    resource->setOpQuorumState(RBOQ_NOT_SUPPORTED, false);
    resource->setMoveState(ZV_MOVESTATE_NOTSUPPORTED, false);
    return false;
  });
}
