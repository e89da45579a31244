#pragma once
// ClassInfo together with the WQT client's definitions. daemon/model/ClassInfo.h declares
// the class-property constants that platform/wqt/WqtDefs.h declares too (same names, same
// values); its own copies are renamed while it is included, so that one file can use both.
#define MC_RSRC_CLASS_HAS_CTRL_INTERFACE CLASSINFO_MC_RSRC_CLASS_HAS_CTRL_INTERFACE
#define MC_RSRC_CLASS_SUPPORTS_MOVE CLASSINFO_MC_RSRC_CLASS_SUPPORTS_MOVE
#define MC_RSRC_CLASS_MTYPE_SUBDIVIDED CLASSINFO_MC_RSRC_CLASS_MTYPE_SUBDIVIDED
#define MC_RSRC_CLASS_MTYPE_CENTRALIZED CLASSINFO_MC_RSRC_CLASS_MTYPE_CENTRALIZED
#define MC_RSRC_CLASS_MTYPE_GLOBALIZED CLASSINFO_MC_RSRC_CLASS_MTYPE_GLOBALIZED
#include "daemon/model/ClassInfo.h"
#undef MC_RSRC_CLASS_HAS_CTRL_INTERFACE
#undef MC_RSRC_CLASS_SUPPORTS_MOVE
#undef MC_RSRC_CLASS_MTYPE_SUBDIVIDED
#undef MC_RSRC_CLASS_MTYPE_CENTRALIZED
#undef MC_RSRC_CLASS_MTYPE_GLOBALIZED
#include "platform/wqt/WqtDefs.h"
