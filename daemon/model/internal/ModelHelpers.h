#pragma once
// Small helpers the model's kinds share: names for traces, walk copies that give their
// references back, tree marks, the permission step of the registry writers and the
// registry writes themselves.
#include <cstddef>
#include <memory>

#include "daemon/model/ResList.h"
#include "platform/base/CuError.h"
#include "platform/base/Values.h"

class ModelHost;
class ResBase;
class Root;

// A copy of `text` (none for none); throws the framework's operation error when memory
// runs out, naming `operation`.
char *copyText(const char *text, const char *operation);

// `source` into `text`, cut after `room` characters, and a terminator; the length of `source`.
std::size_t copyCut(const char *source, char *text, std::size_t room);

// The object's name, "" for none (traces only).
const char *nameOf(const ResBase *object);

// A walk copy (getPtr with actual false) deleted, with its references, at the end of scope.
using Copy = std::unique_ptr<ResList>;

// The tree is marked changed (nothing for none).
void markChanged(Root *root);

// Whether the list holds the object.
bool listed(const ResList *list, const ResBase *object);

// A plain list (no references) of the entries of `from`; none for none or an empty list.
ResList *plainCopy(const ResList *from);

// The registry writers' permission step: with `repl`, when updates may not start, error
// 3174-013; returned for a command, released for a WQT-driven change (then `allowed` is
// false and nothing is returned). `allowed` says whether the writer may write.
cu_error_t *permission(ModelHost &host, bool repl, bool wqt, const char *function, bool &allowed);

// One write of the versioned registry writer. Its failure (an unknown class or attribute,
// a missing row) comes back as an error object for a command, and is traced and released
// for a WQT-driven change. Nothing is written without a writer.
cu_error_t *chgRow(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t &value,
                   bool wqt, const char *operation);
cu_error_t *delRow(uint32_t classNumber, const zv_resource_handle_t *handle, bool wqt, const char *operation);
// Releases an error that nobody waits for.
void release(cu_error_t *error);
