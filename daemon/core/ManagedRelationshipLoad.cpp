// The reading of the stored relationships into the model: at start-up every row, as a
// rescan the rows whose source was not known when they were read. A row whose source is
// found yields a relationship (marked in error when the row no longer verifies, with the
// targets that still resolve written back to the row where this node may write); a row
// whose source is known not to exist is deleted; any other waits for the rescan.
#include <exception>
#include <memory>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/RowValues.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMVerUpd.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::handleOf;
using row_values::arrayOf;
using row_values::u32Of;

namespace {

constexpr int32_t LOADED_COLUMNS = REL_NAME + 1;

void traceAndRelease(const char *what, const char *name, cu_error_t *error) {
  if (error == nullptr) return;
  traceInfo(1, "ManagedRelationshipRccp::createRsrc() %s %s: %s", what, name != nullptr ? name : "",
            cu_get_errmsg_1(error));
  cu_rel_error_1(error);
}

// Whether every target the row names that did not resolve is known to be gone: a handle
// the platform reported gone, or one of the daemon's own groups and equivalencies that the
// model, read before the relationships, does not hold. A target that only could not be
// reached now stays in the row.
bool unresolvedAreGone(TOLVA &tolva, const zv_array_t *named, const ResList &resolved) {
  for (uint32_t i = 0; named != nullptr && i < named->element_count; ++i) {
    const zv_resource_handle_t *handle = named->elements[i].handle;
    if (handle == nullptr) continue;
    bool found = false;
    for (ResBase *target : resolved) found = found || cu_rsrcs_are_same_1(target->getRsrcHndl(), handle) != 0;
    if (found || tolva.doesNotExist(*handle)) continue;
    const uint16_t classId = cu_get_resource_class_id_1(handle);
    const bool ownGroup = classId == tolva.getTOLVAclass(LISTRG) && tolva.findRsrcByRH(LISTRG, handle) == nullptr;
    const bool ownEquivalency =
        classId == tolva.getTOLVAclass(LISTEQU) && tolva.findRsrcByRH(LISTEQU, handle) == nullptr;
    if (!ownGroup && !ownEquivalency) return false;
  }
  return true;
}

}  // namespace

bool ManagedRelationshipRccp::loadRelationship(const RMAttrList &row, bool init, bool writable) {
  const zv_resource_handle_t *handle = handleOf(row, REL_HANDLE);
  if (handle == nullptr) return false;
  auto *rcp = dynamic_cast<ManagedRelationshipRcp *>(findRcpByHandle(handle));
  if (rcp == nullptr) {
    traceError("ManagedRelationshipRccp::createRsrc() a row without control point");
    return false;
  }
  if (!init && rcp->getValidSource()) return false;
  TOLVA &tolva = *getTOLVA();
  const zv_resource_handle_t *sourceHandle = handleOf(row, REL_SOURCE);
  const zv_array_t *targetHandles = arrayOf(row, REL_TARGET, ZV_RSRC_HANDLE_PTR_ARRAY);
  const uint32_t kind = u32Of(row, REL_RELATIONSHIP, NONE), condition = u32Of(row, REL_CONDITIONAL, NOCONDITION);
  const char *name = textOf(row, REL_NAME);
  // The control points of stored rows are made before their names are read.
  if (name != nullptr && *name != '\0') rcp->setName(name);
  VerifiedRelationship verified;
  cu_error_t *error = tolva.verifyRelObj(sourceHandle, targetHandles, kind, condition, name, verified.targets,
                                         verified.source, nullptr, false, true);
  const bool inError = error != nullptr;
  traceAndRelease("does not verify:", name, error);
  if (verified.source == nullptr) {
    verified.release();
    if (sourceHandle != nullptr && tolva.doesNotExist(*sourceHandle)) return true;
    rcp->setValidSource(false);
    return false;
  }
  // A rescan changes a tree the engine may know already: it is reported once changed, as
  // the registration retry that asks for the rescan reports its group's trees.
  ResList trees;
  if (!init && gpKARVQ != nullptr) verified.source->getTrees(trees, nullptr);
  ManagedRelationship *relationship = nullptr;
  error = tolva.createRelObj(handle, sourceHandle, targetHandles, kind, condition, name, rcp,
                             verified.targets.empty() ? nullptr : &verified.targets, verified.source, relationship,
                             inError);
  if (!trees.empty()) gpKARVQ->informKARV(trees, true);
  if (error != nullptr) {
    traceAndRelease("not built:", name, error);
    verified.release();
    return false;
  }
  const size_t named = targetHandles != nullptr ? targetHandles->element_count : 0;
  if (verified.targets.size() != named && unresolvedAreGone(tolva, targetHandles, verified.targets))
    traceAndRelease("targets not rewritten:", name,
                    relationship->setAttrTgts(&verified.targets, writable && tolva.updAllowed(true), true));
  // The relationship holds its targets now.
  verified.targets.clear();
  rcp->setValidSource(true);
  return false;
}

void ManagedRelationshipRccp::loadRows(bool init, bool writable) {
  std::vector<zv_resource_handle_t> gone;
  eachStoredRow(LOADED_COLUMNS, [&](const RMAttrList &row) {
    if (loadRelationship(row, init, writable)) gone.push_back(*handleOf(row, REL_HANDLE));
  });
  for (const zv_resource_handle_t &handle : gone) {
    if (!writable) {
      traceInfo(1, "ManagedRelationshipRccp::createRsrc() a row of a gone source kept: no update");
      continue;
    }
    try {
      gpRMVerUpd->delResource(REG_MANAGED_RELATIONSHIP, &handle, nullptr);
    } catch (const std::exception &failure) {
      traceError("ManagedRelationshipRccp::createRsrc() a row of a gone source not deleted: %s", failure.what());
    }
  }
}

void ManagedRelationshipRccp::createRsrc(bool init) {
  traceInfo(1, "ManagedRelationshipRccp::createRsrc() init %d", init);
  // At start-up the rows are read inside the verification's update; a rescan writes in an
  // update of its own, or in the one its caller holds.
  if (init || gpUpdCtl == nullptr || gpUpdCtl->heldByThisThread()) return loadRows(init, gpUpdCtl != nullptr);
  auto update = std::make_unique<UpdObj>(WQT_UPD);
  const bool owned = gpUpdCtl->bgnUpdate(update.get()) == UPD_OWNED_RC;
  loadRows(false, owned);
  if (!owned) return;
  // A sent observation update belongs to the controller from now on.
  if (gpUpdCtl->endUpdate(update.get()) == UPD_SENT_RC) update.release();
}
