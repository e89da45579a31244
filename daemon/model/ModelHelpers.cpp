/*
 * Gives the model its text copies, null-tolerant list and name lookups, and registry row writes.
 * An operation that writes asks permission first; chgRow and delRow then share one wrapper that
 * turns exceptions into error objects. With wqt true, refusals and failed writes come back as
 * null.
 */
#include "daemon/model/internal/ModelHelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "daemon/model/ModelHost.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/Root.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMVerUpd.h"
#include "platform/rmf/RMErrors.h"

namespace {

// Runs one write of the registry writer; its failure as an error object for a command.
template <class Write>
cu_error_t *write(bool wqt, const char *operation, Write doWrite) {
  // Without a registry writer nothing is written and the result is null, the same as for success.
  if (gpRMVerUpd == nullptr) return nullptr;
  try {
    doWrite(*gpRMVerUpd);
    return nullptr;
  } catch (const std::exception &failure) {
    traceError("%s: the registry write failed: %s", operation, failure.what());
    if (wqt) return nullptr;
    return dorv_rmf2v::RMMapExceptionToError(failure);
  }
}

}  // namespace

char *copyText(const char *text, const char *operation) {
  if (text == nullptr) return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) throw dorv_rmf2v::RMOperError(operation, __LINE__, __FILE__, "strdup", ENOMEM);
  return copy;
}

// `room` leaves out the terminator, so `text` needs room + 1 bytes. For "abcdef" and room 4 it
// stores "abcd", puts the terminator at text[4] and returns 6; a result above `room` means the
// text was cut.
std::size_t copyCut(const char *source, char *text, std::size_t room) {
  const std::size_t length = std::strlen(source);
  const std::size_t kept = length < room ? length : room;
  std::memcpy(text, source, kept);
  text[kept] = '\0';
  return length;
}

const char *nameOf(const ResBase *object) {
  return object != nullptr && object->rsrcName != nullptr ? object->rsrcName : "";
}

void markChanged(Root *root) {
  if (root != nullptr) root->setChanged();
}

bool listed(const ResList *list, const ResBase *object) {
  return list != nullptr && std::find(list->begin(), list->end(), object) != list->end();
}

// An empty list gives null too, so callers must not dereference the result unchecked.
ResList *plainCopy(const ResList *from) {
  if (from == nullptr || from->empty()) return nullptr;
  auto *copy = new ResList;
  copyList(*from, *copy);
  return copy;
}

// A null result does not mean the write may go ahead: it also comes back when `repl` is false and
// when a wqt update is refused. Only `allowed` tells.
cu_error_t *permission(ModelHost &host, bool repl, bool wqt, const char *function, bool &allowed) {
  allowed = false;
  if (!repl) return nullptr;
  if (host.updAllowed(wqt)) {
    allowed = true;
    return nullptr;
  }
  cu_error_t *error =
      pkgError(MSG_REPLICATION_NOT_STARTED, MSG_REPLICATION_NOT_STARTED, function, __LINE__, __FILE__, nullptr);
  if (!wqt) return error;
  cu_rel_error_1(error);
  return nullptr;
}

cu_error_t *chgRow(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t &value,
                   bool wqt, const char *operation) {
  return write(wqt, operation,
               [&](dorv_rmf2v::RMVerUpd &writer) { writer.chgResource(classNumber, handle, &value, 1, nullptr); });
}

cu_error_t *delRow(uint32_t classNumber, const zv_resource_handle_t *handle, bool wqt, const char *operation) {
  return write(wqt, operation, [&](dorv_rmf2v::RMVerUpd &writer) { writer.delResource(classNumber, handle, nullptr); });
}

void release(cu_error_t *error) {
  if (error != nullptr) cu_rel_error_1(error);
}
