/*
 * Maps list and change numbers to fixed display texts for traces. Both functions take a plain int,
 * so a number without a case is accepted and gets the default text.
 */
#include "daemon/model/ModelTypes.h"

const char *getChgName(int change) {
  switch (change) {
    case CHG_DELETE: return "Delete";
    case CHG_REMOVE: return "Remove";
    case CHG_ADD: return "Add";
    case CHG_REPLACE: return "Replace";
    default: return "Unknown chgd_t";
  }
}

// The result is a string literal: it is never null and must not be freed.
const char *getListName(int list) {
  switch (list) {
    case TGTS_OF: return "Targets Of";
    case SRC_OF: return "Source Of";
    case EQUIVS: return "Equivalencies";
    case MBRS: return "Members";
    case RG_ALLOWEDNODES: return "referenced from RG Allowed Nodes";
    case ALLOWEDNODES: return "RG Allowed Nodes";
    case RESOURCES: return "Resources on Node";
    case DELETE_LIST: return "Resources pending Deletion";
    case INVALID_RES: return "Invalid Resources from Select String";
    case NODELIST: return "Resource NodeList";
    case RG_EXCLUDEDNODES: return "RG Excluded Nodes";
    case EQUIV_INVALID_RES: return "Invalid Resource on Equivalency";
    default: return "Unknown ObjChg_t";
  }
}
