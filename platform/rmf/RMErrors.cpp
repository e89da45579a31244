/*
 * Builds the error objects that requests are answered with, from common error ids, exceptions and
 * client responses. Ids with a fixed text go through describe(), which asks the platform base
 * first and then the table here; errors with an insert have functions of their own. The exception
 * mappers copy an error that the exception carries and otherwise wrap its text as an internal
 * error. Functions that return RMErrorPtr own their result, while those that return a raw pointer
 * leave the release to the caller.
 */
#include "platform/rmf/RMErrors.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace dorv_rmf2v {
namespace {

constexpr const char *kCatalogue = "dorv.rm.cat";

// The framework's own common errors beyond those of the platform base.
struct FrameworkError {
  int32_t id;
  int32_t msgNumber;
  const char *text;
};
// Each msgNumber equals the number in its text and follows from the id: the low part for 0x1xxxx
// ids, and 64 more for 0x4xxxx ids. RM_ERR_NODE_LEFT, 0x40011, thus gives 17 + 64 = 81. A new row
// should keep id, number and text in step.
const FrameworkError kFrameworkErrors[] = {
    {RM_ERR_UNKNOWN_CLASS, 7, "2650-007 The resource class is not served by this resource manager.\n"},
    {RM_ERR_BAD_ACTION_INPUT, 15, "2650-015 The input of the action is not valid.\n"},
    {RM_ERR_NOT_SUPPORTED, 16, "2650-016 The operation is not supported by this resource class.\n"},
    {RM_ERR_NO_SUCH_RESOURCE, 18, "2650-018 The resource manager does not have the resource.\n"},
    {RM_ERR_PERMISSION, 19, "2650-019 The client does not have permission for the operation.\n"},
    {RM_ERR_REPEATED, 22, "2650-022 The attribute appears in the request more than once.\n"},
    {RM_ERR_INVALID_FOR_DEFINE, 23, "2650-023 The attribute cannot be given when a resource is defined.\n"},
    {RM_ERR_REQUIRED, 24, "2650-024 An attribute that a definition requires is missing.\n"},
    {RM_ERR_NODE_DOWN, 71, "2650-071 The node of the request is down.\n"},
    {RM_ERR_NODE_LEFT, 81, "2650-081 The node of the request is no longer in the cluster.\n"},
    {RM_ERR_RM_GONE, 74, "2650-074 The resource manager ended without answering the request.\n"},
    {RM_ERR_RM_NOT_READY, 75, "2650-075 The resource manager cannot take requests now.\n"},
    {RM_ERR_CLASS_NOT_SERVED, 76, "2650-076 The resource class is not served on the node of the request.\n"},
    {RM_ERR_NO_QUORUM, 77, "2650-077 The change is refused: the node's side of the peer domain has no quorum.\n"},
    {RM_ERR_FEW_MANAGERS, 78,
     "2650-078 The change is refused: the class's resource managers run on no more than half of the peer "
     "domain's nodes.\n"},
};

bool describe(int32_t id, const char **catalog, int32_t *set, int32_t *number, const char **text) {
  // The base has precedence, so a row of the table counts only for an id that the base does not
  // know.
  if (rm_get_common_error(id, catalog, set, number, text) == 0) return true;
  for (const FrameworkError &e : kFrameworkErrors) {
    if (e.id != id) continue;
    *catalog = kCatalogue;
    *set = 1;
    *number = e.msgNumber;
    *text = e.text;
    return true;
  }
  return false;
}

RMErrorPtr internalError(const char *what) {
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, RM_ERR_INTERNAL, nullptr, kCatalogue, 1, 31, "2650-031 The resource manager failed: %1$s\n",
                 what);
  return RMErrorPtr(error);
}

}  // namespace

int RMPkgCommonError(int32_t errorId, const char *ffdcId, cu_error_t **error) {
  *error = nullptr;
  const char *catalog = nullptr;
  const char *text = nullptr;
  int32_t set = 0;
  int32_t number = 0;
  // The caller's pointer is already null at this point, so an unknown id leaves no stale error
  // behind.
  if (!describe(errorId, &catalog, &set, &number, &text)) return EINVAL;
  return cu_pkg_error_1(error, errorId, ffdcId, catalog, set, number, text);
}

RMErrorPtr RMCommonError(int32_t errorId) {
  cu_error_t *error = nullptr;
  // The substitute id has a row in kFrameworkErrors, so this second lookup finds a text. Other
  // failures are not retried.
  if (RMPkgCommonError(errorId, nullptr, &error) == EINVAL) RMPkgCommonError(RM_ERR_NOT_SUPPORTED, nullptr, &error);
  return RMErrorPtr(error);
}

