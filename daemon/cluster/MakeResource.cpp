#include "daemon/cluster/internal/MakeResource.h"

#include <cstring>

#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

OffRoadHook hookMakeResource("makeResource");

void makeResource(zv_resource_handle_t *rsrcHndl, ClassInfo *, char *, ResBase *pItsContainer, int rsrcType,
                  zv_array_t *, ResBase *&pRsrc, cu_error_t *&pError) {
  traceInfo(2, "makeResource() [1292]");
  pRsrc = nullptr;
  const bool nodeSelection = pItsContainer != nullptr && pItsContainer->getKind(true) == EQUIVALENCY &&
                             pItsContainer->EquMbrClass != nullptr &&
                             std::strcmp(pItsContainer->EquMbrClass, "VEK.PeerNode") == 0;
  if (nodeSelection) {
    ModelHost *host = pItsContainer->modelHost();
    pRsrc = host != nullptr ? host->directory().findRsrcByRH(LISTNODE, rsrcHndl) : nullptr;
    if (pRsrc == nullptr) {
      pError = pkgError(MSG_FIXED_WITHOUT_NODE, MSG_FIXED_WITHOUT_NODE, "makeResource", __LINE__, __FILE__, nullptr);
      return;
    }
  }
  hookMakeResource.call(pItsContainer, rsrcType);
  traceInfo(2, "makeResource() [1293]");
}
