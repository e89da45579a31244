#pragma once
// A resource that a selection registration reports for the first time becomes a member of
// the selecting object (an equivalency with a selection string, or an aggregate resource).
// A node selection finds its node here; everything else (members made as Resource objects,
// allowed nodes, trees reported) belongs to the resource and equivalency kinds and goes
// through the named hook hookMakeResource until they exist.
#include "daemon/support/OffRoadHook.h"
#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class ClassInfo;
class ResBase;

// Observed with the selecting object and the event's resource type as detail.
extern OffRoadHook hookMakeResource;

// pRsrc: the member's model object, null when none was found or made. pError: set (the
// caller owns it) when the member cannot be placed, untouched otherwise.
void makeResource(zv_resource_handle_t *rsrcHndl, ClassInfo *pInfo, char *rsrcName, ResBase *pItsContainer,
                  int rsrcType, zv_array_t *nodeIdAry, ResBase *&pRsrc, cu_error_t *&pError);