RMErrorPtr RMSelectError(const char *what) {
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, RM_ERR_BAD_SELECT, nullptr, kCatalogue, 1, 25, "2650-025 The select string is not valid: %1$s\n",
                 what);
  return RMErrorPtr(error);
}

RMErrorPtr RMUnknownNodeError(uint64_t nodeId) {
  // Room for "0x", 16 digits and the terminating null. Node id 0x1a becomes 0x000000000000001a.
  char id[19];
  std::snprintf(id, sizeof id, "0x%016" PRIx64, nodeId);
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, RM_ERR_UNKNOWN_NODE_ID, nullptr, kCatalogue, 1, 26,
                 "2650-026 The node id %1$s names no node of the peer domain.\n", id);
  return RMErrorPtr(error);
}

RMErrorPtr RMEmptyValueError(const char *attributeName) {
  cu_error_t *error = nullptr;
  cu_pkg_error_1(&error, RM_ERR_EMPTY_VALUE, nullptr, kCatalogue, 1, 27, "2650-027 The attribute %1$s cannot be empty.\n",
                 attributeName ? attributeName : "");
  return RMErrorPtr(error);
}

RMErrorPtr RMCopyError(const cu_error_t *error) {
  cu_error_t *copy = nullptr;
  // A null error stays null, which keeps an answer without an error that way when RMAnswer is
  // copied.
  if (error) cu_dup_error_1(error, &copy);
  return RMErrorPtr(copy);
}

namespace {
cu_error_t *operErrorObject(const char *function, const char *operation, int errorNumber) {
  cu_error_t *error = nullptr;
  // Null names become empty strings, because both are string inserts of the message.
  cu_pkg_error_1(&error, RM_ERR_INTERNAL, nullptr, kCatalogue, 1, 32,
                 "2650-032 The operation %1$s of %2$s failed with error %3$d.\n", operation ? operation : "",
                 function ? function : "", errorNumber);
  return error;
}
}  // namespace

// The base is built before errno_, so the error object is made from the parameter and not from the
// member.
RMOperError::RMOperError(const char *function, unsigned line, const char *file, const char *operation,
                         int errorNumber)
    : CErrorException(function, operErrorObject(function, operation, errorNumber), line, file, nullptr),
      errno_(errorNumber) {}

cu_error_t *RMMapExceptionToError(const std::exception &exception) {
  if (auto *carried = dynamic_cast<const dorv_base::CErrorException *>(&exception)) {
    // The error is copied so that the result can outlive the exception. A CErrorException that
    // carries none falls through to its what() text.
    if (carried->getError()) return RMCopyError(carried->getError()).release();
  }
  return internalError(exception.what()).release();
}

RMErrorPtr RMMapExceptionToError(std::exception_ptr exception) {
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr. A null pointer throws
    // nothing and, like an exception not derived from std::exception, ends at the generic text
    // below.
    if (exception) std::rethrow_exception(exception);
  } catch (const std::exception &e) {
    return RMErrorPtr(RMMapExceptionToError(e));
  } catch (...) {
  }
  return internalError("an exception of an unknown type");
}

// The first entry with the response's id wins. With an entry {5, RM_ERR_UNKNOWN_HANDLE, "Gone: "}
// and the response {5, "disk1"}, the result has the id RM_ERR_UNKNOWN_HANDLE and the text "Gone:
// disk1" when keepMessage is set, else "Gone: ".
cu_error_t *RMMapRspToError(const RMResponseError &response, const RMRspMap *map, uint32_t size, int keepMessage) {
  // Tested before the search, so a map entry for id 0 has no effect.
  if (response.errorId == 0) return nullptr;
  const char *message = response.message ? response.message : "";
  cu_error_t *error = nullptr;
  for (uint32_t i = 0; i < size; ++i) {
    if (map[i].responseErrorId != response.errorId) continue;
    std::string text = map[i].text ? map[i].text : "";
    if (keepMessage) text += message;
    // The text goes in as an insert and not as the format, so a percent sign in a response's
    // message is not read as a conversion.
    cu_pkg_error_1(&error, map[i].errorId, nullptr, kCatalogue, 1, 0, "%1$s", text.c_str());
    return error;
  }
  // Also reached with size 0, in which case map is not read and may be null.
  cu_pkg_error_1(&error, response.errorId, nullptr, kCatalogue, 1, 0, "%1$s", message);
  return error;
}

}  // namespace dorv_rmf2v
