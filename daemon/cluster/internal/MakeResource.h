#pragma once
// A resource that a selection registration reports for the first time becomes a member of
// the selecting object (an equivalency with a select string, or an aggregate resource).
// A node selection finds its node and makes it an allowed node of every group that uses
// the equivalency; any other selection finds or makes the member's Resource. The caller
// holds the container's member lock and reports the trees handed back once it let go.
#include <cstdint>

#include "daemon/model/ResList.h"
#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"

class ClassInfo;
class ResBase;

// pRsrc: the member's model object, null when none was found or made. pError: set (the
// caller owns it) when the member cannot be placed, untouched otherwise. `trees`: the
// container's trees, each with a reference, for the caller to report.
void makeResource(const zv_resource_handle_t *rsrcHndl, ClassInfo *pInfo, const char *rsrcName,
                  ResBase *pItsContainer, int rsrcType, const uint64_t *nodeIds, uint32_t nodeIdCount,
                  ResBase *&pRsrc, cu_error_t *&pError, ResList &trees);
