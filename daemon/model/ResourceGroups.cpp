// A managed resource moving into another group, and recording its group's new name.
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "daemon/model/ModelHost.h"
#include "daemon/model/Resource.h"
#include "daemon/model/Root.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/UpdateControl.h"

namespace {

// The id of VEK.ManagedResource's MemberOf attribute.
constexpr int32_t MEMBER_OF_ATTR = 4;

}  // namespace

void Resource::switchRG(RG *group) {
  RG *old = its_pRG;
  if (group == nullptr || old == nullptr || old == group) return;
  traceInfo(1, "RES::switchRG switch RGs for Resource %s ; from %s, to %s", nameOf(this), nameOf(old), nameOf(group));
  old->chgResinList(CHG_DELETE, MBRS, this, false);
  markChanged(old->getRoot());
  if (RG *nested = its_RsrcToRG) {
    const bool sameTree = old->getRoot() == group->getRoot();
    nested->setRG(group);
    nested->setParent(group);
    if (sameTree)
      nested->moveCountsTo(group);
    else
      nested->switchTree(group->getRoot(), false);
  } else {
    setRoot(group->getRoot());
  }
  // The resource's own mark moves with its group.
  setRG(group);
  group->chgResinList(CHG_ADD, MBRS, this, false);
  markChanged(group->getRoot());
}

void Resource::chgRGName(const char *name) {
  char *copy = name != nullptr ? strdup(name) : nullptr;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    std::free(ResRGName);
    ResRGName = copy;
  }
  if (!isMgdRes(true)) return;  // the daemon's own resource has no row
  UpdateControl *control = host().updateControl();
  if (control == nullptr) return;
  // The rename of the group completed before: an update held here would wait for itself.
  assert(!control->heldByThisThread());
  UpdObj update(COMMAND_UPD);
  const upd_rc_t rc = control->bgnUpdate(&update);
  cu_error_t *error = nullptr;
  if (rc == UPD_INVALID_RC || rc == UPD_CANCEL_RC) {
    error = pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, "Resource::chgRGName", __LINE__,
                     __FILE__, nullptr);
  } else {
    rm_attribute_value_t value{};
    value.attribute_id = MEMBER_OF_ATTR;
    value.data_type = ZV_CHAR_PTR;
    value.value.text = const_cast<char *>(name);
    error = chgRow(REG_MANAGED_RESOURCE, &MgdResHndl, value, false, "Resource::chgRGName");
    if (error != nullptr) control->cancelUpd(&update);
    else if (control->endUpdate(&update) != UPD_INVALID_RC) control->CMDComplete(&update);
  }
  if (error == nullptr) return;
  traceError("Resource::chgRGName MemberOf of resource %s not rewritten for group %s: %s", nameOf(this),
             name != nullptr ? name : "", cu_get_errmsg_1(error));
  cu_rel_error_1(error);
}
