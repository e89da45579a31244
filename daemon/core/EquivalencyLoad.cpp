// The start-up reading of the equivalencies: every stored row yields a model equivalency.
// A row that no longer verifies yields one in error with the members that still verify;
// the master writes those back as its Membership. A row whose reading fails is traced and
// loaded in error without members (or left out when not even that can be built), and the
// rows after it are read all the same.
#include <exception>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/EquivalencyRccp.h"
#include "daemon/model/Equivalency.h"
#include "daemon/support/OmbrelTrace.h"

using dorv_rmf2v::RMAttrList;
using row_values::textOf;
using row_values::u32Of;

namespace {

constexpr int32_t LOADED_COLUMNS = EQU_SUBSCRIPTION + 1;

void traceAndRelease(const char *what, const char *name, cu_error_t *error) {
  traceError("EquivalencyRccp::createRsrc() %s %s: %s", what, name != nullptr ? name : "", cu_get_errmsg_1(error));
  cu_rel_error_1(error);
}

}  // namespace

void EquivalencyRccp::loadEquivalency(const RMAttrList &row) {
  const zv_resource_handle_t *handle = row_values::handleOf(row, EQU_HANDLE);
  if (handle == nullptr) return;
  auto *rcp = dynamic_cast<EquivalencyRcp *>(findRcpByHandle(handle));
  const char *name = textOf(row, EQU_NAME);
  const char *memberClass = textOf(row, EQU_MEMBERCLASS);
  const char *selectString = textOf(row, EQU_SELECTSTRING);
  const zv_array_t *membership = membershipOf(row);
  const EquSelPolicy policy = policyOf(row);
  const uint32_t minimum = u32Of(row, EQU_MINIMUM, 1);
  TOLVA &tolva = *getTOLVA();
  ResList members;
  Equivalency *equivalency = nullptr;
  auto build = [&](ResList *listed, bool inError) {
    if (cu_error_t *error = tolva.createEquObj(handle, name, memberClass, selectString, policy, minimum,
                                               subscriptionOf(row), rcp, listed, equivalency, inError)) {
      traceAndRelease("not built", name, error);
      // One built before the failure stays, in error, with its control point.
      if (equivalency == nullptr) return false;
    }
    if (rcp != nullptr) {
      rcp->setName(name);
      rcp->setpEqu(equivalency);
    }
    return true;
  };
  try {
    cu_error_t *error = tolva.verifyEquObj(name, memberClass, membership, selectString, policy, minimum, members,
                                           nullptr, false, true);
    const bool inError = error != nullptr;
    if (inError) traceAndRelease("does not verify", name, error);
    const bool listed = membership != nullptr && membership->element_count > 0;
    if (!listed) TOLVA::releaseRsrcList(&members);
    if (!build(listed ? &members : nullptr, inError)) {
      TOLVA::releaseRsrcList(&members);
      return;
    }
    // The members that still verify are the stored ones from now on (where the registry
    // may be updated).
    if (listed && members.size() != membership->element_count)
      if (cu_error_t *rewrite = equivalency->setAttrMbrs(&members, tolva.updAllowed(true), true))
        traceAndRelease("Membership not rewritten for", name, rewrite);
    members.clear();
  } catch (const std::exception &failure) {
    traceError("EquivalencyRccp::createRsrc() %s: %s", name != nullptr ? name : "", failure.what());
    if (equivalency == nullptr) {
      TOLVA::releaseRsrcList(&members);
      build(nullptr, true);
    } else if (!equivalency->getInError()) {
      equivalency->setInError(true);
      equivalency->incInvalidCnt(1, false);
    }
    members.clear();
  }
}

void EquivalencyRccp::createRsrc() {
  eachStoredRow(LOADED_COLUMNS, [this](const RMAttrList &row) { loadEquivalency(row); });
}
