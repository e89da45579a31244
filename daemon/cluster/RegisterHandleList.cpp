// The registration of the events of listed member resources by their handles.
#include <algorithm>
#include <memory>
#include <vector>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/RegistrationBatch.h"
#include "daemon/cluster/HandleChecks.h"
#include "daemon/cluster/MemberClassReader.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/cluster/internal/ResourceRegistrations.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/Resource.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"
#include "daemon/support/TOLVAError.h"

namespace {

constexpr const char *FUNCTION = "TOLVA::regRsrcListByRH";

// A new member and its registrations in the batch.
struct NewMember : ResourceRegistrations {
  // Held as a raw pointer. If the call fails, the handler at its end unregisters and deletes each
  // of these.
  Resource *resource;
};

// Ownership of the error passes to the exception through release().
[[noreturn]] void raise(ErrorPtr error) { throw TOLVAError(FUNCTION, __LINE__, __FILE__, error.release(), ombrelTrace()); }

}  // namespace

// Works in three steps: sort the handles into known and unknown resources, register the events of
// the unknown ones in one batch, then evaluate the answers member by member. Valid resources are
// appended to result. With relax, a member that fails is left out or marked instead of failing the
// whole call.
void EventRegistrar::regRsrcListByRH(const zv_array_t *members, std::list<void *> *&result, ResKind kind, bool relax,
                                     bool chkCtrl) {
  if (members == nullptr || result == nullptr) {
    traceInfo(1, "TOLVA::regRsrcListByRH() [339]");
    return;
  }
  if (members->element_count == 0) {
    traceInfo(1, "TOLVA::regRsrcListByRH() [338]");
    return;
  }
  traceInfo(1, "TOLVA::regRsrcListByRH() [340] %u", members->element_count);
  ObjectDirectory &directory = its_Host.directory();
  std::vector<const zv_resource_handle_t *> marked;
  // Handles holds each non-null handle in one contiguous array for the validation below, while
  // marked points into the caller's array at those that need a new Resource. Of four entries with
  // one null, one known and valid, and two unknown, handles gets 3 and marked gets 2.
  std::vector<zv_resource_handle_t> handles;
  // A refusal leaves the caller's list as it came.
  const size_t given = result->size();
  try {
    for (uint32_t i = 0; i < members->element_count; ++i) {
      const zv_resource_handle_t *handle = members->elements[i].handle;
      if (handle == nullptr) continue;
      // Collected before the kind check, so a handle skipped further down is still validated with
      // the others.
      handles.push_back(*handle);
      ResBase *existing = nullptr;
      if (!its_Checks.isValidRHforKind(handle, kind, existing, true)) continue;
      // A resource found on the LISTINVALID list is neither appended nor registered a second time
      // here.
      if (directory.findRsrcByRH(LISTINVALID, handle) != nullptr) {
        traceInfo(1, "TOLVA::regRsrcListByRH resource in registration retry");
        continue;
      }
      if (existing == nullptr) {
        marked.push_back(handle);
      } else if (existing->isValid()) {
        result->push_back(existing);
      } else if (!relax) {
        // A known but invalid resource fails a strict call; a relaxed one leaves it out silently.
        throwError(MSG_TARGET_NOT_VALID, MSG_TARGET_NOT_VALID, FUNCTION, __LINE__, __FILE__, nullptr);
      }
    }
    bool gone = false;
    // Runs before any Resource is created, so a throw up to here needs no cleanup beyond the list.
    its_Checks.validateRsrcRH(handles.data(), static_cast<uint32_t>(handles.size()), relax, gone);
  } catch (...) {
    // Cuts off what this call appended: a list that came with 3 entries and grew to 5 goes back to
    // 3.
    result->resize(given);
    throw;
  }
  traceInfo(1, "TOLVA::regRsrcListByRH() [342] %zu", marked.size());
  if (marked.empty()) return;

  std::vector<NewMember> made;
  try {
    RegistrationBatch batch(FUNCTION, *this);
    for (const zv_resource_handle_t *handle : marked) {
      ClassInfo *info = nullptr;
      its_Classes.getRsrcClsAttr(cu_get_resource_class_id_1(handle), info, chkCtrl);
      auto *resource = new Resource(its_Host.modelHost(), nullptr, nullptr, handle, 0, info, RESOURCE, nullptr, false,
                                    ORDEREDPOLICY, nullptr, nullptr);
      // Entered in made before its registrations are added, so that the outer handler finds the
      // resource if adding them throws.
      made.push_back({{}, resource});
      if (info != nullptr && info->getHasMoveState())
        traceInfo(1, "regRsrcListByRH: MoveState Registration Resource Class:%s ", info->getClsName());
      // Assigns just the base part of the entry; the resource pointer set above stays.
      static_cast<ResourceRegistrations &>(made.back()) =
          addResourceRegistrations(batch, *resource, *handle, info, its_Verification, MoveStateOrder::BEFORE_CONFIG);
    }
    try {
      // One wait serves all members, since their registrations were collected in the same batch.
      batch.run();
      // A registration's id goes to its member; false when the member's evaluation ends.
      auto keep = [&](NewMember &member, RegistrationBatch::Registration *registration) {
        if (ErrorPtr error = batch.responseError(*registration)) {
          if (!relax) raise(std::move(error));
          traceInfo(1, "TOLVA::regRsrcListByRH() relaxed: %s", errorText(error.get()));
          return false;
        }
        // The id is recorded on the member before the hand-over, after which cancel() passes this
        // registration by.
        member.resource->setRegEvntID(batch.record(*registration));
        batch.handOver(*registration);
        return true;
      };
      for (NewMember &member : made) {
        // When either one is refused in a relaxed call, the member is not appended. Its
        // registrations not yet handed over stay with the batch, and the cancel() at the end ends
        // them.
        if (!keep(member, member.op) || !keep(member, member.config)) continue;
        // An error in the first operational state event does not keep the member out of the list;
        // it is marked as having no information.
        if (member.op->callback->getError() != nullptr) member.resource->setHasInfo(false);
        // A configuration change error does keep the member out, yet its quorum registration is
        // still evaluated below.
        if (member.config->callback->getError() != nullptr) {
          member.resource->setHasInfo(false);
        } else {
          result->push_back(member.resource);
          traceInfo(2, "**** size %zu rsrc %p", result->size(), static_cast<void *>(member.resource));
        }
        if (member.quorum == nullptr || !keep(member, member.quorum)) continue;
        if (member.quorum->callback->getError() != nullptr) member.resource->setHasInfo(false);
      }
      // Move state is evaluated in a second pass, after the other registrations of every member.
      for (NewMember &member : made) {
        if (member.move == nullptr || !keep(member, member.move)) continue;
        if (cu_error_t *error = member.move->callback->getError()) {
          if (!relax) raise(ErrorPtr(copyOf(error)));
          // A relaxed call unregisters the member but does not take it out of result here.
          member.resource->unreg();
        }
      }
    } catch (...) {
      batch.cancel();
      throw;
    }
    // What a relaxed evaluation left out ends here.
    batch.cancel();
  } catch (...) {
    // Nothing is handed out: the list is as it came, the new members released by the model.
    traceInfo(1, "TOLVA::regRsrcListByRH() [346]");
    result->resize(given);
    // The batch and its lock are gone by now through unwinding. Registrations already handed over
    // were passed by in cancel(), so unreg() comes before the delete to end them.
    for (NewMember &member : made) {
      member.resource->unreg();
      member.resource->deleteSelf();
    }
    throw;
  }
  traceInfo(1, "TOLVA::regRsrcListByRH() [345]");
}
