/*
 * Connects the daemon's classes to the resource management framework and holds the text converters
 * between the system's codeset and UTF-8. The table resourceClasses drives it: the announced
 * names, the creation of a class control point and the search in dropRcp all walk its rows. The
 * converters are opened once in the constructor and closed in the destructor, and a failed open is
 * traced without stopping the start.
 */
#include "daemon/core/internal/OmbrelRmcp.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "daemon/core/internal/ManagedRelationshipRccp.h"
#include "daemon/core/internal/ManagedResourceRccp.h"
#include "daemon/core/internal/EquivalencyRccp.h"
#include "daemon/core/internal/ResourceClassRccp.h"
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRccp.h"

OmbrelRmcp *pRmcp = nullptr;

namespace {

// Until the resource classes' own control points serve them, a class is served from its
// definition by the framework's class control point.
template <const dorv_rmf::RMClassDef &definition>
dorv_rmf2v::RMRccp *classFromDefinition(const char *, uint32_t, OmbrelRmcp *rmcp) {
  return new dorv_rmf2v::RMRccp(&definition, rmcp);
}

dorv_rmf2v::RMRccp *groupClass(const char *, uint32_t, OmbrelRmcp *rmcp) { return new ResourceGroupRccp(rmcp, nullptr); }

// The TOLVA is passed as null; the class's define and load code fetches it through getTOLVA() at
// each use.
dorv_rmf2v::RMRccp *managedResourceClass(const char *, uint32_t, OmbrelRmcp *rmcp) {
  return new ManagedResourceRccp(rmcp, nullptr);
}
dorv_rmf2v::RMRccp *equivalencyClass(const char *, uint32_t, OmbrelRmcp *rmcp) { return new EquivalencyRccp(rmcp, nullptr); }

dorv_rmf2v::RMRccp *relationshipClass(const char *, uint32_t, OmbrelRmcp *rmcp) {
  return new ManagedRelationshipRccp(rmcp, nullptr);
}

dorv_rmf2v::RMRccp *controlClass(const char *, uint32_t, OmbrelRmcp *rmcp) { return new TOLVAControlRccp(rmcp); }

// Success is a case of its own that traces nothing, so the constructor can hand over each result
// untested.
void traceOpenFailure(int rc) {
  switch (rc) {
    case CU_ICONV_OK:
      break;
    case CU_ICONV_NO_MEMORY:
      traceError("OmbrelRmcp::OmbrelRmcp() Iconv - required memory could not be allocated");
      break;
    case CU_ICONV_NO_RESOURCE:
      traceError("OmbrelRmcp::OmbrelRmcp() Iconv - some system resource is not available");
      break;
    case CU_ICONV_BAD_ARGUMENT:
      traceError("OmbrelRmcp::OmbrelRmcp() Iconv - invalid arguments ere specified");
      break;
    case CU_ICONV_NOT_SUPPORTED:
      traceError("OmbrelRmcp::OmbrelRmcp() Iconv - conversion between system codeset and UTF-8 is not supported");
      break;
    default:
      traceError("OmbrelRmcp::OmbrelRmcp() Iconv - open failed rc = %d", rc);
      break;
  }
}

// Error id of a class name the resource manager does not serve.
constexpr int ERR_CLASS_NOT_RECOGNIZED = 0x10007;

}  // namespace

// A class is found by an exact match of its name, so the names here must equal those in the class
// definitions.
const OmbrelClass resourceClasses[numberOfClasses] = {
    {"VEK.ResourceGroup", &groupClass, true},
    {"VEK.ManagedResource", &managedResourceClass, true},
    {"VEK.ManagedRelationship", &relationshipClass, true},
    {"VEK.TOLVAControl", &controlClass, true},
    {"VEK.Equivalency", &equivalencyClass, true},
};

// At present all five rows are announced. Clearing a row's flag only drops it from this list;
// createRCCP would still serve the class.
std::vector<dorv_rmf2v::RMServedClass> announcedClasses() {
  std::vector<dorv_rmf2v::RMServedClass> classes;
  for (const OmbrelClass &row : resourceClasses)
    if (row.announced) classes.push_back({row.name, true});
  return classes;
}

