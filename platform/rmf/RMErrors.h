#pragma once
// Errors of the resource-manager framework: the common errors every resource manager
// answers with, the exceptions the framework throws, and the mapping of exceptions and
// client responses to error objects.
//
// Common error ids (texts in "dorv.rm.cat", set 1):
//   0x10005 attribute cannot be set          0x10006 attribute id out of range
//   0x10007 class not served here            0x10008 unknown resource handle
//   0x1000e unknown action                   0x1000f action input not valid
//   0x10010 operation not supported          0x10012 online/offline/reset of a
//                                                    handle the manager does not have
//   0x10013 the client may not do this (admission checks of a class)
//   0x10014 wrong data type                  0x10015 attribute not of the variety
//   0x10016 attribute repeated in the request 0x10017 attribute not allowed at define
//   0x10018 required attribute missing       0x10019 select string not valid (insert)
//   0x1001a node id of no node of the domain (insert: the id)
//   0x1001b attribute that may not be empty is empty (insert: its name)
//   0x1001f the resource manager failed (the insert says how)
//   0x40007 target node is down              0x40011 target node left the cluster
//   0x4000a resource manager ended the request without an answer
//   0x4000b resource manager not ready       0x4000c class not served on the node
//   0x4000d change refused: the node's side of the peer domain has no quorum
//   0x4000e change refused: the class's managers run on no more than half of the
//           domain's nodes
#include <cstdint>
#include <exception>
#include <memory>

#include "platform/base/CErrorException.h"
#include "platform/base/CuError.h"

namespace dorv_rmf2v {

enum RMCommonErrorId : int32_t {
  RM_ERR_NOT_SETTABLE = 0x10005,
  RM_ERR_ATTR_RANGE = 0x10006,
  RM_ERR_UNKNOWN_CLASS = 0x10007,
  RM_ERR_UNKNOWN_HANDLE = 0x10008,
  RM_ERR_UNKNOWN_ACTION = 0x1000e,
  RM_ERR_BAD_ACTION_INPUT = 0x1000f,
  RM_ERR_NOT_SUPPORTED = 0x10010,
  RM_ERR_NO_SUCH_RESOURCE = 0x10012,
  RM_ERR_PERMISSION = 0x10013,
  RM_ERR_WRONG_TYPE = 0x10014,
  RM_ERR_WRONG_VARIETY = 0x10015,
  RM_ERR_REPEATED = 0x10016,
  RM_ERR_INVALID_FOR_DEFINE = 0x10017,
  RM_ERR_REQUIRED = 0x10018,
  RM_ERR_BAD_SELECT = 0x10019,
  RM_ERR_UNKNOWN_NODE_ID = 0x1001a,
  RM_ERR_EMPTY_VALUE = 0x1001b,
  RM_ERR_INTERNAL = 0x1001f,
  RM_ERR_NODE_DOWN = 0x40007,
  RM_ERR_NODE_LEFT = 0x40011,
  RM_ERR_RM_GONE = 0x4000a,
  RM_ERR_RM_NOT_READY = 0x4000b,
  RM_ERR_CLASS_NOT_SERVED = 0x4000c,
  RM_ERR_NO_QUORUM = 0x4000d,
  RM_ERR_FEW_MANAGERS = 0x4000e,
};

// Releases an error object when it goes out of scope.
struct RMErrorRelease {
  void operator()(cu_error_t *error) const { cu_rel_error_1(error); }
};
using RMErrorPtr = std::unique_ptr<cu_error_t, RMErrorRelease>;

// A new error object for a common error id; `ffdcId` may be null. 0, or EINVAL for an id
// that is no common error (then *error is null), or ENOMEM.
int RMPkgCommonError(int32_t errorId, const char *ffdcId, cu_error_t **error);
// The same as an owned pointer; an id that is no common error gives RM_ERR_NOT_SUPPORTED.
RMErrorPtr RMCommonError(int32_t errorId);
// The error of a select string that cannot be compiled, naming the position.
RMErrorPtr RMSelectError(const char *what);
// The error of a node id that names no node of the peer domain.
RMErrorPtr RMUnknownNodeError(uint64_t nodeId);
// The error of an attribute given empty that must have a value.
RMErrorPtr RMEmptyValueError(const char *attributeName);
// A copy of an error object (null for null).
RMErrorPtr RMCopyError(const cu_error_t *error);

// Thrown when a resource manager cannot create its trace component.
class RMNoTrace : public std::exception {
 public:
  const char *what() const noexcept override { return "the trace component could not be created"; }
};

// Thrown when an operation of the resource manager failed for a system reason, mostly a
// failed allocation: where (function, line, file), what (operation text) and errno.
class RMOperError : public dorv_base::CErrorException {
 public:
  RMOperError(const char *function, unsigned line, const char *file, const char *operation, int errorNumber);
  int getErrno() const noexcept { return errno_; }

 private:
  int errno_;
};

// An error object for an exception that left a request: the error of a CErrorException,
// the text of another standard exception, or a generic text for anything else.
RMErrorPtr RMMapExceptionToError(std::exception_ptr exception);
cu_error_t *RMMapExceptionToError(const std::exception &exception);

// Maps the error a client response carries to an error object of this resource manager:
// the response's error id is looked up in the map (size entries); a found entry gives its
// own error id and text, with `keepMessage` non-zero the response's message is appended.
// An id not in the map keeps the response's id and message. Null when the response
// carries no error (id 0).
struct RMRspMap {
  int32_t responseErrorId;
  int32_t errorId;
  const char *text;
};
struct RMResponseError {
  int32_t errorId;
  const char *message;
};
cu_error_t *RMMapRspToError(const RMResponseError &response, const RMRspMap *map, uint32_t size, int keepMessage);

}  // namespace dorv_rmf2v
