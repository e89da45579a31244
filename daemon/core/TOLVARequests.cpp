/*
 * Routes requests that arrive as raw bytes to the model object whose handle stands at the start of
 * the body. A lookup takes a reference on the object it finds, and the caller drops it with decRef
 * after the request has been passed on. The outgoing direction is sendMsg, which gives messages to
 * the peer protocol.
 */
#include <cstring>

#include "daemon/core/TOLVA.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/peer/Message.h"
#include "daemon/peer/PeerProtocol.h"
#include "daemon/support/OmbrelTrace.h"

namespace {
// The object of `list` with the handle, with a reference (none when absent or gone).
ResBase *holdByHandle(ObjectDirectory &directory, Lists list, const zv_resource_handle_t &handle) {
  return directory.findFirst(list, [&handle](ResBase *object) {
    // The handle is compared first, so only a matching object is held. Holding it inside the walk
    // leaves no gap in which it could go away between being found and being referenced.
    return cu_rsrcs_are_same_1(object->getRsrcHndl(), &handle) && object->holdForWalk();
  });
}

bool handleOf(const char *body, size_t length, zv_resource_handle_t &handle) {
  if (body == nullptr || length < sizeof handle) return false;
  // Copied bytewise because body need not be aligned for the struct; the length test above keeps
  // the read inside the body.
  std::memcpy(&handle, body, sizeof handle);
  return true;
}
}  // namespace

bool TOLVA::sendMsg(std::unique_ptr<Message> message) {
  if (its_Protocol == nullptr) return false;
  its_Protocol->sendMsg(std::move(message));
  return true;
}

void TOLVA::applyRequest(const char *body, size_t length) {
  zv_resource_handle_t handle{};
  if (!handleOf(body, length, handle)) return;
  ObjectDirectory &objects = directory();
  bool rg = true;
  ResBase *target = holdByHandle(objects, LISTRG, handle);
  if (target == nullptr) {
    rg = false;
    target = holdByHandle(objects, LISTMGDRSRC, handle);
  }
  // The master does not park requests: an unknown handle there ends in the trace below.
  if (target == nullptr && !isMaster()) {
    // A node that does not hold the object yet keeps its requests on a temporary object,
    // which the group or resource made later takes over.
    rg = true;
    target = holdByHandle(objects, LISTTEMPRSRC, handle);
    if (target == nullptr) {
      auto *temporary = new ResBase(&its_ModelHost);
      temporary->setRsrcHndl(&handle);
      // Stands for the reference that holdByHandle would have taken, so the one decRef at the end
      // fits both cases.
      temporary->upRef(false, false);
      objects.enqueue(LISTTEMPRSRC, temporary);
      target = temporary;
    }
  }
  if (target == nullptr) {
    traceInfo(1, "TOLVA::applyRequest no group or resource has the request's handle");
    return;
  }
  target->modifyRequest(body, static_cast<unsigned>(length), rg);
  target->decRef(false);
}

void TOLVA::requestNotApplied(const char *body, size_t length) {
  zv_resource_handle_t handle{};
  if (!handleOf(body, length, handle)) return;
  // Groups are searched before resources, and the first match ends the search.
  for (Lists list : {LISTRG, LISTMGDRSRC}) {
    if (ResBase *target = holdByHandle(directory(), list, handle)) {
      target->requestNotApplied(body, length);
      target->decRef(false);
      return;
    }
  }
}