OmbrelRmcp::OmbrelRmcp(const char *name, uint32_t flag) : RMRmcp(name, flag, nullptr, 0, 1) {
  // Must come before nl_langinfo: a program starts in the "C" locale, and the codeset would
  // otherwise be that locale's and not the one set in the environment.
  pLocale = std::setlocale(LC_ALL, "");
  pCodeset = nl_langinfo(CODESET);
  // A converter works in one direction only, so two are opened from the same codeset name.
  traceOpenFailure(cu_iconv_open_1(pCodeset, CU_ICONV_TO_UTF8, &pIconvSysToUtf8));
  traceOpenFailure(cu_iconv_open_1(pCodeset, CU_ICONV_FROM_UTF8, &pIconvUtf8ToSys));
}

OmbrelRmcp::~OmbrelRmcp() {
  cu_iconv_close_1(pIconvSysToUtf8);
  cu_iconv_close_1(pIconvUtf8ToSys);
  cleanup();
}

// A null name matches no row and is reported as an empty one. The caller may pass a null error
// pointer and then learns of the failure from the null result alone.
dorv_rmf2v::RMRccp *OmbrelRmcp::createRCCP(const char *className, cu_error_t **error) {
  for (const OmbrelClass &row : resourceClasses)
    if (className && std::strcmp(row.name, className) == 0) return row.factory(className, 0, this);
  if (error)
    cu_pkg_error_1(error, ERR_CLASS_NOT_RECOGNIZED, nullptr, OMBREL_CATALOGUE, OMBREL_MESSAGE_SET,
                   MSG_CLASS_NOT_RECOGNIZED, ombrelDefaultText(MSG_CLASS_NOT_RECOGNIZED), className ? className : "");
  return nullptr;
}

// Removes the control point of a row that did not stay in the registry, and reports the resource
// as undefined. A handle whose row is stored is left untouched, so the call does no harm after a
// successful commit.
void OmbrelRmcp::dropRcp(MapEntity kind, const zv_resource_handle_t &handle) {
  for (const OmbrelClass &row : resourceClasses) {
    // The cast gives null both for a class without a control point and for one of another type;
    // either way the search goes on with the next row.
    auto *rccp = dynamic_cast<ResourceClassRccp *>(findRccpById(dorv_rmf2v::RMRccp::classIdOf(row.name)));
    if (rccp == nullptr || rccp->getMapEntity() != kind) continue;
    rm_attribute_value_t stored{};
    // Only the success of the read matters, as proof that the row is stored. The value itself is
    // not used but has to be freed.
    if (rccp->getAttributeValue(&handle, 0, stored)) {
      cu_free_attribute_values_1(&stored, 1);
      return;  // the framework holds it for a committed row
    }
    // Returning here also avoids reporting the resource as undefined when there is no control
    // point left to destroy.
    if (rccp->findRcpByHandle(&handle) == nullptr) return;  // already destroyed with an aborted row
    rccp->destroyRcp(&handle);
    rccp->notifyResourcesUndefined(&handle, 1);
    return;
  }
}

// A severe error ends the process at once, without the orderly steps of stopNormal; other levels
// are only traced.
void OmbrelRmcp::asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *) {
  traceError("OmbrelRmcp::asyncError() level = %d code = %d", level, code);
  if (level == dorv_rmf2v::RM_ASYNC_ERROR_SEVERE) std::abort();
}

// With a null converter this returns before output is touched, so callers must test the return
// code before using it. Otherwise output is reset to null first, and a failed conversion is traced
// and its code returned.
int OmbrelRmcp::convert(cu_iconv_t *converter, const char *input, char **output) {
  if (!converter) return CU_ICONV_BAD_ARGUMENT;
  *output = nullptr;
  size_t inputLength = 0;
  size_t outputLength = 0;
  int rc = cu_iconv_str_1(converter, 0, input, &inputLength, output, &outputLength);
  if (rc != CU_ICONV_OK) traceError("OmbrelRmcp::convert() rc = %d", rc);
  return rc;
}

int OmbrelRmcp::convSysToUtf8(const char *input, char **output) { return convert(pIconvSysToUtf8, input, output); }

int OmbrelRmcp::convUtf8ToSys(const char *input, char **output) { return convert(pIconvUtf8ToSys, input, output); }
